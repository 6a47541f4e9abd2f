import { describe, expect, it, vi } from 'vitest'
import { createLibraryState } from './libraryState'

const stored = vi.hoisted(() => ({
  books: [] as Record<string, unknown>[],
  shelves: [{ id: 's1', name: 'S', themeId: 't' }],
  updates: [] as unknown[],
}))
vi.mock('./libraryDb', () => ({
  loadBookRecords: async () => stored.books.map((b) => ({ ...b })),
  loadShelves: async () => stored.shelves,
  updateStoredBookFields: async (e: unknown) => {
    stored.updates.push(e)
  },
}))
vi.mock('../bookfiles/bookCard', () => ({ buildBookCard: (r: Record<string, unknown>) => ({ ...r, coverUrl: '' }) }))

describe('library state', () => {
  it('sorts by order then title, hands the shelves over before the books arrive, and patches in memory', async () => {
    stored.books = [
      { id: 'c', shelfId: 's1', title: 'B', order: 2 },
      { id: 'a', shelfId: 's1', title: 'Z', order: 1 },
      { id: 'b', shelfId: 's1', title: 'A', order: 1 },
    ]
    const seen: number[] = []
    const lib = createLibraryState({
      shelvesLoaded: () => {
        seen.push(lib.records.value.length)
      },
    })
    await lib.reload()
    expect(seen).toEqual([0])
    expect(lib.records.value.map((r) => r.id)).toEqual(['b', 'a', 'c'])
    lib.patchBooks(new Map([['a', { order: 9 }]]))
    expect(lib.findBook('a')?.order).toBe(9)
    expect(lib.records.value.find((r) => r.id === 'a')?.order).toBe(9)
  })

  it('stores changed fields after the current task', async () => {
    const lib = createLibraryState({ shelvesLoaded: () => {} })
    lib.storeBookFieldsLater([{ id: 'a', fields: { order: 1 } }])
    lib.storeBookFieldsLater([])
    expect(stored.updates).toEqual([])
    await new Promise((r) => setTimeout(r, 0))
    expect(stored.updates).toEqual([[{ id: 'a', fields: { order: 1 } }]])
  })
})
