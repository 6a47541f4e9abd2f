// URL helpers of the runtime: resolving against the runtime base and the
// checks that keep configuration-supplied addresses from running script.

/** The document base the runtime's relative asset URLs resolve against. */
export function getRuntimeBaseUrl() {
  const w = typeof window !== 'undefined' ? window : undefined
  const candidates = [w?.__QV_PREVIEW_RUNTIME_BASE_URL__, typeof document !== 'undefined' ? document.baseURI : '', w?.location?.href]
  for (const c of candidates) {
    if (typeof c === 'string' && c.trim()) {
      try {
        return new URL(c.trim()).href
      } catch {
        /* try the next one */
      }
    }
  }
  return 'http://localhost/'
}

/** Resolves a URL against the runtime base; answers '' when it cannot. */
export function resolveRuntimeUrl(value, base = getRuntimeBaseUrl()) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text) return ''
  try {
    return new URL(text, base).href
  } catch {
    return ''
  }
}

/**
 * Older exports wrote page-relative "assets/…" addresses; seen from a page
 * inside "/preview-host/" they live one folder up.
 */
export function adjustLegacyAssetPath(value, pagePath = typeof location !== 'undefined' ? location.pathname : '') {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!/(^|\/)preview-host(\/|$)/.test(pagePath || '')) return text
  if (text.startsWith('./assets/')) return '../' + text.slice(2)
  if (text.startsWith('assets/')) return '../' + text
  return text
}

/** A URL in CSS url("…") form; double quotes written %22, line breaks dropped. */
export function cssUrl(url) {
  return `url("${String(url)
    .replace(/[\r\n]/g, '')
    .replace(/"/g, '%22')}")`
}

const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/

function schemeOf(text) {
  const m = SCHEME.exec(text)
  return m ? m[1].toLowerCase() : ''
}

/** data: URL whose media type could render as a document (and run script). */
function isHtmlLikeDataUrl(text) {
  const head = text
    .slice(5, text.indexOf(',') < 0 ? text.length : text.indexOf(','))
    .trim()
    .toLowerCase()
  const type = head.split(';')[0].trim()
  return type === '' || type.includes('html') || type.includes('xml') || type.includes('svg') || type.includes('javascript')
}

/**
 * Download addresses from a configuration: http, https, blob, the studio's
 * local-file scheme, relative paths and data URLs that are not documents. Everything else (javascript:, file:,
 * HTML data URLs, …) is refused.
 */
export function isSafeDownloadUrl(value) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text) return false
  // Control characters can hide a scheme from the check above.
  if (/[\u0000-\u001f]/.test(text)) return false
  const scheme = schemeOf(text)
  if (!scheme) return true
  // The studio's local-file scheme is fetched and saved, never shown in the reader.
  if (scheme === 'http' || scheme === 'https' || scheme === 'blob' || scheme === 'qv-asset') return true
  if (scheme === 'data') return !isHtmlLikeDataUrl(text)
  return false
}

/** Link addresses (home button, about links): as downloads, plus mailto. */
export function isSafeLinkUrl(value) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (schemeOf(text) === 'mailto') return !/[\u0000-\u001f]/.test(text)
  return isSafeDownloadUrl(text)
}

/**
 * Normalises an address that is opened outside the reader: scheme kept,
 * "//" gets "https:", "." and "/" resolve against the runtime base, anything
 * else gets "https://". Answers '' for other schemes than http, https, mailto.
 */
export function normalizeExternalUrl(value, base = getRuntimeBaseUrl()) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text || /[\u0000-\u001f]/.test(text)) return ''
  let url
  if (text.startsWith('//')) url = 'https:' + text
  else if (schemeOf(text)) url = text
  else if (text.startsWith('.') || text.startsWith('/')) url = resolveRuntimeUrl(text, base)
  else url = 'https://' + text
  const scheme = schemeOf(url)
  if (scheme !== 'http' && scheme !== 'https' && scheme !== 'mailto') return ''
  try {
    return new URL(url).href
  } catch {
    return ''
  }
}

/**
 * A configuration script named by the page: only a path on the page's own
 * origin. "//host/…" and "/\host/…" would leave it; backslashes are refused
 * because browsers read them as slashes.
 */
export function isSameOriginScriptPath(path, pageUrl) {
  const text = typeof path === 'string' ? path.trim() : ''
  if (!/^(\.\/|\.\.\/|assets\/|\/)/.test(text)) return false
  if (text.startsWith('//') || text.includes('\\') || /[\u0000-\u001f]/.test(text)) return false
  try {
    const page = new URL(pageUrl)
    const target = new URL(text, page)
    if (page.protocol === 'file:') return target.protocol === 'file:'
    return target.origin === page.origin
  } catch {
    return false
  }
}
