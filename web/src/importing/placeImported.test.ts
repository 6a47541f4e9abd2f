// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'

const stored: Record<string, unknown>[][] = []
vi.mock('../library/libraryDb', () => ({
  putBookRecords: async (records: Record<string, unknown>[]) => {
    stored.push(records.map((r) => ({ ...r })))
  },
}))
const { createImportEntry } = await import('./importFiles')

describe('placing imported records', () => {
  it('keeps a re-found record where it is and places only the new ones after the shelf', async () => {
    const library = [
      { id: 'a', shelfId: 's', title: 'A', order: 1 },
      { id: 'link-1', shelfId: 's', title: 'Link', order: 2 },
      { id: 'c', shelfId: 's', title: 'C', order: 3 },
    ]
    const entry = createImportEntry({
      books: () => library,
      activeShelfId: () => 's',
      readerOnly: () => false,
      setImporting: () => {},
      setProgress: () => {},
      setNotice: () => {},
      setError: () => {},
      reloadLibrary: async () => {},
      askAccessCode: () => {},
    })
    await entry.placeImportedBooks([
      { id: 'link-1', shelfId: 's', title: 'Link again', order: 2 },
      { id: 'new-1', shelfId: 's', title: 'New', order: 4 },
    ])
    const orders = Object.fromEntries(stored[0].map((r) => [r.id, r.order]))
    expect(orders['link-1']).toBe(2)
    // One new book after the three already there: the re-found one is not counted twice.
    expect(orders['new-1']).toBe(4)
  })
})
