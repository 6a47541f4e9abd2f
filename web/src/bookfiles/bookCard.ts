// The shelf's view of a record: title, cover and page count, taken from the
// metadata snapshot, or from the package text itself for fresh imports.
import { UNTITLED_BOOK, isLinkBookText, isVylPackageText } from '../library/bookRecord'
import { requestText } from '../library/packageMetadata'
import { sanitizedLastSegment } from './assetPaths'
import { buildAssetLookup, releaseObjectUrls, resolveAssetUrl, type AssetLookup } from './assetLookup'
import { readLinkStrict } from './linkBook'
import { makePlaceholderCover } from './placeholderCover'
import { formatMessage, isObj, parseVylPackageText, type Obj } from './packageText'

export interface ResolvedPage {
  page: number
  baseUrl: string
  detailUrl: string
  width: number
  height: number
  basePath: string
  detailPath: string
}

export interface ChapterEntry {
  title: string
  page?: number
  depth: number
}

export interface BookCard {
  id: string
  shelfId: string
  fileName: string
  coverScale: number
  manualLayout: unknown
  manualColumnIndex: unknown
  manualRowIndex: unknown
  manualXRatio: unknown
  section: string
  category: string
  favorite: boolean
  importedAt: number
  updatedAt: number
  order: number
  packageText: string
  packageHead: string
  packageBytes: number
  packageExternal: boolean
  pdfBacked: boolean
  customCoverDataUrl: string
  customCoverWidth?: number
  customCoverHeight?: number
  title: string
  author: string
  description: string
  pageCount: number
  chapterCount: number
  coverUrl: string
  coverWidth: number
  coverHeight: number
}

const str = (v: unknown) => (typeof v === 'string' ? v : '')
const posNum = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0)

function sizeOf(...values: unknown[]): number {
  for (const v of values) {
    if (typeof v === 'number' && Number.isFinite(v) && v > 0) return Math.max(1, Math.round(v))
  }
  return 1
}

export function resolvePages(lookup: AssetLookup, request: Obj): ResolvedPage[] {
  const manifest = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
  const pages = Array.isArray(manifest.pages) ? manifest.pages : []
  const out: ResolvedPage[] = []
  pages.forEach((p, i) => {
    if (!isObj(p)) return
    const pageNo = typeof p.page === 'number' && Number.isFinite(p.page) ? Math.max(1, Math.round(p.page)) : i + 1
    const detailPath = str(p.detailPath) || str(p.detail)
    const basePath = str(p.basePath) || str(p.base)
    const detailUrl = resolveAssetUrl(lookup, detailPath)
    const baseUrl = resolveAssetUrl(lookup, basePath) || detailUrl
    out.push({
      page: pageNo,
      baseUrl,
      detailUrl,
      basePath,
      detailPath,
      width: sizeOf(p.detailWidth, p.baseWidth, p.width),
      height: sizeOf(p.detailHeight, p.baseHeight, p.height),
    })
  })
  return out
}

export function flattenOutline(nodes: unknown, depth = 0, out: ChapterEntry[] = []): ChapterEntry[] {
  if (!Array.isArray(nodes)) return out
  let atLevel = 0
  for (const node of nodes) {
    if (!isObj(node)) continue
    const children = Array.isArray(node.items) ? node.items : Array.isArray(node.children) ? node.children : []
    const title = str(node.title).trim()
    const page = typeof node.page === 'number' && Number.isFinite(node.page) ? Math.round(node.page) : 0
    if (title || page || children.length) {
      atLevel += 1
      const entry: ChapterEntry = { title: title || formatMessage('章节 {0}', atLevel), depth }
      if (page) entry.page = page
      out.push(entry)
    }
    flattenOutline(children, depth + 1, out)
  }
  return out
}

function appIconName(request: Obj): string {
  const icon = request.appIcon
  if (typeof icon === 'string') return icon
  if (isObj(icon) && typeof icon.fileName === 'string') return icon.fileName
  return ''
}

function largestPage(pages: ResolvedPage[], test: (p: ResolvedPage) => boolean): ResolvedPage | undefined {
  let best: ResolvedPage | undefined
  for (const p of pages) {
    if (!test(p)) continue
    if (!best || p.width * p.height > best.width * best.height) best = p
  }
  return best
}

export function bookCoverOf(lookup: AssetLookup, request: Obj, pages: ResolvedPage[]): string {
  const page = largestPage(pages, (p) => !!(p.detailUrl || p.baseUrl))
  if (page) return page.detailUrl || page.baseUrl
  const icon = resolveAssetUrl(lookup, appIconName(request))
  if (icon) return icon
  return makePlaceholderCover(requestText(request.title) || '澄页书架', requestText(request.author))
}

export function coverSizeOf(request: Obj, pages: ResolvedPage[]): { width: number; height: number } {
  const page = largestPage(pages, (p) => p.width > 0 && p.height > 0 && !!(p.detailUrl || p.baseUrl))
  if (page) return { width: page.width, height: page.height }
  const iconSeg = sanitizedLastSegment(appIconName(request))
  if (iconSeg) {
    const byIcon = pages.find((p) => sanitizedLastSegment(p.basePath) === iconSeg || sanitizedLastSegment(p.detailPath) === iconSeg)
    if (byIcon) return { width: byIcon.width, height: byIcon.height }
  }
  const w = posNum(request.coverWidth)
  const h = posNum(request.coverHeight)
  if (w && h) return { width: w, height: h }
  return { width: 900, height: 1200 }
}

function baseCard(
  record: Obj,
): Omit<BookCard, 'title' | 'author' | 'description' | 'pageCount' | 'chapterCount' | 'coverUrl' | 'coverWidth' | 'coverHeight'> {
  return {
    id: str(record.id),
    shelfId: str(record.shelfId),
    fileName: str(record.fileName),
    coverScale: typeof record.coverScale === 'number' ? record.coverScale : 1,
    manualLayout: record.manualLayout ?? null,
    manualColumnIndex: record.manualColumnIndex ?? null,
    manualRowIndex: record.manualRowIndex ?? null,
    manualXRatio: record.manualXRatio ?? null,
    section: str(record.section),
    category: str(record.category),
    favorite: record.favorite === true,
    importedAt: Number(record.importedAt) || 0,
    updatedAt: Number(record.updatedAt) || 0,
    order: Number(record.order) || 0,
    packageText: str(record.packageText),
    packageHead: str(record.packageHead),
    packageBytes: Number(record.packageBytes) || 0,
    packageExternal: record.packageExternal === true,
    pdfBacked: record.pdfBacked === true,
    customCoverDataUrl: str(record.customCoverDataUrl),
    customCoverWidth: record.customCoverWidth as number | undefined,
    customCoverHeight: record.customCoverHeight as number | undefined,
  }
}

export function buildBookCard(record: Obj): BookCard {
  const base = baseCard(record)
  const text = base.packageText
  const custom = base.customCoverDataUrl
  const headOrText = text || base.packageHead
  if (isLinkBookText(headOrText)) {
    const link = text ? readLinkStrict(text) : null
    if (link) {
      const title = str(link.title).trim() || str(record.title).trim() || UNTITLED_BOOK
      const author = str(link.author).trim() || str(record.author).trim()
      return {
        ...base,
        title,
        author,
        description: str(link.description).trim() || str(record.description).trim(),
        coverUrl: custom || str(link.coverUrl) || str(record.previewCover) || makePlaceholderCover(title, author),
        coverWidth: sizeOf(link.coverWidth, record.previewCoverWidth, 900),
        coverHeight: sizeOf(link.coverHeight, record.previewCoverHeight, 1200),
        pageCount: 1,
        chapterCount: 0,
      }
    }
  }
  const metaVersion = typeof record.metaVersion === 'number' ? record.metaVersion : 0
  if (!metaVersion && text && isVylPackageText(text)) {
    let pkg: Obj | null = null
    try {
      pkg = parseVylPackageText(text)
    } catch {
      pkg = null
    }
    if (pkg) {
      const request = isObj(pkg.request) ? pkg.request : {}
      const lookup = buildAssetLookup(pkg.files)
      const pages = resolvePages(lookup, request)
      const manifest = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
      const docSource = isObj(request.documentSource) ? request.documentSource : {}
      const cover = custom || bookCoverOf(lookup, request, pages)
      // Only the cover's object URL belongs to the card; release the rest now.
      releaseObjectUrls(lookup.objectUrls.filter((u) => u !== cover))
      const size = coverSizeOf(request, pages)
      return {
        ...base,
        title: requestText(request.title) || str(record.title).trim() || UNTITLED_BOOK,
        author: requestText(request.author) || str(record.author).trim(),
        description: requestText(request.description) || str(record.description).trim(),
        pageCount: Math.round(posNum(manifest.pageCount) || posNum(docSource.pageCount) || pages.length) || 1,
        chapterCount: flattenOutline(manifest.outlineTree).length,
        coverUrl: cover,
        coverWidth: custom ? sizeOf(record.customCoverWidth, size.width) : size.width,
        coverHeight: custom ? sizeOf(record.customCoverHeight, size.height) : size.height,
      }
    }
  }
  const title = str(record.title).trim() || base.fileName || UNTITLED_BOOK
  const author = str(record.author).trim()
  return {
    ...base,
    title,
    author,
    description: str(record.description).trim(),
    coverUrl: custom || str(record.previewCover) || makePlaceholderCover(title, author),
    pageCount: Math.max(1, Math.round(posNum(record.previewPageCount))),
    chapterCount: posNum(record.previewChapterCount),
    coverWidth: sizeOf(record.previewCoverWidth, record.customCoverWidth, 900),
    coverHeight: sizeOf(record.previewCoverHeight, record.customCoverHeight, 1200),
  }
}
