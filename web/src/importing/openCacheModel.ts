// What an instant-open cache entry is: its limits, its shapes (a flip book's
// page images, or a whole source file), its keys, folders and fingerprint.
import { isObj, type Obj } from '../bookfiles/packageText'

export const CACHE_ENTRY_VERSION = 1
export const CACHE_SLICE_BYTES = 3 * 1024 * 1024
export const CACHE_BUILD_DELAY_MS = 1600
export const CACHE_READS_IN_FLIGHT = 6
export const FALLBACK_ROOT_LABEL = 'IndexedDB（浏览器存储）'

export class CacheRootChangedError extends Error {
  constructor() {
    super('缓存位置已变更，本次后台构建作废。')
    this.name = 'CacheRootChangedError'
  }
}

export interface CacheMeta extends Obj {
  cover?: Blob | null
}

export interface FlipCachePage {
  base: Blob
  detail: Blob | null
  width: number
  height: number
  ext: string
  /** The detail image's own format and size, where an export kept one that differs from the base. */
  detailExt?: string
  detailWidth?: number
  detailHeight?: number
}

export interface FlipCacheEntry {
  key: string
  version: number
  fingerprint: string
  createdAt: number
  config: Obj
  meta: CacheMeta
  pages: FlipCachePage[]
}

export type FileCacheKind = 'pdf-file' | 'epub' | 'office'

export interface FileCacheEntry {
  key: string
  version: number
  fingerprint: string
  createdAt: number
  kind: FileCacheKind
  file: Blob
  meta: CacheMeta
}

export type CacheEntry = FlipCacheEntry | FileCacheEntry

// A flip entry's page text and links live in its configuration's manifest page
// list, one { page, textContent, textItems, annotations } per page (the page
// images themselves are the entry's files).
const PAGE_TEXT_KEYS = ['textContent', 'textItems', 'annotations'] as const

/** A page's text fields, empty where the page has none. */
export function pageTextFields(page: unknown, pageNo: number): Obj {
  const p = isObj(page) ? page : {}
  return {
    page: pageNo,
    textContent: typeof p.textContent === 'string' ? p.textContent : '',
    textItems: Array.isArray(p.textItems) ? p.textItems : [],
    annotations: Array.isArray(p.annotations) ? p.annotations : [],
  }
}

/** The stored page text fields of a flip entry's configuration, by page number. */
export function storedPageTexts(config: Obj): Map<number, Obj> {
  const manifest = isObj(config.pdfImageManifest) ? config.pdfImageManifest : {}
  const out = new Map<number, Obj>()
  for (const p of Array.isArray(manifest.pages) ? manifest.pages : []) {
    if (!isObj(p) || typeof p.page !== 'number' || !PAGE_TEXT_KEYS.some((k) => k in p)) continue
    out.set(p.page, pageTextFields(p, p.page))
  }
  return out
}

/**
 * A PDF book's flip entry made before page text was kept with the images: it
 * would open without search, text or links, so it counts as absent and the
 * next slow opening builds it again.
 */
export function isTextlessPdfFlipEntry(entry: CacheEntry): boolean {
  if (!('pages' in entry)) return false
  const c = entry.config
  const pdfBacked = c.sourceType === 'pdf' || isObj(c.pdfSource)
  return pdfBacked && storedPageTexts(c).size === 0
}

export interface OpenCacheInfo {
  backend: 'file' | 'indexeddb'
  root: string
  entries: number
  bytes: number
}

/** What the fingerprint is computed from: the stored size and head of the package text. */
export interface CacheRecord {
  id?: unknown
  packageBytes?: unknown
  packageHead?: unknown
  title?: unknown
  author?: unknown
  description?: unknown
}

// --- keys, folders, fingerprints ---

export const flipCacheKey = (id: string) => `flip:${id}`
export const bytesCacheKey = (id: string) => `bytes:${id}`
/** The page images an export rendered from a PDF book; kept inside the book's flip folder. */
export const pageImagesCacheKey = (id: string) => `pages:${id}`

export function cacheEntryFolder(key: string): string {
  const colon = key.indexOf(':')
  const kind = colon < 0 ? key : key.slice(0, colon)
  const rest = colon < 0 ? '' : key.slice(colon + 1)
  const second = rest.indexOf(':')
  const id = (second < 0 ? rest : rest.slice(0, second)).replace(/[^A-Za-z0-9_-]/g, '')
  // Inside the flip folder, so removing, counting, clearing and moving a book's entries take it along.
  if (kind === 'pages') return `flip-${id}/export-pages`
  return `${kind}-${id}`
}

export function hashPackageHead(text: string): string {
  const s = text.length > 4096 ? text.slice(0, 2048) + text.slice(-2048) : text
  let h = 5381
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 33) + s.charCodeAt(i)) >>> 0
  return h.toString(36)
}

export function cacheFingerprint(record: CacheRecord): string {
  const n = typeof record.packageBytes === 'number' && Number.isFinite(record.packageBytes) ? record.packageBytes : 0
  const head = typeof record.packageHead === 'string' ? record.packageHead : ''
  return `${n}|${hashPackageHead(head)}`
}

export function imageMimeForExt(ext: string): string {
  switch (ext) {
    case 'jpg':
      return 'image/jpeg'
    case 'png':
      return 'image/png'
    case 'webp':
      return 'image/webp'
    case 'gif':
      return 'image/gif'
    default:
      return 'application/octet-stream'
  }
}
