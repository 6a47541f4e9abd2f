import { describe, expect, it } from 'vitest'
import {
  buildHorizontalPages,
  countHorizontalPages,
  deleteHorizontalPage,
  normalizePageAssignments,
  pageCapacity,
  placeBooks,
  placeNewBooks,
  relayoutHorizontalPages,
  rowCapacity,
  visibleRows,
  type PlacedBook,
} from './pagedLayout'

const book = (i: number, extra: Partial<PlacedBook> = {}): PlacedBook => ({
  id: `b${i}`,
  order: i,
  title: `Book ${i}`,
  manualLayout: null,
  manualColumnIndex: null,
  manualRowIndex: null,
  manualXRatio: null,
  updatedAt: 0,
  ...extra,
})
const books = (n: number) => Array.from({ length: n }, (_, i) => book(i))
const ids = (pages: { sections: { books: { id: string }[] }[] }[]) => pages.map((p) => p.sections[0].books.map((b) => b.id))

describe('capacity', () => {
  it.each([
    ['double', undefined, undefined, 5, 4, 5, 40],
    ['single', undefined, undefined, 5, 8, 5, 40],
    ['double', 6, 3, 5, 6, 3, 36],
    ['single', 0, 0, 0, 8, 5, 40],
  ] as const)('%s stored %s/%s rows %s', (layout, storedCap, storedRows, rows, cap, vis, total) => {
    expect(rowCapacity(layout, storedCap)).toBe(cap)
    expect(visibleRows(storedRows, rows)).toBe(vis)
    expect(pageCapacity(layout, cap, vis)).toBe(total)
  })
})

describe('normalizePageAssignments', () => {
  it('keeps stored pages and fills the lowest page with room', () => {
    const { assignments, counts } = normalizePageAssignments(books(5), { b0: 1, b1: 1.4, b2: -3 }, 2)
    expect(assignments).toEqual({ b0: 1, b1: 1, b2: 0, b3: 0, b4: 2 })
    expect(counts).toEqual([2, 2, 1])
  })
  it('counts pages from books and the highest page', () => {
    expect(countHorizontalPages([], {}, 8)).toBe(1)
    expect(countHorizontalPages(books(9), {}, 8)).toBe(2)
    expect(countHorizontalPages(books(1), { b0: 4 }, 8)).toBe(5)
  })
})

describe('buildHorizontalPages', () => {
  it('splits 10 books at capacity 8 into 8 and 2', () => {
    const pages = buildHorizontalPages(books(10), undefined, 0, 8, 4)
    expect(pages.map((p) => p.bookCount)).toEqual([8, 2])
    expect(pages[1].id).toBe('horizontal-page-1')
    expect(pages[1].sections[0].id).toBe('horizontal-page-section-1')
    expect(pages[1].sections[0].books.map((b) => b.order)).toEqual([8, 9])
  })
  it('adds extra empty pages and answers one page for an empty shelf', () => {
    expect(buildHorizontalPages(books(10), undefined, 1, 8, 4).map((p) => p.bookCount)).toEqual([8, 2, 0])
    expect(buildHorizontalPages([], undefined, 0, 8, 4).map((p) => p.bookCount)).toEqual([0])
  })
  it('adding an extra page then deleting the last page leaves two pages and no extra', () => {
    const pages = buildHorizontalPages(books(10), undefined, 1, 8, 4)
    const res = deleteHorizontalPage(
      ids(pages),
      2,
      books(10).map((b) => b.id),
      8,
    )!
    expect(res.pages.map((p) => p.length)).toEqual([8, 2])
    expect(res.extraPages).toBe(0)
  })
})

describe('relayoutHorizontalPages', () => {
  it('moves a dropped book to its slot and shifts the rest to free slots', () => {
    const res = relayoutHorizontalPages({
      books: books(4),
      placements: [{ bookId: 'b3', columnIndex: 0, rowIndex: 0, xRatio: 0, slotIndex: 0 }],
      requestedPageCount: 1,
      extraPages: 0,
      anchorId: 'b3',
      capacity: 4,
      rowCapacity: 2,
    })
    expect(res.orders).toEqual({ b3: 0, b0: 1, b1: 2, b2: 3 })
  })
  it('a full permutation with an anchor writes unique slots', () => {
    const placements = ['b2', 'b0', 'b1', 'b3'].map((id, i) => ({ bookId: id, columnIndex: 0, rowIndex: 0, xRatio: i / 4, slotIndex: i }))
    const res = relayoutHorizontalPages({
      books: books(4),
      placements,
      requestedPageCount: 1,
      extraPages: 0,
      anchorId: 'b2',
      capacity: 4,
      rowCapacity: 2,
    })
    expect(res.orders).toEqual({ b2: 0, b0: 1, b1: 2, b3: 3 })
  })
  it('overflowing a page pushes to the next one and keeps requested extra pages', () => {
    const res = relayoutHorizontalPages({
      books: books(3),
      placements: [{ bookId: 'b0', columnIndex: 2, rowIndex: 0, xRatio: 0 }],
      requestedPageCount: 3,
      extraPages: 1,
      anchorId: 'b0',
      capacity: 2,
      rowCapacity: 1,
    })
    expect(res.assignments).toEqual({ b0: 2, b1: 0, b2: 1 })
    expect(res.pageCount).toBe(3)
    expect(res.extraPageCount).toBe(0)
  })
})

describe('deleteHorizontalPage', () => {
  it('deleting the first page moves its books to the start of the next and overflows onward', () => {
    const res = deleteHorizontalPage([['a', 'b'], ['c', 'd', 'e'], ['f']], 0, ['a', 'b', 'c', 'd', 'e', 'f'], 3)!
    expect(res.pages).toEqual([
      ['a', 'b', 'c'],
      ['d', 'e', 'f'],
    ])
    expect(res.orders).toMatchObject({ a: 0, c: 2, d: 3, f: 5 })
  })
  it('a middle page merges into the page before; stray books go last; one page is kept', () => {
    const res = deleteHorizontalPage([['a'], ['b'], ['c']], 1, ['a', 'b', 'c', 'z'], 4)!
    expect(res.pages).toEqual([
      ['a', 'b'],
      ['c', 'z'],
    ])
    expect(deleteHorizontalPage([['a']], 0, ['a'], 4)).toBeNull()
  })
})

describe('placeNewBooks', () => {
  it('fills the lowest free page and shrinks extra pages by the growth', () => {
    const res = placeNewBooks(books(3), { b0: 0, b1: 0, b2: 1 }, 2, [{ id: 'n1' }, { id: 'b2' }, { id: 'n2' }, { id: 'n3' }], 2)
    expect(res.map).toEqual({ b0: 0, b1: 0, b2: 1, n1: 1, n2: 2, n3: 2 })
    expect(res.extraPages).toBe(1)
  })
})

describe('placeBooks', () => {
  it('writes a permutation of orders with unique slots and manual fields on the dropped book', () => {
    const res = placeBooks({
      books: books(6),
      placements: [{ bookId: 'b0', columnIndex: 0, rowIndex: 1, xRatio: 0.5, slotIndex: 4 }],
      anchorId: 'b0',
      storedExtra: 0,
      requestedPageCount: 1,
      capacity: 8,
      rowCapacity: 4,
      layout: 'double',
      now: 99,
    })!
    const orders = res.books.map((b) => b.order)
    expect(new Set(orders).size).toBe(6)
    expect(res.books.find((b) => b.id === 'b0')).toMatchObject({
      order: 4,
      manualRowIndex: 1,
      manualXRatio: 0.5,
      manualColumnIndex: 0,
      manualLayout: 'double',
      updatedAt: 99,
    })
    expect(res.changed.map((b) => b.id)).toContain('b0')
    expect(
      placeBooks({
        books: books(2),
        placements: [],
        anchorId: null,
        storedExtra: 0,
        requestedPageCount: 1,
        capacity: 8,
        rowCapacity: 4,
        layout: 'double',
        now: 1,
      }),
    ).toBeNull()
  })
})
