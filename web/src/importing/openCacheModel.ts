// What an instant-open cache entry is: its limits, its shapes (a flip book's
// page images, or a whole source file), its keys, folders and fingerprint.
import type { Obj } from '../bookfiles/packageText'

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

export function cacheEntryFolder(key: string): string {
  const colon = key.indexOf(':')
  const kind = colon < 0 ? key : key.slice(0, colon)
  const rest = colon < 0 ? '' : key.slice(colon + 1)
  const second = rest.indexOf(':')
  const id = (second < 0 ? rest : rest.slice(0, second)).replace(/[^A-Za-z0-9_-]/g, '')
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
