// The studio on the fixture page tree; QV_E2E_PAGE names the start page.
#include <cstdlib>

#include "studio_app.hpp"

const qv::AssetTable& qv_studio_fixture_assets();

int main(int argc, char** argv) {
  studio::StudioOptions options;
  options.assets = &qv_studio_fixture_assets;
  if (const char* page = std::getenv("QV_E2E_PAGE"); page && *page) options.start_page = page;
  studio::run_studio(argc, argv, options);
}
