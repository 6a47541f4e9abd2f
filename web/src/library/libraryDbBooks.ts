// The books store: records, their package texts, field updates, custom covers.
import { normalizeBookRecord, type BookRecord } from './bookRecord'
import { toStorableCover } from './coverCompression'
import { requestToPromise, walkCursor, withLibraryStores } from './libraryDbConnection'
import { applyPackageAction, prepareBooksForStore } from './libraryDbPrepare'

export async function loadBookRecords(): Promise<BookRecord[]> {
  return withLibraryStores(['books'], 'readonly', async ({ books }) => {
    const out: BookRecord[] = []
    await walkCursor(books.openCursor(), (c) => {
      out.push(normalizeBookRecord(c.value))
    })
    return out
  })
}

export async function loadPackageText(id: string): Promise<string> {
  return withLibraryStores(['books', 'book_packages'], 'readonly', async ({ books, book_packages }) => {
    const rec = (await requestToPromise(books.get(id))) as Record<string, unknown> | undefined
    if (rec && typeof rec.packageText === 'string' && rec.packageText && rec.packageExternal !== true) return rec.packageText
    const pkg = (await requestToPromise(book_packages.get(id))) as { packageText?: unknown } | undefined
    if (pkg && typeof pkg.packageText === 'string' && pkg.packageText) return pkg.packageText
    return rec && typeof rec.packageText === 'string' ? rec.packageText : ''
  })
}

export async function putBookRecords(records: Record<string, unknown>[]): Promise<void> {
  if (records.length === 0) return
  const prepared = await prepareBooksForStore(records)
  await withLibraryStores(['books', 'book_packages'], 'readwrite', ({ books, book_packages }) => {
    for (const p of prepared) {
      books.put(p.record)
      applyPackageAction(book_packages, p.action)
    }
  })
}

export const UPDATABLE_BOOK_FIELDS = [
  'shelfId',
  'order',
  'coverScale',
  'updatedAt',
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
] as const

export async function updateStoredBookFields(entries: { id: string; fields: Record<string, unknown> }[]): Promise<void> {
  if (entries.length === 0) return
  await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
    for (const entry of entries) {
      const stored = (await requestToPromise(books.get(entry.id))) as Record<string, unknown> | undefined
      if (!stored) continue
      for (const key of UPDATABLE_BOOK_FIELDS) {
        if (entry.fields[key] !== undefined) stored[key] = entry.fields[key]
      }
      books.put(stored)
    }
  })
}

export async function setBookCustomCover(
  id: string,
  cover: { customCoverDataUrl?: string; customCoverWidth?: number; customCoverHeight?: number },
): Promise<void> {
  const given = typeof cover.customCoverDataUrl === 'string' ? cover.customCoverDataUrl : ''
  const storable = given ? (await toStorableCover(given)) || given : ''
  await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
    const stored = (await requestToPromise(books.get(id))) as Record<string, unknown> | undefined
    if (!stored) return
    stored.customCoverDataUrl = storable
    stored.customCoverWidth = cover.customCoverWidth
    stored.customCoverHeight = cover.customCoverHeight
    stored.updatedAt = Date.now()
    books.put(stored)
  })
}

export async function replacePackageText(id: string, text: string, fields: Record<string, unknown> = {}): Promise<void> {
  const current = await withLibraryStores(
    ['books'],
    'readonly',
    async ({ books }) => (await requestToPromise(books.get(id))) as Record<string, unknown> | undefined,
  )
  if (!current) return
  const [prepared] = await prepareBooksForStore([{ ...current, ...fields, id, packageText: text }])
  // The write re-checks that the book still exists in the same transaction, so a
  // book deleted while the text was being prepared is not brought back.
  await withLibraryStores(['books', 'book_packages'], 'readwrite', async ({ books, book_packages }) => {
    const still = await requestToPromise(books.get(id))
    if (!still) return
    books.put(prepared.record)
    applyPackageAction(book_packages, prepared.action)
  })
}

export async function deleteBookRecord(id: string): Promise<void> {
  await withLibraryStores(['books', 'book_packages'], 'readwrite', ({ books, book_packages }) => {
    books.delete(id)
    book_packages.delete(id)
  })
}
