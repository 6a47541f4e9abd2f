// Importing one share file into a new book record.
import { reportImportProgress, readFileBytes, type ImportFileContext } from '../importing/importRecord'
import { DEFAULT_CATEGORY, DEFAULT_SECTION, UNTITLED_BOOK, randomId } from '../library/bookRecord'
import { PERSISTED_BOOK_FIELDS } from '../library/libraryDb'
import { buildBookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { isImportablePackageText, normalizePackageBase64, validateVylPackage } from '../bookfiles/packageText'
import { isVylPackageText } from '../library/bookRecord'
import { readShareFile, readShareFileHeader } from './shareFile'

const INVALID_BOOK = 'VYLX 文件中的书刊数据无效或已损坏。'
const UNSAFE_NAME_CHARS = /[<>:"/\\|?*\u0000-\u001f]/g

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')

function titleFromFileName(name: string): string {
  const stem = name.replace(/\.[^.]*$/, '')
  return stem.replace(UNSAFE_NAME_CHARS, '_').trim() || UNTITLED_BOOK
}

export async function importShareFile(ctx: ImportFileContext) {
  await reportImportProgress(ctx, '读取 VYLX 文件', 12)
  const bytes = await readFileBytes(ctx.file)
  // A file exported without a code opens with the empty code even when the
  // batch was given one for its other files.
  let code = text(ctx.vylxAccessCode)
  try {
    if (readShareFileHeader(bytes).header.accessCodeRequired === false) code = ''
  } catch {
    /* readShareFile reports the header fault */
  }
  const payload = await readShareFile(bytes, code)
  const book = payload.book
  if (!book || typeof book !== 'object' || Array.isArray(book)) throw new Error(INVALID_BOOK)
  let packageText = text(book.packageText)
  if (!isImportablePackageText(packageText)) {
    let message = INVALID_BOOK
    if (packageText) {
      try {
        validateVylPackage(packageText)
      } catch (e) {
        if (e instanceof Error && e.message) message = e.message
      }
    }
    throw new Error(message)
  }
  if (isVylPackageText(packageText)) {
    try {
      packageText = normalizePackageBase64(packageText)
    } catch {
      /* a link text stays as it is */
    }
  }
  await reportImportProgress(ctx, '整理 VYLX 数据', 72)
  // Only the known record fields are taken from the file: it is outside input.
  const record: Record<string, unknown> = {}
  for (const key of PERSISTED_BOOK_FIELDS) {
    if (Object.prototype.hasOwnProperty.call(book, key)) record[key] = book[key]
  }
  const now = Date.now()
  record.id = randomId()
  record.shelfId = ctx.shelfId
  record.order = ctx.order
  record.fileName = text(book.fileName) || ctx.file.name
  record.packageText = packageText
  delete record.packageHead
  delete record.packageBytes
  delete record.packageExternal
  delete record.pdfBacked
  record.coverScale = finite(book.coverScale) ? book.coverScale : 1
  record.manualLayout = book.manualLayout === 'single' || book.manualLayout === 'double' ? book.manualLayout : null
  record.manualColumnIndex = finite(book.manualColumnIndex) ? Math.max(0, Math.round(book.manualColumnIndex)) : null
  record.manualRowIndex = finite(book.manualRowIndex) ? Math.max(0, Math.round(book.manualRowIndex)) : null
  record.manualXRatio = finite(book.manualXRatio) ? Math.min(1, Math.max(0, book.manualXRatio)) : null
  record.title = text(book.title) || titleFromFileName(ctx.file.name)
  record.author = text(book.author)
  record.description = text(book.description)
  record.section = text(book.section) || DEFAULT_SECTION
  record.category = text(book.category) || DEFAULT_CATEGORY
  record.favorite = book.favorite === true
  record.importedAt = finite(book.importedAt) && book.importedAt > 0 ? book.importedAt : now
  record.updatedAt = now
  const cover = typeof book.customCoverDataUrl === 'string' ? book.customCoverDataUrl : ''
  if (cover.startsWith('data:image/')) {
    record.customCoverDataUrl = cover
    record.customCoverWidth = finite(book.customCoverWidth) ? book.customCoverWidth : undefined
    record.customCoverHeight = finite(book.customCoverHeight) ? book.customCoverHeight : undefined
  } else {
    record.customCoverDataUrl = ''
    delete record.customCoverWidth
    delete record.customCoverHeight
  }
  const card = buildBookCard(record)
  record.title = card.title
  record.author = card.author
  record.description = card.description
  releaseObjectUrls([card.coverUrl])
  await reportImportProgress(ctx, '完成 VYLX 导入', 100)
  return record
}
