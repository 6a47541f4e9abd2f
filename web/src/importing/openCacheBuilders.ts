// Builders: a short while after a book opens the full way, its cache entry is
// made in the background (PDF pages rendered, image pages or the source file kept).
import { base64ToBytes } from '../bookfiles/base64'
import { buildAssetLookup, findAsset, releaseObjectUrls } from '../bookfiles/assetLookup'
import { resolvePages } from '../bookfiles/bookCard'
import { buildPreviewConfig } from '../bookfiles/previewConfig'
import { isObj, type Obj, type PackageFile } from '../bookfiles/packageText'
import type { ChapterEntry } from '../bookfiles/bookCard'
import {
  CACHE_BUILD_DELAY_MS,
  CACHE_ENTRY_VERSION,
  bytesCacheKey,
  cacheFingerprint,
  flipCacheKey,
  isTextlessPdfFlipEntry,
  pageTextFields,
  type CacheRecord,
  type FileCacheKind,
  type FlipCachePage,
} from './openCacheModel'
import { recordId, state } from './openCacheState'
import { loadCacheEntry, saveCacheEntry } from './openCacheEntries'
import { loadKeptPageImages } from './openCachePageImages'
import type { PdfPageText } from './pdfPageTexts'

export function scheduleCacheBuild(key: string, fingerprint: string, build: () => Promise<void>, delay = CACHE_BUILD_DELAY_MS): void {
  const pair = `${key}@${fingerprint}`
  if (state.scheduled.has(pair)) return
  state.scheduled.add(pair)
  setTimeout(() => {
    void (async () => {
      try {
        const existing = await loadCacheEntry(key)
        if (existing && existing.fingerprint === fingerprint && !isTextlessPdfFlipEntry(existing)) return
        await build()
      } catch (e) {
        console.warn('[open-cache] 后台秒开缓存构建失败，下次打开仍走完整路径。', e)
      } finally {
        state.scheduled.delete(pair)
      }
    })()
  }, delay)
}

/**
 * The book's 3D configuration with its assets as data addresses; the page list
 * keeps only each page's text fields (the images are the entry's files).
 */
export function storableConfig(files: PackageFile[], request: Obj, pageCount: number, pageTexts: Obj[] = []): Obj {
  const lookup = buildAssetLookup(files, { cacheable: true })
  const config = buildPreviewConfig(lookup, request, resolvePages(lookup, request), { cacheable: true })
  releaseObjectUrls(lookup.objectUrls)
  const manifest: Obj = isObj(config.pdfImageManifest) ? config.pdfImageManifest : {}
  manifest.pageCount = Math.max(1, pageCount)
  manifest.pages = pageTexts
  config.pdfImageManifest = manifest
  delete config.pdfBase64
  config.pdfUrl = ''
  return config
}

/** The page renderer used for flip-book entries of PDFs; replaceable in tests. */
export type PdfPageRenderer = (bytes: Uint8Array) => Promise<{ base: Uint8Array; ext: string; width: number; height: number }[]>
let pdfPageRenderer: PdfPageRenderer = async (bytes) => {
  const { renderPdfPages } = await import('./renderPdfPages')
  const out = await renderPdfPages(bytes, { includeDetail: false })
  return out.pages.map((p) => ({ base: p.base, ext: p.baseExt, width: p.baseWidth, height: p.baseHeight }))
}
export function setPdfPageRenderer(fn: PdfPageRenderer): void {
  pdfPageRenderer = fn
}

/** Reads every page's text and links of a PDF for its flip-book entry; replaceable in tests. */
export type PdfTextReader = (bytes: Uint8Array) => Promise<PdfPageText[]>
let pdfTextReader: PdfTextReader = async (bytes) => (await import('./pdfPageTexts')).readPdfPageTexts(bytes)
export function setPdfTextReader(fn: PdfTextReader): void {
  pdfTextReader = fn
}

export function buildPdfFlipCache(
  record: CacheRecord,
  files: PackageFile[],
  request: Obj,
  pdfFile: PackageFile,
  pageCount: number,
  meta: Obj,
  chapters: ChapterEntry[],
): void {
  const id = recordId(record)
  const fingerprint = cacheFingerprint(record)
  scheduleCacheBuild(flipCacheKey(id), fingerprint, async () => {
    const bytes = base64ToBytes(pdfFile.data.replace(/\s+/g, ''))
    // An export may already have rendered every page: its base images are the same.
    const kept = await loadKeptPageImages(record, { pages: 0, detail: false })
    const rendered = kept
      ? kept.pages.map((p) => ({ base: p.base, ext: p.baseExt, width: p.baseWidth, height: p.baseHeight }))
      : await pdfPageRenderer(bytes)
    if (!rendered.length) throw new Error('PDF 页面渲染结果为空')
    const pages: FlipCachePage[] = rendered.map((p) => ({
      base: new Blob([p.base as BlobPart], { type: p.ext === 'jpg' ? 'image/jpeg' : 'image/png' }),
      detail: null,
      width: p.width,
      height: p.height,
      ext: p.ext,
    }))
    const total = Math.max(rendered.length, pageCount)
    // Without the PDF the runtime finds search text, text boxes and links only here.
    const read = new Map((await pdfTextReader(bytes)).map((t) => [t.page, t]))
    const texts = rendered.map((_, i) => pageTextFields(read.get(i + 1), i + 1))
    await saveCacheEntry({
      key: flipCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      config: storableConfig(files, request, total, texts),
      meta: { ...meta, pageCount: total },
      pages,
    })
    await saveCacheEntry({
      key: bytesCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      kind: 'pdf-file',
      file: new Blob([bytes as BlobPart], { type: 'application/pdf' }),
      meta: {
        title: meta.title,
        author: meta.author,
        description: meta.description,
        pageCount: total,
        chapters: chapters.map((c) => ({ ...c })),
        cover: null,
      },
    })
  })
}

const IMAGE_EXTS = ['jpg', 'jpeg', 'png', 'webp', 'gif']
const extOfName = (name: string) => {
  const m = /\.([A-Za-z0-9]+)$/.exec(name)
  const ext = m ? m[1].toLowerCase() : ''
  return IMAGE_EXTS.includes(ext) ? ext : 'png'
}

export function buildImageFlipCache(record: CacheRecord, files: PackageFile[], request: Obj, meta: Obj): void {
  const id = recordId(record)
  const fingerprint = cacheFingerprint(record)
  scheduleCacheBuild(flipCacheKey(id), fingerprint, async () => {
    const lookup = buildAssetLookup(files)
    const manifest = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
    const list = (Array.isArray(manifest.pages) ? manifest.pages : []).filter(isObj)
    const pages: FlipCachePage[] = []
    for (const p of list) {
      const base = findAsset(lookup, p.basePath ?? p.base)
      const detail = findAsset(lookup, p.detailPath ?? p.detail)
      const src = base ?? detail
      if (!src) return
      const size = (a: unknown, b: unknown) => {
        const v = typeof a === 'number' && Number.isFinite(a) ? a : typeof b === 'number' && Number.isFinite(b) ? b : 1
        return Math.max(1, Math.round(v))
      }
      pages.push({
        base: new Blob([base64ToBytes(src.data) as BlobPart], { type: src.mimeType || 'image/png' }),
        detail: null,
        width: size(p.baseWidth, p.width),
        height: size(p.baseHeight, p.height),
        ext: extOfName((detail ?? base ?? src).fileName),
      })
    }
    await saveCacheEntry({
      key: flipCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      // Whatever text the book's own pages carry stays with them.
      config: storableConfig(
        files,
        request,
        pages.length,
        list.map((p, i) => pageTextFields(p, i + 1)),
      ),
      meta: { ...meta, pageCount: pages.length },
      pages,
    })
  })
}

export function buildFileCache(record: CacheRecord, kind: FileCacheKind, file: PackageFile, mimeType: string, meta: Obj): void {
  const id = recordId(record)
  const fingerprint = cacheFingerprint(record)
  scheduleCacheBuild(bytesCacheKey(id), fingerprint, async () => {
    await saveCacheEntry({
      key: bytesCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      kind,
      file: new Blob([base64ToBytes(file.data) as BlobPart], { type: mimeType }),
      meta: { ...meta, cover: null },
    })
  })
}
