// Turning a complete record into what a reader component receives.
import { UNTITLED_BOOK } from '../library/bookRecord'
import { requestText } from '../library/packageMetadata'
import { base64ToBytes } from './base64'
import { resolveDotSegments } from './assetPaths'
import {
  buildAssetLookup,
  entryObjectUrl,
  findAsset,
  findSourceAsset,
  releaseObjectUrls,
  resolveAssetUrl,
  type AssetLookup,
} from './assetLookup'
import { bookCoverOf, flattenOutline, resolvePages, type ChapterEntry, type ResolvedPage } from './bookCard'
import { makePlaceholderCover } from './placeholderCover'
import { buildPreviewConfig } from './previewConfig'
import { assetPathOf, isObj, nonEmptyText, parseVylPackageText, type Obj, type PackageFile } from './packageText'

export type ReaderMode = 'pdf' | 'flip' | 'slides'

interface OpenedBase {
  bookId: string
  title: string
  author: string
  description: string
  coverUrl: string
  pageCount: number
  chapters: ChapterEntry[]
  pages: ResolvedPage[]
  dispose: () => void
}

export type OpenedBook =
  | (OpenedBase & { kind: 'html'; html: string; resourceDir?: string; entryPath: string })
  | (OpenedBase & { kind: 'pdf'; pdfUrl: string; sourceBytes?: Uint8Array })
  | (OpenedBase & { kind: 'document'; documentType: 'pdf' | 'docx' | 'pptx'; fileUrl: string })
  | (OpenedBase & { kind: 'epub'; id: string; fileUrl: string; format: string; toc: unknown[] })
  | (OpenedBase & {
      kind: 'image-book'
      previewConfig: Obj
      readingMode: string
      pageSpreadMode: 'single' | 'double'
      rtl: boolean
      flipSpeed: number
    })

// The instant-open cache client joins here; until then opening simply skips it.
export interface OpenCacheHandoffEntry {
  kind: 'pdf-file' | 'epub' | 'office' | 'flip'
  bookId: string
  /** The record opened (its id, size and head make the cache fingerprint). */
  record: Obj
  /** The package's files and request, for the flip-book entry's page images and configuration. */
  files: PackageFile[]
  request: Obj
  file?: PackageFile
  mimeType?: string
  meta: Obj
  previewConfig?: Obj
}
export interface OpenCacheHandoff {
  (entry: OpenCacheHandoffEntry): void
}
let openCacheHandoff: OpenCacheHandoff = () => {}
export function setOpenCacheHandoff(fn: OpenCacheHandoff | null): void {
  openCacheHandoff = fn ?? (() => {})
}

// HTML books are assembled into one page by the HTML importer's helper; the
// plain entry text is the fallback until it is registered.
export type HtmlAssembler = (entryHtml: string, files: PackageFile[], lookup: AssetLookup, entryPath: string) => string
let htmlAssembler: HtmlAssembler = (entryHtml) => entryHtml
export function setHtmlAssembler(fn: HtmlAssembler): void {
  htmlAssembler = fn
}

const OFFICE_MIME: Record<string, string> = {
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
}

function disposer(urls: () => string[]): () => void {
  let done = false
  return () => {
    if (done) return
    done = true
    releaseObjectUrls(urls())
  }
}

function collectUrls(value: unknown, out: string[]): string[] {
  if (typeof value === 'string') {
    if (value.startsWith('blob:')) out.push(value)
  } else if (Array.isArray(value)) value.forEach((v) => collectUrls(v, out))
  else if (isObj(value)) Object.values(value).forEach((v) => collectUrls(v, out))
  return out
}

export function openBookForReading(record: Obj, mode: ReaderMode = 'pdf', unpackedDir = ''): OpenedBook {
  const text = typeof record.packageText === 'string' ? record.packageText : ''
  if (!text) throw new Error('这本书的正文数据未加载，请重新打开书架后再试。')
  const pkg = parseVylPackageText(text)
  const request: Obj = isObj(pkg.request) ? pkg.request : {}
  const lookup = buildAssetLookup(pkg.files)
  const chapters = flattenOutline(isObj(request.pdfImageManifest) ? request.pdfImageManifest.outlineTree : undefined)
  const manifest: Obj = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
  const bookId = typeof record.id === 'string' ? record.id : ''
  const details = (dfltTitle: string, dfltDescription = '') => ({
    title: requestText(request.title) || nonEmptyText(record.title) || dfltTitle,
    author: requestText(request.author) || nonEmptyText(record.author),
    description: requestText(request.description) || nonEmptyText(record.description) || dfltDescription,
  })
  const cacheMeta = (d: { title: string; author: string; description: string }, pageCount: number): Obj => ({ ...d, pageCount, chapters })

  if (request.sourceType === 'html') {
    const entryPath = resolveDotSegments(nonEmptyText(request.htmlEntryPath) || 'index.html')
    const entry = findAsset(lookup, entryPath)
    if (!entry) throw new Error('HTML 源码包缺少 index.html 入口文件。')
    let html = ''
    if (!unpackedDir) {
      const decoded = new TextDecoder('utf-8').decode(base64ToBytes(entry.data))
      html = htmlAssembler(decoded.charCodeAt(0) === 0xfeff ? decoded.slice(1) : decoded, lookup.files, lookup, entryPath)
    }
    const d = details('HTML 电子书', '导入的 HTML 源码包')
    const coverUrl = resolveAssetUrl(lookup, appIconOf(request)) || makePlaceholderCover(d.title, d.author)
    const book: OpenedBook = {
      kind: 'html',
      bookId,
      ...d,
      html,
      entryPath,
      coverUrl,
      pageCount: 1,
      chapters: [],
      pages: [],
      dispose: disposer(() => [...lookup.objectUrls, ...collectUrls(html, [])]),
    }
    if (unpackedDir) book.resourceDir = unpackedDir
    return book
  }

  const pages = resolvePages(lookup, request)
  const coverUrl = bookCoverOf(lookup, request, pages)
  const pdfPath = assetPathOf(request.pdfSource)
  const pdfEntry = pdfPath ? findSourceAsset(lookup, pdfPath) : undefined
  const isPdf = request.sourceType === 'pdf' || !!pdfEntry
  if (isPdf && mode !== 'flip') {
    if (!pdfEntry) throw new Error('这个 PDF 是旧版本导入数据，缺少原始 PDF 文件。请重新导入该 PDF。')
    const fileUrl = entryObjectUrl(lookup, { ...pdfEntry, mimeType: 'application/pdf' })
    const pageCount = Math.max(1, Math.round(Number(manifest.pageCount) || pages.length))
    const d = details(UNTITLED_BOOK)
    openCacheHandoff({
      kind: 'pdf-file',
      bookId,
      record,
      files: pkg.files,
      request,
      file: pdfEntry,
      mimeType: 'application/pdf',
      meta: cacheMeta(d, pageCount),
    })
    const base = { bookId, ...d, coverUrl, pageCount, chapters, pages, dispose: disposer(() => lookup.objectUrls) }
    return mode === 'slides' ? { ...base, kind: 'document', documentType: 'pdf', fileUrl } : { ...base, kind: 'pdf', pdfUrl: fileUrl }
  }

  const epubPath = assetPathOf(request.epubSource)
  const epubEntry = epubPath ? findSourceAsset(lookup, epubPath) : undefined
  if (request.sourceType === 'epub' || epubEntry) {
    if (!epubEntry) throw new Error('这个电子书缺少原始文件，请重新导入。')
    const fileUrl = entryObjectUrl(lookup, epubEntry)
    const rawFormat =
      isObj(request.epubSource) && typeof request.epubSource.format === 'string' ? request.epubSource.format.toLowerCase() : ''
    const format = ['epub', 'mobi', 'azw3', 'fb2', 'cbz'].includes(rawFormat) ? rawFormat : 'epub'
    const pageCount = Math.max(0, Math.round(Number(manifest.pageCount) || 0))
    const d = details('未命名电子书')
    openCacheHandoff({
      kind: 'epub',
      bookId,
      record,
      files: pkg.files,
      request,
      file: epubEntry,
      mimeType: 'application/epub+zip',
      meta: { ...cacheMeta(d, pageCount), format, toc: Array.isArray(request.toc) ? request.toc : [] },
    })
    return {
      kind: 'epub',
      id: bookId,
      bookId,
      ...d,
      fileUrl,
      format,
      toc: Array.isArray(request.toc) ? request.toc : [],
      coverUrl,
      pageCount,
      chapters,
      pages,
      dispose: disposer(() => lookup.objectUrls),
    }
  }

  const docPath = assetPathOf(request.documentSource)
  const docEntry = docPath ? findSourceAsset(lookup, docPath) : undefined
  if (request.sourceType === 'docx' || request.sourceType === 'pptx' || docEntry) {
    if (!docEntry) throw new Error('这个 Office 文档缺少原始文件，请重新导入。')
    const docFormat =
      isObj(request.documentSource) && typeof request.documentSource.format === 'string' ? request.documentSource.format.toLowerCase() : ''
    const documentType = request.sourceType === 'pptx' || docFormat === 'pptx' ? 'pptx' : 'docx'
    const fileUrl = entryObjectUrl(lookup, docEntry)
    const docCount = isObj(request.documentSource) ? Number(request.documentSource.pageCount) : 0
    const pageCount = Math.max(1, Math.round(Number.isFinite(docCount) ? docCount : 0))
    const d = details('未命名文档')
    openCacheHandoff({
      kind: 'office',
      bookId,
      record,
      files: pkg.files,
      request,
      file: docEntry,
      mimeType: OFFICE_MIME[documentType],
      meta: { ...cacheMeta(d, pageCount), documentType },
    })
    return {
      kind: 'document',
      documentType,
      fileUrl,
      bookId,
      ...d,
      coverUrl,
      pageCount,
      chapters,
      pages,
      dispose: disposer(() => lookup.objectUrls),
    }
  }

  const rm = typeof request.readingMode === 'string' ? request.readingMode.toLowerCase() : ''
  const readingMode = rm === 'slideshow' || rm === 'document' ? rm : 'book'
  const pageSpreadMode: 'single' | 'double' = request.pageSpreadMode === 'single' || request.singlePage === true ? 'single' : 'double'
  const fs = request.flipSpeed
  const flipSpeed = typeof fs === 'number' && Number.isFinite(fs) ? Math.min(2.5, Math.max(0.25, fs)) : 0.9
  const previewConfig = buildPreviewConfig(lookup, request, pages)
  const flipMeta = (dd: { title: string; author: string; description: string }, count: number): Obj => ({
    ...dd,
    pageCount: count,
    chapterCount: chapters.length,
    chapters,
    readingMode,
    pageSpreadMode,
    rtl: request.rtl === true,
    flipSpeed,
  })
  let pageCount = Math.max(1, pages.length)
  const d = details(UNTITLED_BOOK)
  const declaredPdfPages = Math.round(Number(manifest.pageCount) || 0)
  if (mode === 'flip' && pdfPath && findSourceAsset(lookup, pdfPath) !== undefined && declaredPdfPages > pages.length) {
    const entry = findSourceAsset(lookup, pdfPath)
    if (!entry) throw new Error('这个 PDF 缺少原始文件数据，请重新导入后再用 3D 翻页电子书打开。')
    previewConfig.pdfBase64 = entry.data.replace(/\s+/g, '')
    previewConfig.pdfUrl = ''
    previewConfig.pdfImageManifest = {
      pageCount: declaredPdfPages,
      pages: [],
      outlineTree: Array.isArray(manifest.outlineTree) ? manifest.outlineTree : [],
    }
    pageCount = declaredPdfPages
    openCacheHandoff({
      kind: 'flip',
      bookId,
      record,
      files: pkg.files,
      request,
      file: entry,
      mimeType: 'application/pdf',
      meta: flipMeta(d, pageCount),
      previewConfig,
    })
  } else if (mode === 'flip' && pages.length > 0) {
    openCacheHandoff({ kind: 'flip', bookId, record, files: pkg.files, request, meta: flipMeta(d, pageCount), previewConfig })
  }
  return {
    kind: 'image-book',
    bookId,
    ...d,
    previewConfig,
    readingMode,
    pageSpreadMode,
    rtl: request.rtl === true,
    flipSpeed,
    coverUrl,
    pageCount,
    chapters,
    pages,
    dispose: disposer(() => [...lookup.objectUrls, ...collectUrls(previewConfig, []), coverUrl]),
  }
}

function appIconOf(request: Obj): string {
  const icon = request.appIcon
  if (typeof icon === 'string') return icon
  if (isObj(icon) && typeof icon.fileName === 'string') return icon.fileName
  return ''
}

export function openBookAsFlipbook(record: Obj): OpenedBook {
  const book = openBookForReading(record, 'flip')
  if (book.kind !== 'image-book') {
    book.dispose()
    throw new Error('这份书刊不能用 3D 翻页电子书打开。')
  }
  return book
}

export function openBookAsSlides(record: Obj): OpenedBook {
  const book = openBookForReading(record, 'slides')
  if (book.kind !== 'document') {
    book.dispose()
    throw new Error('这份书刊不能用 PPT 演示方式打开。')
  }
  return book
}
