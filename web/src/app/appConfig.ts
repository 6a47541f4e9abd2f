// Settings of the frame: the maker's service and the pages that the
// application menu opens. The maker's addresses are deployment settings; the
// reserved ".example" domain keeps a build from calling a real host until set.
export const appConfig = {
  version: '1.0.1',
  service_api_endpoint: 'https://service.vyleaf.example/api/form',
  service_product_id: 'qv-daverazez',
  website_url: 'https://www.vyleaf.example/',
  help_page_url: 'https://www.vyleaf.example/help/',
  more_software_url: 'https://www.vyleaf.example/software/',
  // Domains that may serve update downloads (the native download accepts its own list, which holds these).
  allowed_update_hosts: ['qv-daverazez.com'] as string[],
  // The online flip-book service: its books play their own sound.
  vyleaf_domain: 'vyleaf.example',
}
