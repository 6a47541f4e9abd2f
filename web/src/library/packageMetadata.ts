// Metadata snapshot of a package text: the descriptive fields and the preview
// cover that the shelf shows without parsing the whole text on every load.
import { COVER_DATA_LIMIT, SCAN_THRESHOLD, SCAN_WINDOW, UNTITLED_BOOK, isVylPackageText } from './bookRecord'

export interface PackageSnapshot {
  previewCover: string
  previewCoverWidth: number
  previewCoverHeight: number
  previewPageCount: number
  previewChapterCount: number
  title: string
  author: string
  description: string
}

type Obj = Record<string, unknown>
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v)
const finiteOr0 = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export function lastPathSegment(path: string): string {
  const parts = path.split(/[\\/]/)
  return parts[parts.length - 1] ?? ''
}

/** A request text field: a text, or an object's `value`, trimmed. */
export function requestText(v: unknown): string {
  if (typeof v === 'string') return v.trim()
  if (isObj(v) && typeof v.value === 'string') return v.value.trim()
  return ''
}

function appIconName(request: Obj): string {
  const icon = request.appIcon
  if (typeof icon === 'string') return icon
  if (isObj(icon) && typeof icon.fileName === 'string') return icon.fileName
  return ''
}

export function countOutlineNodes(nodes: unknown): number {
  if (!Array.isArray(nodes)) return 0
  let n = 0
  for (const node of nodes) {
    if (!isObj(node)) continue
    n += 1
    n += countOutlineNodes(Array.isArray(node.children) ? node.children : node.items)
  }
  return n
}

function firstNumber(...values: unknown[]): number {
  for (const v of values) if (typeof v === 'number' && Number.isFinite(v)) return v
  return 0
}

function coverPageSize(manifest: Obj, entry: Obj | undefined): { width: number; height: number } {
  const name = entry && typeof entry.fileName === 'string' ? lastPathSegment(entry.fileName) : ''
  const page =
    name && Array.isArray(manifest.pages)
      ? manifest.pages.find(
          (p): p is Obj =>
            isObj(p) && [p.basePath, p.detailPath].some((path) => typeof path === 'string' && lastPathSegment(path) === name),
        )
      : undefined
  if (!page) return { width: 0, height: 0 }
  // The same order as the book card's page sizes.
  return {
    width: firstNumber(page.detailWidth, page.baseWidth, page.width),
    height: firstNumber(page.detailHeight, page.baseHeight, page.height),
  }
}

function snapshotOfPackage(pkg: Obj): PackageSnapshot {
  const request = isObj(pkg.request) ? pkg.request : {}
  const files = Array.isArray(pkg.files) ? pkg.files : []
  const candidates = files.filter((f): f is Obj => isObj(f) && typeof f.data === 'string' && f.data !== '')
  const kindOf = (f: Obj) => (typeof f.kind === 'string' && f.kind ? f.kind : 'asset')
  const mimeOf = (f: Obj) => (typeof f.mimeType === 'string' && f.mimeType ? f.mimeType : 'application/octet-stream')
  const wanted = lastPathSegment(appIconName(request))
  const entry =
    (wanted ? candidates.find((f) => typeof f.fileName === 'string' && lastPathSegment(f.fileName) === wanted) : undefined) ??
    candidates.find((f) => kindOf(f) === 'cover') ??
    candidates.find((f) => kindOf(f) === 'page') ??
    candidates.find((f) => mimeOf(f).startsWith('image/'))
  let previewCover = ''
  if (entry) {
    const data = entry.data as string
    if (data.length <= COVER_DATA_LIMIT) {
      if (data.startsWith('data:')) previewCover = data
      else {
        const mime = typeof entry.mimeType === 'string' && entry.mimeType ? entry.mimeType : 'image/png'
        previewCover = `data:${mime};base64,${data}`
      }
    }
  }
  const manifest = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
  const docSource = isObj(request.documentSource) ? request.documentSource : {}
  const pageFiles = files.filter((f) => isObj(f) && f.kind === 'page').length
  const manifestPages = Array.isArray(manifest.pages) ? manifest.pages.length : 0
  const imageCount = pageFiles || manifestPages || finiteOr0(docSource.pageCount) || finiteOr0(manifest.pageCount)
  // A PDF book keeps only its cover as an image: its count is the document's own.
  const pdfBook = request.sourceType === 'pdf' || isObj(request.pdfSource)
  const previewPageCount = pdfBook ? Math.max(imageCount, finiteOr0(manifest.pageCount)) : imageCount
  // A PDF book names its cropped cover's size only in its manifest entry for the cover picture.
  const coverPage = coverPageSize(manifest, entry)
  return {
    previewCover,
    previewCoverWidth: firstNumber(request.coverWidth, request.width) || coverPage.width,
    previewCoverHeight: firstNumber(request.coverHeight, request.height) || coverPage.height,
    previewPageCount,
    previewChapterCount: countOutlineNodes(manifest.outlineTree),
    title: requestText(request.title),
    author: requestText(request.author),
    description: requestText(request.description),
  }
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

function scanQuoted(window: string, key: string): string {
  const m = new RegExp(`"${key}"\\s*:\\s*"((?:[^"\\\\]|\\\\.)*)"`).exec(window)
  return m ? m[1].replace(/\\"/g, '"').trim() : ''
}

function scanNumber(window: string, key: string): number {
  const m = new RegExp(`"${key}"\\s*:\\s*(-?\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?)`).exec(window)
  return m ? Number(m[1]) : 0
}

const DATA_TAIL = '[^{}]*?"data"\\s*:\\s*"([A-Za-z0-9+/=_-]{64,})'

/** Cheap snapshot of a huge package text by patterns, without parsing it. */
export function scanPackageMetadata(text: string): PackageSnapshot | null {
  if (!isVylPackageText(text)) return null
  const window = text.slice(0, SCAN_WINDOW)
  const appIcon = scanQuoted(window, 'appIcon')
  const patterns: RegExp[] = []
  const seg = lastPathSegment(appIcon)
  if (seg) patterns.push(new RegExp(`[\\\\/"]${escapeRegExp(seg)}"${DATA_TAIL}`))
  patterns.push(new RegExp(`"kind"\\s*:\\s*"cover"${DATA_TAIL}`))
  patterns.push(new RegExp(`"mimeType"\\s*:\\s*"image/[^"]*"${DATA_TAIL}`))
  patterns.push(new RegExp(`"kind"\\s*:\\s*"page"${DATA_TAIL}`))
  let previewCover = ''
  for (const re of patterns) {
    const m = re.exec(text)
    if (m && m[1].length <= COVER_DATA_LIMIT) {
      const mime = m[1].startsWith('/9j/') ? 'image/jpeg' : 'image/png'
      previewCover = `data:${mime};base64,${m[1]}`
      break
    }
  }
  const w = scanNumber(window, 'coverWidth') || scanNumber(window, 'width')
  const h = scanNumber(window, 'coverHeight') || scanNumber(window, 'height')
  return {
    previewCover,
    previewCoverWidth: w,
    previewCoverHeight: h,
    previewPageCount: scanNumber(window, 'pageCount'),
    previewChapterCount: 0,
    title: scanQuoted(window, 'title'),
    author: scanQuoted(window, 'author'),
    description: scanQuoted(window, 'description'),
  }
}

/**
 * The page count a stored PDF book should show when its snapshot took the count of
 * its page images (only the cover): the document's count declared in the stored
 * head of its package, or null when the record is right already.
 */
export function pdfPageCountUpgrade(record: {
  pdfBacked: boolean
  metaVersion: number
  previewPageCount: number
  packageHead: string
}): number | null {
  if (!record.pdfBacked || !record.metaVersion) return null
  const declared = Math.round(scanNumber(record.packageHead, 'pageCount'))
  return declared > record.previewPageCount ? declared : null
}

export function extractPackageMetadata(text: string): PackageSnapshot | null {
  if (!text) return null
  if (text.length > SCAN_THRESHOLD) return scanPackageMetadata(text)
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return null
  }
  if (!isObj(parsed)) return null
  if (parsed.magic === 'qv-link-book' || parsed.magic === 'qv-bookshelf-link') {
    const url = typeof parsed.url === 'string' ? parsed.url.trim() : ''
    if (!url) return null
    return {
      previewCover: typeof parsed.coverUrl === 'string' ? parsed.coverUrl : '',
      previewCoverWidth: finiteOr0(parsed.coverWidth),
      previewCoverHeight: finiteOr0(parsed.coverHeight),
      previewPageCount: 1,
      previewChapterCount: 0,
      title: requestText(parsed.title),
      author: requestText(parsed.author),
      description: requestText(parsed.description),
    }
  }
  if (parsed.magic === 'qv-3dbook-vyl') return snapshotOfPackage(parsed)
  return null
}

const REPLACEABLE_TITLE_ENDINGS = ['.vyl', '.vylx', '.epub', '.mobi', '.azw3', '.fb2', '.cbz', '.pdf', '.docx', '.pptx', '.html', '.zip']

export function fileStemOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.')
  return dot > 0 ? fileName.slice(0, dot) : fileName
}

function titleIsReplaceable(title: string, fileName: string): boolean {
  const t = title.trim()
  if (!t || t === UNTITLED_BOOK) return true
  if (fileName && t === fileStemOf(fileName.trim())) return true
  const lower = t.toLowerCase()
  return REPLACEABLE_TITLE_ENDINGS.some((e) => lower.endsWith(e))
}

export type MergedMetadata = Pick<
  PackageSnapshot,
  'title' | 'author' | 'description' | 'previewCover' | 'previewPageCount' | 'previewChapterCount'
> & { previewCoverWidth?: number; previewCoverHeight?: number }

export function mergePackageMetadata(record: Record<string, unknown>, snapshot: PackageSnapshot | null): MergedMetadata {
  const str = (v: unknown) => (typeof v === 'string' ? v : '')
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
  const own: MergedMetadata = {
    title: str(record.title),
    author: str(record.author),
    description: str(record.description),
    previewCover: str(record.previewCover),
    previewCoverWidth: record.previewCoverWidth as number | undefined,
    previewCoverHeight: record.previewCoverHeight as number | undefined,
    previewPageCount: num(record.previewPageCount),
    previewChapterCount: num(record.previewChapterCount),
  }
  if (!snapshot) return own
  let title = titleIsReplaceable(own.title, str(record.fileName)) && snapshot.title ? snapshot.title : own.title
  if (!title.trim()) title = UNTITLED_BOOK
  return {
    title,
    author: own.author.trim() ? own.author : snapshot.author,
    description: own.description.trim() ? own.description : snapshot.description,
    previewCover: snapshot.previewCover || own.previewCover,
    previewCoverWidth: snapshot.previewCoverWidth || own.previewCoverWidth,
    previewCoverHeight: snapshot.previewCoverHeight || own.previewCoverHeight,
    previewPageCount: snapshot.previewPageCount || own.previewPageCount,
    previewChapterCount: snapshot.previewChapterCount || own.previewChapterCount,
  }
}
