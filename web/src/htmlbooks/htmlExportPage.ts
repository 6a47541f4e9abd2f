// An HTML export page carries whole books in its export data; each entry with
// an importable package text becomes a record.
import { isImportablePackageText, isObj, type Obj } from '../bookfiles/packageText'
import { DEFAULT_CATEGORY, DEFAULT_SECTION, randomId } from '../library/bookRecord'
import { readFileBytes, reportImportProgress, sanitizeFileStem, type ImportFileContext } from '../importing/importRecord'

/** The export data of a page: the first JSON script element with id "qv-export-data". */
export function findExportData(html: string): string | null {
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    const attrs = m[1]
    if (/\sid\s*=\s*(["'])qv-export-data\1/i.test(attrs) && /\stype\s*=\s*(["'])application\/json\1/i.test(attrs)) return m[2]
  }
  return null
}

export async function importHtmlExportPage(ctx: ImportFileContext): Promise<Obj[]> {
  await reportImportProgress(ctx, '读取 HTML 源码包', 12)
  const data = findExportData(new TextDecoder('utf-8').decode(await readFileBytes(ctx.file)))
  if (data === null) throw new Error('不是可识别的 HTML 源码包。')
  const parsed: unknown = JSON.parse(data)
  const books = isObj(parsed) && Array.isArray(parsed.books) ? parsed.books : []
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
  const now = Date.now()
  const records: Obj[] = []
  books.forEach((b: unknown, k: number) => {
    if (!isObj(b) || !isImportablePackageText(text(b.packageText))) return
    records.push({
      id: randomId(),
      shelfId: ctx.shelfId,
      order: ctx.order + k,
      fileName: text(b.fileName) || ctx.file.name,
      packageText: text(b.packageText),
      coverScale: 1,
      manualLayout: null,
      manualColumnIndex: null,
      manualRowIndex: null,
      manualXRatio: null,
      title: text(b.title) || sanitizeFileStem(ctx.file.name),
      author: text(b.author),
      description: text(b.description),
      section: text(b.section) || DEFAULT_SECTION,
      category: text(b.category) || DEFAULT_CATEGORY,
      favorite: b.favorite === true,
      importedAt: typeof b.importedAt === 'number' ? b.importedAt : now,
      updatedAt: now,
    })
  })
  if (records.length === 0) throw new Error('HTML 源码包中没有可导入的书刊。')
  await reportImportProgress(ctx, '完成 HTML 导入', 100)
  return records
}
