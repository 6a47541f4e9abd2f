// Finding a book's files by the names its configuration uses, and turning them
// into addresses (data URLs for covers, lazily made object URLs otherwise).
import { base64ToBytes, normalizeBase64 } from './base64'
import { normalizeAssetPath, sanitizedLastSegment } from './assetPaths'
import { isObj, type PackageFile } from './packageText'

export interface AssetLookup {
  entries: Map<string, PackageFile>
  files: PackageFile[]
  /** every object URL made through this lookup, to be released by its owner */
  objectUrls: string[]
  urlCache: Map<PackageFile, string>
  /** data URLs instead of object URLs (entries that must survive a page reload) */
  cacheable: boolean
}

export const CACHEABLE_ASSET_LIMIT = 11_000_000

export function buildAssetLookup(files: unknown, options: { cacheable?: boolean } = {}): AssetLookup {
  const entries = new Map<string, PackageFile>()
  const list: PackageFile[] = []
  if (Array.isArray(files)) {
    for (const f of files) {
      if (!isObj(f) || typeof f.fileName !== 'string' || !f.fileName || typeof f.data !== 'string' || !f.data) continue
      const entry = f as PackageFile
      list.push(entry)
      entries.set(entry.fileName, entry)
      const seg = sanitizedLastSegment(entry.fileName)
      if (seg) entries.set(seg, entry)
      const norm = normalizeAssetPath(entry.fileName)
      if (norm) entries.set(norm, entry)
    }
  }
  return { entries, files: list, objectUrls: [], urlCache: new Map(), cacheable: !!options.cacheable }
}

export function findAsset(lookup: AssetLookup, path: unknown): PackageFile | undefined {
  if (typeof path !== 'string' || !path.trim()) return undefined
  return lookup.entries.get(normalizeAssetPath(path)) ?? lookup.entries.get(sanitizedLastSegment(path))
}

/** The lookup for source files (PDF, e-book, Office). */
export function findSourceAsset(lookup: AssetLookup, path: unknown): PackageFile | undefined {
  if (typeof path !== 'string' || !path.trim()) return undefined
  const seg = sanitizedLastSegment(path)
  const hit = lookup.entries.get(seg) ?? lookup.entries.get(path.trim())
  if (hit) return hit
  const lower = seg.toLowerCase()
  return lookup.files.find((f) => f.fileName.toLowerCase() === lower)
}

export function mimeOf(entry: PackageFile, fallback = 'application/octet-stream'): string {
  return typeof entry.mimeType === 'string' && entry.mimeType ? entry.mimeType : fallback
}

export function entryDataUrl(entry: PackageFile, fallbackMime = 'application/octet-stream'): string {
  if (entry.data.startsWith('data:')) return entry.data
  return `data:${mimeOf(entry, fallbackMime)};base64,${normalizeBase64(entry.data)}`
}

/**
 * The type an object URL of a book's file may carry. Object URLs live in the
 * studio's own origin, so a file whose type a page would run (HTML, SVG,
 * scripts) must not keep it: only page images, fonts, media and style sheets
 * do; anything else is plain bytes (PDF readers and the like fetch them).
 */
export function objectUrlMimeType(mime: string): string {
  const type = mime.split(';')[0].trim().toLowerCase()
  const safe =
    /^image\/(png|jpeg|pjpeg|gif|webp|avif|bmp|x-icon|vnd\.microsoft\.icon)$/.test(type) ||
    /^(font\/[a-z0-9.+-]+|application\/(font-woff2?|x-font-ttf|x-font-otf|vnd\.ms-fontobject))$/.test(type) ||
    /^(audio|video)\/[a-z0-9.+-]+$/.test(type) ||
    type === 'text/css'
  return safe ? type : 'application/octet-stream'
}

export function entryObjectUrl(lookup: AssetLookup, entry: PackageFile): string {
  const cached = lookup.urlCache.get(entry)
  if (cached) return cached
  const bytes = entry.data.startsWith('data:') ? base64ToBytes(entry.data.slice(entry.data.indexOf(',') + 1)) : base64ToBytes(entry.data)
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: objectUrlMimeType(mimeOf(entry)) }))
  lookup.urlCache.set(entry, url)
  lookup.objectUrls.push(url)
  return url
}

export function entryUrl(lookup: AssetLookup, entry: PackageFile): string {
  if (lookup.cacheable) {
    if (entry.data.length > CACHEABLE_ASSET_LIMIT) return ''
    return entryDataUrl(entry, entry.kind === 'cover' ? 'image/png' : 'application/octet-stream')
  }
  if (entry.kind === 'cover') return entryDataUrl(entry, 'image/png')
  return entryObjectUrl(lookup, entry)
}

export function resolveAssetUrl(lookup: AssetLookup, path: unknown): string {
  const entry = findAsset(lookup, path)
  return entry ? entryUrl(lookup, entry) : ''
}

export function releaseObjectUrls(urls: Iterable<string>): void {
  for (const u of urls) {
    if (typeof u === 'string' && u.startsWith('blob:')) {
      try {
        URL.revokeObjectURL(u)
      } catch {
        /* already gone */
      }
    }
  }
}
