// The shelves store; the default shelf is always there and never deleted.
import { DEFAULT_SHELF_ID, defaultShelf, normalizeBookRecord, normalizeShelfRecord, type ShelfRecord } from './bookRecord'
import { walkCursor, withLibraryStores } from './libraryDbConnection'

export function sortShelves(shelves: ShelfRecord[]): ShelfRecord[] {
  return [...shelves].sort((a, b) => a.order - b.order || a.createdAt - b.createdAt)
}

export async function loadShelves(): Promise<ShelfRecord[]> {
  const shelves = await withLibraryStores(['shelves'], 'readonly', async ({ shelves }) => {
    const out: ShelfRecord[] = []
    await walkCursor(shelves.openCursor(), (c) => {
      out.push(normalizeShelfRecord(c.value))
    })
    return out
  })
  if (!shelves.some((s) => s.id === DEFAULT_SHELF_ID)) shelves.push(defaultShelf())
  return sortShelves(shelves)
}

export async function putShelf(shelf: Record<string, unknown>): Promise<void> {
  await putShelves([shelf])
}

export async function putShelves(shelves: Record<string, unknown>[]): Promise<void> {
  await withLibraryStores(['shelves'], 'readwrite', ({ shelves: store }) => {
    for (const s of shelves) store.put(normalizeShelfRecord(s))
  })
}

export async function deleteShelf(id: string): Promise<void> {
  if (id === DEFAULT_SHELF_ID) return
  await withLibraryStores(['books', 'shelves'], 'readwrite', async ({ books, shelves }) => {
    const now = Date.now()
    await walkCursor(books.openCursor(), (cursor) => {
      const value = cursor.value as Record<string, unknown>
      if (value.shelfId === id) cursor.update(normalizeBookRecord({ ...value, shelfId: DEFAULT_SHELF_ID, updatedAt: now }))
    })
    shelves.delete(id)
  })
}
