// Importing EPUB, MOBI, AZW3, FB2 and CBZ books: the file stays whole; foliate-js
// reads title, author, description, contents and cover for the shelf.
import { buildBookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { bytesToBase64 } from '../bookfiles/base64'
import { mimeTypeForName } from '../importing/importHelpers'
import { newImportRecord, readFileBytes, reportImportProgress, sanitizeFileStem, type ImportFileContext } from '../importing/importRecord'
import { failureText } from './txtImport'
import { ownTitle } from '../epubreader/bookMetadata'
import { BookRefusedError } from '../shared/archiveBudget'
import { openCheckedBook } from './openCheckedBook'

export const EBOOK_FORMATS = ['epub', 'mobi', 'azw3', 'fb2', 'cbz'] as const
// The whole file lives in the package text as base64 (4/3 larger) and is copied
// while the record is stored, so the same bound as Office documents applies.
export const EBOOK_LIMIT = 128 * 1024 * 1024

export interface EbookMetadata {
  title: string
  author: string
  description: string
  toc: unknown[]
  sectionCount: number
  coverBase64: string
  coverMimeType: string
}

const isPlainObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)

/** Foliate-js gives a text, a language map or a contributor record; the shelf wants a text. */
export function personText(v: unknown): string {
  if (typeof v === 'string') return v.trim()
  if (Array.isArray(v)) return v.map(personText).filter(Boolean).join(', ')
  if (isPlainObject(v)) {
    for (const key of ['name', 'label', 'value']) {
      const inner = v[key]
      if (inner !== undefined && inner !== null) {
        const t = personText(inner)
        if (t) return t
      }
    }
    // A language map ({ "zh": "…" }) gives its first text.
    const first = Object.values(v).find((x) => typeof x === 'string')
    return typeof first === 'string' ? first.trim() : ''
  }
  return ''
}

/** The contents as plain data: functions, elements and cycles left behind. */
export function plainToc(toc: unknown): unknown[] {
  if (!Array.isArray(toc)) return []
  const copy = (v: unknown, depth: number): unknown => {
    if (depth > 32) return null
    if (v === null || ['string', 'number', 'boolean'].includes(typeof v)) return v
    if (Array.isArray(v)) return v.map((x) => copy(x, depth + 1)).filter((x) => x !== undefined)
    if (isPlainObject(v)) {
      const out: Record<string, unknown> = {}
      for (const [k, x] of Object.entries(v)) {
        const c = copy(x, depth + 1)
        if (c !== undefined) out[k] = c
      }
      return out
    }
    return undefined
  }
  return toc.map((x) => copy(x, 0)).filter((x) => x !== undefined)
}

export const COVER_EXTENSION: Record<string, string> = {
  'image/png': 'png',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/svg+xml': 'svg',
}

interface FoliateBook {
  metadata?: unknown
  toc?: unknown
  sections?: unknown
  getCover?: () => Promise<unknown>
  destroy?: () => void
}

export async function openFoliateBook(file: File): Promise<FoliateBook> {
  return openCheckedBook(file)
}

export async function readEbookMetadata(file: File, fallbackTitle: string): Promise<EbookMetadata> {
  let book: FoliateBook | null = null
  try {
    book = await openFoliateBook(file)
    const meta = isPlainObject(book.metadata) ? book.metadata : {}
    let coverBase64 = ''
    let coverMimeType = ''
    const cover = await book.getCover?.()
    if (cover instanceof Blob) {
      coverBase64 = bytesToBase64(new Uint8Array(await cover.arrayBuffer()))
      coverMimeType = cover.type || 'image/jpeg'
    }
    return {
      title: ownTitle(personText(meta.title), file.name) || fallbackTitle,
      author: personText(meta.author),
      description: personText(meta.description),
      toc: plainToc(book.toc),
      sectionCount: Array.isArray(book.sections) ? book.sections.length : 0,
      coverBase64,
      coverMimeType,
    }
  } catch (e) {
    // A book over its budget or with entity declarations is refused, not imported for a later retry.
    if (e instanceof BookRefusedError) throw e
    console.warn('电子书元数据解析失败，将在首次打开时重试。')
    return { title: fallbackTitle, author: '', description: '', toc: [], sectionCount: 0, coverBase64: '', coverMimeType: '' }
  } finally {
    try {
      book?.destroy?.()
    } catch {
      /* already gone */
    }
  }
}

export function buildEbookPackageText(fileName: string, format: string, mimeType: string, data: string, meta: EbookMetadata): string {
  const coverName = meta.coverBase64 ? `__qv_epub_cover.${COVER_EXTENSION[meta.coverMimeType] ?? 'jpg'}` : ''
  const files: Record<string, string>[] = [{ kind: 'epub', fileName, mimeType, data }]
  if (coverName) files.push({ kind: 'cover', fileName: coverName, mimeType: meta.coverMimeType, data: meta.coverBase64 })
  return JSON.stringify({
    magic: 'qv-3dbook-vyl',
    version: 1,
    savedAt: Date.now(),
    request: {
      title: meta.title,
      author: meta.author,
      description: meta.description || `导入的 ${format.toUpperCase()} 电子书`,
      appIcon: coverName,
      sourceType: 'epub',
      epubSource: { assetPath: fileName, format },
      pdfSource: null,
      toc: meta.toc,
      pdfImageManifest: { pageCount: meta.sectionCount, outlineTree: [], pages: [] },
    },
    files,
  })
}

export async function importEbook(ctx: ImportFileContext) {
  const displayName = ctx.file.name || '未命名电子书'
  const dot = displayName.lastIndexOf('.')
  const format = dot >= 0 ? displayName.slice(dot + 1).toLowerCase() : ''
  if (!(EBOOK_FORMATS as readonly string[]).includes(format)) throw new Error(`电子书“${displayName}”格式不受支持。`)
  if (ctx.file.size > EBOOK_LIMIT) throw new Error('电子书超过 128 MB，无法安全导入。')
  try {
    await reportImportProgress(ctx, '读取电子书文件', 12)
    const bytes = await readFileBytes(ctx.file)
    const mimeType = ctx.file.type || mimeTypeForName(displayName)
    const file = new File([bytes as BlobPart], displayName, { type: mimeType })
    await reportImportProgress(ctx, '提取封面和书目信息', 42)
    const stem = sanitizeFileStem(ctx.file.name)
    const meta = await readEbookMetadata(file, stem)
    await reportImportProgress(ctx, '保存电子书资源', 72)
    const text = buildEbookPackageText(displayName, format, mimeType, bytesToBase64(bytes), meta)
    const record = newImportRecord(ctx, text)
    const card = buildBookCard(record)
    record.title = card.title || meta.title
    record.author = card.author || meta.author
    record.description = card.description || meta.description || `导入的 ${format.toUpperCase()} 电子书`
    releaseObjectUrls([card.coverUrl])
    await reportImportProgress(ctx, '完成电子书导入', 100)
    return record
  } catch (e) {
    throw new Error(`电子书“${displayName}”导入失败：${failureText(e)}`)
  }
}
