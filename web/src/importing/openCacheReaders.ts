// Opening from the cache: a flip book or a source file becomes an opened book
// when the entry's fingerprint still matches the record.
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { isObj, type Obj } from '../bookfiles/packageText'
import type { ChapterEntry } from '../bookfiles/bookCard'
import type { OpenedBook } from '../bookfiles/openBook'
import { bytesCacheKey, cacheFingerprint, flipCacheKey, isTextlessPdfFlipEntry, storedPageTexts, type CacheRecord } from './openCacheModel'
import { num, recordId } from './openCacheState'
import { loadCacheEntry } from './openCacheEntries'

const textOr = (a: unknown, b: unknown) => (typeof a === 'string' && a ? a : typeof b === 'string' ? b : '')

function collectBlobUrls(value: unknown, out: string[]): string[] {
  if (typeof value === 'string') {
    if (value.startsWith('blob:')) out.push(value)
  } else if (Array.isArray(value)) value.forEach((v) => collectBlobUrls(v, out))
  else if (isObj(value)) Object.values(value).forEach((v) => collectBlobUrls(v, out))
  return out
}

export async function openFlipFromCache(record: CacheRecord): Promise<OpenedBook | null> {
  try {
    const id = recordId(record)
    const entry = await loadCacheEntry(flipCacheKey(id))
    if (!entry || !('pages' in entry) || !entry.pages.length || entry.fingerprint !== cacheFingerprint(record)) return null
    if (isTextlessPdfFlipEntry(entry)) return null
    const texts = storedPageTexts(entry.config)
    const config: Obj = structuredClone(entry.config)
    const urls: string[] = []
    const pages = entry.pages.map((p, i) => {
      const baseUrl = URL.createObjectURL(p.base)
      const detailUrl = p.detail ? URL.createObjectURL(p.detail) : baseUrl
      urls.push(baseUrl)
      if (detailUrl !== baseUrl) urls.push(detailUrl)
      return { page: i + 1, baseUrl, detailUrl, width: p.width, height: p.height, basePath: '', detailPath: '' }
    })
    const manifest: Obj = isObj(config.pdfImageManifest) ? config.pdfImageManifest : {}
    manifest.pageCount = pages.length
    manifest.pages = pages.map((p) => ({
      ...texts.get(p.page),
      page: p.page,
      base: p.baseUrl,
      detail: p.detailUrl,
      baseWidth: p.width,
      baseHeight: p.height,
      detailWidth: p.width,
      detailHeight: p.height,
    }))
    config.pdfImageManifest = manifest
    delete config.pdfBase64
    config.pdfUrl = ''
    const meta = entry.meta
    const coverUrl = meta.cover ? URL.createObjectURL(meta.cover) : ''
    const rm = typeof meta.readingMode === 'string' ? meta.readingMode : 'book'
    const configUrls = collectBlobUrls(entry.config, [])
    let disposed = false
    return {
      kind: 'image-book',
      bookId: id,
      previewConfig: config,
      readingMode: rm,
      pageSpreadMode: meta.pageSpreadMode === 'single' ? 'single' : 'double',
      rtl: meta.rtl === true,
      flipSpeed: typeof meta.flipSpeed === 'number' ? meta.flipSpeed : 0.9,
      title: textOr(record.title, meta.title),
      author: textOr(record.author, meta.author),
      description: textOr(record.description, meta.description),
      coverUrl,
      pageCount: num(meta.pageCount) || pages.length,
      chapters: [],
      pages,
      dispose: () => {
        if (disposed) return
        disposed = true
        releaseObjectUrls([...urls, ...configUrls, ...(coverUrl ? [coverUrl] : [])])
      },
    }
  } catch {
    return null
  }
}

export type CacheOpenMode = 'pdf' | 'slides' | 'epub' | 'office' | 'auto'

export async function openFileFromCache(record: CacheRecord, mode: string): Promise<OpenedBook | null> {
  try {
    const id = recordId(record)
    const entry = await loadCacheEntry(bytesCacheKey(id))
    if (!entry || !('kind' in entry) || entry.fingerprint !== cacheFingerprint(record)) return null
    if ((mode === 'pdf' || mode === 'slides') && entry.kind !== 'pdf-file') return null
    if (mode === 'epub' && entry.kind !== 'epub') return null
    if (mode === 'office' && entry.kind !== 'office') return null
    const meta = entry.meta
    const fileUrl = URL.createObjectURL(entry.file)
    const coverUrl = meta.cover ? URL.createObjectURL(meta.cover) : ''
    let disposed = false
    const base = {
      bookId: id,
      title: textOr(record.title, meta.title),
      author: textOr(record.author, meta.author),
      description: textOr(record.description, meta.description),
      coverUrl,
      pageCount: Math.max(1, num(meta.pageCount) || 1),
      chapters: (Array.isArray(meta.chapters) ? meta.chapters : []) as ChapterEntry[],
      pages: [],
      dispose: () => {
        if (disposed) return
        disposed = true
        releaseObjectUrls([fileUrl, ...(coverUrl ? [coverUrl] : [])])
      },
    }
    if (entry.kind === 'pdf-file') {
      return mode === 'pdf' ? { ...base, kind: 'pdf', pdfUrl: fileUrl } : { ...base, kind: 'document', documentType: 'pdf', fileUrl }
    }
    if (entry.kind === 'epub') {
      return {
        ...base,
        kind: 'epub',
        id,
        fileUrl,
        format: typeof meta.format === 'string' ? meta.format : 'epub',
        toc: Array.isArray(meta.toc) ? meta.toc : [],
      }
    }
    const documentType = meta.documentType === 'pptx' || meta.documentType === 'pdf' ? meta.documentType : 'docx'
    return { ...base, kind: 'document', documentType, fileUrl }
  } catch {
    return null
  }
}
