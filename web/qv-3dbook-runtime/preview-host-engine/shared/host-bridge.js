// Everything that crosses between the reader and whoever hosts it: the
// studio (a parent frame), a plain browser, or the book program's stub at
// zeft://localhost/ (window.ipc). Routing decisions are pure functions so
// each host's behaviour can be checked without a browser.
import { getRuntimeBaseUrl, isSafeDownloadUrl, normalizeExternalUrl, resolveRuntimeUrl } from './runtime-url.js'
import { hasParentHost, postToHost } from './host-messages.js'

export const HOST_SOURCE = 'qv-3dbook-host'

/**
 * The data of a host message the reader may act on, else null: only from the
 * parent window (never a sibling frame or the page itself) and only with the
 * host's source tag.
 */
export function acceptHostMessage(event, parentWindow) {
  if (!event || !parentWindow || event.source !== parentWindow) return null
  const data = event.data
  if (!data || typeof data !== 'object' || data.source !== HOST_SOURCE) return null
  if (typeof data.type !== 'string' || !data.type) return null
  return data
}

/** Where the reader runs: parent frame, stub bridge, page base. */
export function hostEnvironment(win = window) {
  let hasParent = false
  try {
    hasParent = !!win.parent && win.parent !== win
  } catch {
    hasParent = false
  }
  return {
    hasParent,
    hasStub: !hasParent && typeof win.ipc?.postMessage === 'function',
    base: getRuntimeBaseUrl(),
  }
}

/** Sends one JSON request to the book program's stub; false when there is none. */
export function postToStub(request, win = window) {
  try {
    if (typeof win.ipc?.postMessage !== 'function') return false
    win.ipc.postMessage(JSON.stringify(request))
    return true
  } catch (error) {
    console.warn('[qv-preview-engine] stub request failed', error)
    return false
  }
}

/** { kind: "parent" | "stub" | "window" | "refused", url } for an external address. */
export function routeExternalOpen(value, env) {
  const url = normalizeExternalUrl(value, env.base)
  if (!url) return { kind: 'refused', url: '' }
  if (env.hasParent) return { kind: 'parent', url }
  if (env.hasStub) return { kind: 'stub', url }
  return { kind: 'window', url }
}

/** Opens an external address the way the current host wants; answers whether it went out. */
export function openExternalUrl(value, win = window) {
  const route = routeExternalOpen(value, hostEnvironment(win))
  if (route.kind === 'refused') return false
  if (route.kind === 'parent') return postToHost('qv-preview-external-open-request', { url: route.url })
  if (route.kind === 'stub' && postToStub({ type: 'zeft-open-external', url: route.url }, win)) return true
  try {
    // With "noopener" window.open answers null even on success: never retried.
    win.open(route.url, '_blank', 'noopener,noreferrer')
    return true
  } catch {
    return false
  }
}

/** A book program's own resource: zeft://localhost/… or http(s)://zeft.localhost/…. */
export function isBookResourceUrl(url) {
  try {
    const u = new URL(url)
    if (u.protocol === 'zeft:') return u.hostname === 'localhost'
    return (u.protocol === 'http:' || u.protocol === 'https:') && u.hostname === 'zeft.localhost'
  } catch {
    return false
  }
}

/** The book's root folder: the runtime page lives in "preview-host/" below it. */
export function bookRootOf(base) {
  try {
    const u = new URL('./', base)
    return /\/preview-host\/$/.test(u.pathname) ? new URL('../', u).href : u.href
  } catch {
    return ''
  }
}

/** A relative path inside the book: no scheme, no leading slash or backslash, no "..". */
export function isInsideBookPath(value) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text || /[\u0000-\u001f\\]/.test(text) || text.startsWith('/') || /^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(text)) return false
  return !text.split('/').some((part) => part === '..')
}

const UNSAFE_NAME = /[\\/:*?"<>|]+/g

/** A file name fit for saving: separators and reserved characters become "_". */
export function sanitizeDownloadName(value, fallback = 'download') {
  const name = String(value ?? '')
    .replace(UNSAFE_NAME, '_')
    .replace(/\s+/g, ' ')
    .trim()
  return name || fallback
}

/** The studio's local-file scheme: its files are fetched and saved, never opened. */
export const LOCAL_FILE_SCHEME = 'qv-asset'

/** Session storage keys that may hold a download's data URL. */
export const DOWNLOAD_ASSET_KEY_PREFIX = 'qv-download-asset:'

/**
 * A relative download address resolved against the runtime base, '' when it
 * would leave the book's folder. Older exports wrote "assets/…" as seen from
 * the book's root; from a page base inside "preview-host/" that is one up.
 */
export function resolveBookRelativeUrl(value, base) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text || /[\u0000-\u001f\\]/.test(text)) return ''
  let dir
  try {
    dir = new URL('./', base)
  } catch {
    return ''
  }
  const legacy = /\/preview-host\/$/.test(dir.pathname) && /^(\.\/)?assets\//.test(text)
  const path = legacy ? `../${text.replace(/^\.\//, '')}` : text
  const root = bookRootOf(base)
  if (!root || !dir.href.startsWith(root)) return ''
  // Checked on a stand-in tree first: a real root (zeft://localhost/) would swallow extra "..".
  const probe = new URL(path, new URL(dir.href.slice(root.length), 'http://book.invalid/root/'))
  if (probe.origin !== 'http://book.invalid' || !probe.pathname.startsWith('/root/')) return ''
  const url = resolveRuntimeUrl(path, base)
  return url && url.startsWith(root) ? url : ''
}

/** The data URL a "file" item keeps in session storage, '' when there is none. */
export function storedDownloadAsset(storageKey, storage) {
  const key = typeof storageKey === 'string' ? storageKey.trim() : ''
  if (!key.startsWith(DOWNLOAD_ASSET_KEY_PREFIX) || !storage) return ''
  let value = ''
  try {
    value = storage.getItem(key) ?? ''
  } catch {
    return ''
  }
  return typeof value === 'string' && /^data:/i.test(value.trim()) && isSafeDownloadUrl(value.trim()) ? value.trim() : ''
}

/**
 * How a download item leaves the reader:
 * "host" (the studio saves sourcePath), "text" (a text file made here),
 * "stub" (the book program saves a book resource), "fetch" (a file of the
 * studio's local-file scheme, fetched and saved), "external" (an http(s)
 * address opened outside), "anchor" (a browser download), or "refused".
 * env: hasParent, hasStub, base, storage (session storage for "file" items).
 */
export function routeDownload(item, env) {
  if (!item || typeof item !== 'object') return { kind: 'refused' }
  const fileName = sanitizeDownloadName(item.fileName || item.label)
  const mimeType = typeof item.mimeType === 'string' ? item.mimeType.trim() : ''
  if (item.sourcePath && env.hasParent) {
    if (!isInsideBookPath(item.sourcePath)) return { kind: 'refused' }
    return { kind: 'host', sourcePath: item.sourcePath.trim(), fileName, mimeType }
  }
  if (item.type === 'text')
    return {
      kind: 'text',
      text: String(item.textContent ?? ''),
      fileName: sanitizeDownloadName(item.fileName || item.label, 'attachment.txt'),
    }
  let raw
  if (item.type === 'file') {
    raw = storedDownloadAsset(item.storageKey, env.storage)
    if (!raw) return { kind: 'refused' }
  } else raw = typeof item.url === 'string' ? item.url.trim() : ''
  if (!raw) return { kind: 'refused' }
  const relative = !/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(raw) && !raw.startsWith('//')
  const url = relative ? resolveBookRelativeUrl(raw, env.base) : resolveRuntimeUrl(raw, env.base)
  if (!url) return { kind: 'refused' }
  if (isBookResourceUrl(url) && env.hasStub) return { kind: 'stub', url, fileName, mimeType }
  const scheme = url.slice(0, url.indexOf(':')).toLowerCase()
  if (scheme === LOCAL_FILE_SCHEME) return { kind: 'fetch', url, fileName, mimeType }
  if ((scheme === 'http' || scheme === 'https') && !isBookResourceUrl(url)) return { kind: 'external', url }
  if (['http', 'https', 'zeft', 'file', 'blob', 'data'].includes(scheme)) return { kind: 'anchor', url, fileName, mimeType }
  return { kind: 'refused' }
}

function anchorDownload(url, fileName) {
  const a = document.createElement('a')
  a.href = url
  if (fileName) a.download = fileName
  else {
    a.target = '_blank'
    a.rel = 'noopener noreferrer'
  }
  a.style.display = 'none'
  document.body.appendChild(a)
  a.click()
  a.remove()
}

/**
 * A file of the studio's local-file scheme: fetched afresh, re-typed to the
 * item's media type when that differs, and saved through an object URL.
 * Answers whether it was saved.
 */
export async function fetchAndSave(url, fileName, mimeType, fetchImpl = fetch) {
  try {
    const response = await fetchImpl(url, { cache: 'no-store' })
    if (!response.ok && response.status !== 0) return false
    let blob = await response.blob()
    if (mimeType && blob.type !== mimeType) blob = new Blob([blob], { type: mimeType })
    const objectUrl = URL.createObjectURL(blob)
    anchorDownload(objectUrl, fileName)
    setTimeout(() => URL.revokeObjectURL(objectUrl), 5000)
    return true
  } catch (error) {
    console.warn('[qv-preview-engine] download failed', error)
    return false
  }
}

function sessionStore(win) {
  try {
    return win.sessionStorage ?? null
  } catch {
    return null
  }
}

/** Runs a download item from the download dialog; answers whether something started (a promise for fetched files). */
export function downloadItem(item, win = window) {
  const route = routeDownload(item, { ...hostEnvironment(win), storage: sessionStore(win) })
  switch (route.kind) {
    case 'host':
      return postToHost('qv-preview-download-request', {
        sourcePath: route.sourcePath,
        fileName: route.fileName,
        mimeType: route.mimeType,
      })
    case 'text': {
      const url = URL.createObjectURL(new Blob([route.text], { type: 'text/plain;charset=utf-8' }))
      anchorDownload(url, route.fileName)
      setTimeout(() => URL.revokeObjectURL(url), 1200)
      return true
    }
    case 'stub':
      if (postToStub({ type: 'zeft-download', url: route.url, fileName: route.fileName, mimeType: route.mimeType }, win)) return true
      anchorDownload(route.url, route.fileName)
      return true
    case 'fetch':
      return fetchAndSave(route.url, route.fileName, route.mimeType)
    case 'external':
      return openExternalUrl(route.url, win)
    case 'anchor':
      anchorDownload(route.url, route.fileName)
      return true
    default:
      return false
  }
}

/**
 * Share address: the last qvShareUrl query value (not javascript: or data:),
 * else the configured one, else the top window's address.
 */
export function resolveShareData(config, win = window) {
  let url = ''
  try {
    const values = new URLSearchParams(win.location.search).getAll('qvShareUrl')
    const last = (values[values.length - 1] ?? '').trim()
    if (last && !/^(javascript|data):/i.test(last)) url = last
  } catch {
    url = ''
  }
  if (!url) url = typeof config.shareUrl === 'string' ? config.shareUrl.trim() : ''
  if (!url) {
    try {
      url = win.top.location.href
    } catch {
      url = win.location.href
    }
  }
  const given = typeof config.shareEmbedCode === 'string' ? config.shareEmbedCode.trim() : ''
  const attr = url.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;')
  const embedCode = given || `<iframe src="${attr}" width="960" height="640" frameborder="0" allowfullscreen></iframe>`
  return { url, embedCode }
}

export { hasParentHost, postToHost }
