// Where a preview's configuration comes from when the page carries no
// configuration global: a token kept by the host, the `config` query
// parameter, or nothing. Shared by the boot script and the engine.

export const PREVIEW_PAYLOAD_STORAGE_PREFIX = 'qv-preview-payload:'

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

/** base64 (standard or URL-safe; "+" possibly turned into " " by a query) of UTF-8 JSON. */
export function decodeBase64Json(text) {
  let b64 = String(text).trim().replace(/ /g, '+').replace(/-/g, '+').replace(/_/g, '/')
  while (b64.length % 4) b64 += '='
  const binary = atob(b64)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i)
  return JSON.parse(new TextDecoder('utf-8').decode(bytes))
}

function pageCountOf(config) {
  const manifest = isPlainObject(config) ? config.pdfImageManifest : null
  if (!isPlainObject(manifest)) return 0
  if (Array.isArray(manifest.pages)) return manifest.pages.length
  const n = Number(manifest.pageCount)
  return Number.isFinite(n) ? n : 0
}

function readQueryParam(search, name) {
  try {
    return new URLSearchParams(search).get(name)
  } catch {
    return null
  }
}

function hostWindows(win) {
  const out = []
  for (const key of ['parent', 'top', 'opener']) {
    try {
      const other = win[key]
      if (other && other !== win && !out.includes(other)) out.push(other)
    } catch {
      /* cross-origin: skipped */
    }
  }
  return out
}

function payloadFromHost(host, token) {
  try {
    if (typeof host.__qvGetPreviewPayload === 'function') {
      const answer = host.__qvGetPreviewPayload(token)
      if (isPlainObject(answer)) return answer
    }
    const map = host.__QV_PREVIEW_PAYLOADS__
    const entry = map && typeof map === 'object' ? map[token] : null
    if (isPlainObject(entry)) {
      if (isPlainObject(entry.payload)) return entry.payload
      if (typeof entry.encoded === 'string' && entry.encoded.trim()) {
        const decoded = decodeBase64Json(entry.encoded)
        if (isPlainObject(decoded)) return decoded
      }
    }
  } catch (error) {
    // A cross-origin host throws on access; a broken entry counts as a miss.
    if (error instanceof SyntaxError) throw error
  }
  return null
}

/**
 * Runs the lookup once for `win`; answers { config, source }. source is
 * "token", "parent-token", "token-miss", "query", "empty" or "error".
 */
export function lookupPreviewQueryConfig(win = window) {
  const search = win.location?.search ?? ''
  try {
    const token = (readQueryParam(search, 'configToken') ?? '').trim()
    let tokenMissed = false
    if (token) {
      let stored = null
      try {
        stored = win.sessionStorage?.getItem(PREVIEW_PAYLOAD_STORAGE_PREFIX + token) ?? null
      } catch {
        stored = null
      }
      if (stored) {
        const decoded = decodeBase64Json(stored)
        if (isPlainObject(decoded)) return { config: decoded, source: 'token' }
      }
      for (const host of hostWindows(win)) {
        const found = payloadFromHost(host, token)
        if (found) return { config: found, source: 'parent-token' }
      }
      tokenMissed = true
    }
    const encoded = readQueryParam(search, 'config')
    if (encoded && encoded.trim()) {
      const decoded = decodeBase64Json(encoded)
      return isPlainObject(decoded) ? { config: decoded, source: 'query' } : { config: {}, source: 'error' }
    }
    return { config: {}, source: tokenMissed ? 'token-miss' : 'empty' }
  } catch {
    return { config: {}, source: 'error' }
  }
}

/** Cached per window for the page's life; logs the outcome once. */
export function readPreviewQueryConfigFor(win = window) {
  if (win.__qvPreviewQueryConfigCache) return win.__qvPreviewQueryConfigCache.config
  const outcome = lookupPreviewQueryConfig(win)
  win.__qvPreviewQueryConfigCache = outcome
  try {
    console.info(`[QV-PREVIEW-BOOT] config source=${outcome.source} pages=${pageCountOf(outcome.config)}`)
  } catch {
    /* no console */
  }
  return outcome.config
}
