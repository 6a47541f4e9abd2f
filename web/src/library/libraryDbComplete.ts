// Complete records for readers, exports and the share file: the persisted
// fields with the package text loaded back when it was kept apart.
import type { BookRecord } from './bookRecord'
import { loadPackageText } from './libraryDbBooks'

export const INCOMPLETE_BOOK_MESSAGE = '这本书的保存数据不完整（缺少书刊包），请从书架删除后重新导入原文件。'

export const PERSISTED_BOOK_FIELDS = [
  'id',
  'shelfId',
  'fileName',
  'packageText',
  'packageHead',
  'packageBytes',
  'packageExternal',
  'pdfBacked',
  'coverScale',
  'manualLayout',
  'manualColumnIndex',
  'manualRowIndex',
  'manualXRatio',
  'title',
  'author',
  'description',
  'section',
  'category',
  'favorite',
  'importedAt',
  'updatedAt',
  'customCoverDataUrl',
  'customCoverWidth',
  'customCoverHeight',
  'order',
] as const

export type CompleteBook = Pick<BookRecord, (typeof PERSISTED_BOOK_FIELDS)[number]>

export async function loadCompleteBook(input: object): Promise<CompleteBook> {
  const record = input as Record<string, unknown>
  const copy: Record<string, unknown> = {}
  for (const key of PERSISTED_BOOK_FIELDS) copy[key] = record[key]
  const text = typeof copy.packageText === 'string' ? copy.packageText : ''
  if (text && copy.packageExternal !== true) return copy as unknown as CompleteBook
  const loaded = typeof copy.id === 'string' ? await loadPackageText(copy.id) : ''
  if (!loaded) throw new Error(INCOMPLETE_BOOK_MESSAGE)
  copy.packageText = loaded
  copy.packageExternal = false
  return copy as unknown as CompleteBook
}
