// A PDF book's page images, made once and kept: an export that rendered the
// pages leaves them in the book's cache entry, and later exports (and the 3D
// flip-book's entry) take them from there instead of rendering again. Every
// read or write failure only means rendering as before.
import { isObj } from '../bookfiles/packageText'
import type { RenderedPdfPage } from './renderPdfPages'
import {
  CACHE_ENTRY_VERSION,
  cacheFingerprint,
  flipCacheKey,
  pageImagesCacheKey,
  type CacheRecord,
  type FlipCacheEntry,
  type FlipCachePage,
} from './openCacheModel'
import { recordId } from './openCacheState'
import { loadCacheEntry, saveCacheEntry } from './openCacheEntries'

export interface KeptPageImages {
  /** Pages of the PDF itself (the images may be fewer when only those were asked for). */
  pageCount: number
  pages: RenderedPdfPage[]
}

// A write still under way per key: a read of that key waits for it.
const keeping = new Map<string, Promise<unknown>>()

/** Settles once every write under way has ended (tests, and anything that must not outrun them). */
export const keptPageImageWrites = () => Promise.allSettled([...keeping.values()]).then(() => {})

const extOf = (v: unknown): 'png' | 'jpg' => (v === 'jpg' ? 'jpg' : 'png')
const bytesOf = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer())
const pdfBacked = (entry: FlipCacheEntry) => entry.config.sourceType === 'pdf' || isObj(entry.config.pdfSource)

async function currentEntry(key: string, fingerprint: string): Promise<FlipCacheEntry | null> {
  await keeping.get(key)?.catch(() => {})
  const entry = await loadCacheEntry(key)
  return entry && 'pages' in entry && entry.fingerprint === fingerprint && entry.pages.length > 0 ? entry : null
}

async function toRendered(page: FlipCachePage, withDetail: boolean): Promise<RenderedPdfPage> {
  const base = await bytesOf(page.base)
  const baseExt = extOf(page.ext)
  if (!withDetail || !page.detail)
    return {
      base,
      baseExt,
      baseWidth: page.width,
      baseHeight: page.height,
      detail: base,
      detailExt: baseExt,
      detailWidth: page.width,
      detailHeight: page.height,
    }
  return {
    base,
    baseExt,
    baseWidth: page.width,
    baseHeight: page.height,
    detail: await bytesOf(page.detail),
    detailExt: extOf(page.detailExt ?? page.ext),
    detailWidth: page.detailWidth ?? page.width,
    detailHeight: page.detailHeight ?? page.height,
  }
}

/**
 * The book's kept page images when they cover what is asked: the first `pages`
 * pages of the PDF (every page when 0), with detail images when `detail` is set.
 * Without detail, the 3D flip-book entry's base images serve as well.
 */
export async function loadKeptPageImages(record: CacheRecord, want: { pages: number; detail: boolean }): Promise<KeptPageImages | null> {
  const id = recordId(record)
  if (!id) return null
  try {
    const fingerprint = cacheFingerprint(record)
    const needed = (pdfPages: number) => (want.pages > 0 ? Math.min(want.pages, pdfPages) : pdfPages)
    const kept = await currentEntry(pageImagesCacheKey(id), fingerprint)
    const keptPages = kept && typeof kept.meta.pageCount === 'number' ? kept.meta.pageCount : 0
    if (kept && keptPages > 0) {
      const list = kept.pages.slice(0, needed(keptPages))
      if (list.length === needed(keptPages) && (!want.detail || list.every((p) => p.detail))) {
        return { pageCount: keptPages, pages: await Promise.all(list.map((p) => toRendered(p, want.detail))) }
      }
    }
    if (want.detail) return null
    // The flip-book entry of a PDF book holds the base image of every page.
    const flip = await currentEntry(flipCacheKey(id), fingerprint)
    if (!flip || !pdfBacked(flip)) return null
    const list = flip.pages.slice(0, needed(flip.pages.length))
    return { pageCount: flip.pages.length, pages: await Promise.all(list.map((p) => toRendered(p, false))) }
  } catch {
    return null
  }
}

/**
 * Keeps an export's rendered pages (detail images only when they were made) for
 * the next export; answers when the write is done, true when it stored them.
 */
export function keepRenderedPageImages(record: CacheRecord, rendered: KeptPageImages, withDetail: boolean): Promise<boolean> {
  const id = recordId(record)
  if (!id || !rendered.pages.length) return Promise.resolve(false)
  const key = pageImagesCacheKey(id)
  const blob = (bytes: Uint8Array, ext: string) => new Blob([bytes as BlobPart], { type: ext === 'jpg' ? 'image/jpeg' : 'image/png' })
  const pages: FlipCachePage[] = rendered.pages.map((p) => {
    const page: FlipCachePage = { base: blob(p.base, p.baseExt), detail: null, width: p.baseWidth, height: p.baseHeight, ext: p.baseExt }
    if (withDetail && p.detail !== p.base) {
      page.detail = blob(p.detail, p.detailExt)
      Object.assign(page, { detailExt: p.detailExt, detailWidth: p.detailWidth, detailHeight: p.detailHeight })
    }
    return page
  })
  const previous = keeping.get(key) ?? Promise.resolve()
  const write = previous
    .catch(() => {})
    .then(() =>
      saveCacheEntry({
        key,
        version: CACHE_ENTRY_VERSION,
        fingerprint: cacheFingerprint(record),
        createdAt: Date.now(),
        config: {},
        meta: { pageCount: rendered.pageCount, detail: pages.every((p) => p.detail) },
        pages,
      }),
    )
    .catch(() => false)
  keeping.set(key, write)
  void write.finally(() => {
    if (keeping.get(key) === write) keeping.delete(key)
  })
  return write
}
