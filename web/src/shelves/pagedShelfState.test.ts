import { describe, expect, it } from 'vitest'
import { askPageDeletion, createPagedShelfState, planPageDeletion, reportedCount, shelfCapacity } from './pagedShelfState'
import { buildHorizontalPages } from './pagedLayout'

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  const writes: string[] = []
  return {
    writes,
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      writes.push(k)
      data.set(k, v)
    },
  }
}

const ROW_CAP = 'qv-daverazez.horizontalRowCapacity'
const ROWS = 'qv-daverazez.horizontalVisibleRows'
const MAPS = 'qv-daverazez.horizontalPageAssignments'
const EXTRA = 'qv-daverazez.horizontalExtraPages'

const shelfBooks = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `b${i}`, order: i, title: `书 ${i}` }))
const ids = (pages: { sections: { books: { id: string }[] }[] }[]) => pages.map((p) => p.sections[0].books.map((b) => b.id))

describe('capacity maps', () => {
  it('read back rounded positive values only, and fall back to the layout defaults', () => {
    const store = memoryStore({
      [ROW_CAP]: JSON.stringify({ 'double@standard': 3.6, 'single@small': 0, 'double@large': -2, odd: '5' }),
      [ROWS]: '{broken',
    })
    const state = createPagedShelfState(store)
    expect(state.rowCapacities.value).toEqual({ 'double@standard': 4 })
    expect(state.rowCounts.value).toEqual({})
    expect(shelfCapacity('double', 'double@standard', state.rowCapacities.value, state.rowCounts.value, 5)).toEqual({
      rowCapacity: 4,
      rows: 5,
      capacity: 40,
    })
    expect(shelfCapacity('single', 'single@small', state.rowCapacities.value, state.rowCounts.value, 3)).toEqual({
      rowCapacity: 8,
      rows: 3,
      capacity: 24,
    })
  })

  it('take a reported count rounded, ignore one below 1, and write only a change', () => {
    expect([0.4, -1, NaN, '3', 1.5, 7].map(reportedCount)).toEqual([null, null, null, null, 2, 7])
    const store = memoryStore()
    const state = createPagedShelfState(store)
    expect(state.reportRowCapacity('double@standard', 0.4)).toBe(false)
    expect(state.reportRowCapacity('double@standard', 2.6)).toBe(true)
    expect(state.reportRowCapacity('double@standard', 3.4)).toBe(false)
    expect(state.reportRowCount('double@standard', 2)).toBe(true)
    expect(store.writes).toEqual([ROW_CAP, ROWS])
    expect(JSON.parse(store.data.get(ROW_CAP)!)).toEqual({ 'double@standard': 3 })
    const cap = shelfCapacity('double', 'double@standard', state.rowCapacities.value, state.rowCounts.value, 5)
    expect(cap).toEqual({ rowCapacity: 3, rows: 2, capacity: 12 })
  })
})

describe('extra pages and page maps', () => {
  it('add pages per shelf, drop a shelf at 0, and re-read what others wrote', () => {
    const store = memoryStore({ [EXTRA]: JSON.stringify({ other: 2 }) })
    const state = createPagedShelfState(store)
    state.addPage('s1')
    state.addPage('s1')
    expect(JSON.parse(store.data.get(EXTRA)!)).toEqual({ other: 2, s1: 2 })
    state.replaceShelf('s1', { a: 1 }, 0)
    expect(state.extraPages.value).toEqual({ other: 2 })
    expect(JSON.parse(store.data.get(MAPS)!)).toEqual({ s1: { a: 1 } })
    store.data.set(MAPS, JSON.stringify({ s1: { a: 0, b: 3.7 } }))
    state.reload()
    expect(state.assignments.value).toEqual({ s1: { a: 0, b: 4 } })
  })

  it('work without storage', () => {
    const state = createPagedShelfState(null)
    state.addPage('s')
    expect(state.extraPages.value).toEqual({ s: 1 })
  })
})

describe('page deletion', () => {
  it('ten books at capacity 8: an added page deleted again leaves two pages and no extra page', () => {
    const books = shelfBooks(10)
    const state = createPagedShelfState(memoryStore())
    state.addPage('s')
    const pages = buildHorizontalPages(books, state.assignments.value.s, state.extraPages.value.s, 8, 4)
    expect(ids(pages).map((p) => p.length)).toEqual([8, 2, 0])
    expect(askPageDeletion(pages, 2)).toEqual({ index: 2, pageNumber: 3, bookCount: 0 })
    const plan = planPageDeletion(
      pages,
      2,
      books.map((b) => b.id),
      8,
    )!
    state.replaceShelf('s', plan.map, plan.extraPages)
    expect(state.extraPages.value).toEqual({})
    const after = buildHorizontalPages(
      books.map((b) => ({ ...b, order: plan.orders[b.id] })),
      state.assignments.value.s,
      state.extraPages.value.s,
      8,
      4,
    )
    expect(ids(after).map((p) => p.length)).toEqual([8, 2])
  })

  it('deleting the first page moves its books to the start of the next, overflow moving on', () => {
    const books = shelfBooks(7)
    // Pages of capacity 3 by the stored map: [b0 b1], [b2 b3 b4], [b5 b6].
    const map = { b0: 0, b1: 0, b2: 1, b3: 1, b4: 1, b5: 2, b6: 2 }
    const pages = buildHorizontalPages(books, map, 0, 3, 3)
    expect(ids(pages)).toEqual([
      ['b0', 'b1'],
      ['b2', 'b3', 'b4'],
      ['b5', 'b6'],
    ])
    expect(askPageDeletion(pages, 0)).toEqual({ index: 0, pageNumber: 1, bookCount: 2 })
    const plan = planPageDeletion(
      pages,
      0,
      books.map((b) => b.id),
      3,
    )!
    expect(plan.map).toEqual({ b0: 0, b1: 0, b2: 0, b3: 1, b4: 1, b5: 1, b6: 2 })
    expect(plan.orders).toMatchObject({ b0: 0, b2: 2, b3: 3, b6: 6 })
    expect(plan.extraPages).toBe(0)
  })

  it('a middle page merges into the page before it; an index out of range is clamped; one page is left alone', () => {
    const books = shelfBooks(5)
    const pages = buildHorizontalPages(books, { b0: 0, b1: 1, b2: 1, b3: 2, b4: 2 }, 0, 4, 4)
    const plan = planPageDeletion(
      pages,
      1,
      books.map((b) => b.id),
      4,
    )!
    expect(plan.map).toEqual({ b0: 0, b1: 0, b2: 0, b3: 1, b4: 1 })
    expect(askPageDeletion(pages, 9)?.index).toBe(2)
    const single = buildHorizontalPages(books, undefined, 0, 8, 4)
    expect(askPageDeletion(single, 0)).toBeNull()
    expect(
      planPageDeletion(
        single,
        0,
        books.map((b) => b.id),
        8,
      ),
    ).toBeNull()
  })
})
