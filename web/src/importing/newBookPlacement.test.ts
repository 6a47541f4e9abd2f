import { describe, expect, it } from 'vitest'
import { countHorizontalPages } from '../shelves/pagedLayout'
import {
  EXTRA_PAGES_KEY,
  PAGE_ASSIGNMENTS_KEY,
  focusNewBooks,
  placeOnShelves,
  planPlacement,
  registerNewBookFocus,
  type PlacedRecord,
} from './newBookPlacement'

const books = (shelf: string, n: number, prefix = 'b', from = 0): PlacedRecord[] =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${from + i}`, shelfId: shelf, title: `${prefix}${from + i}`, order: from + i }))

describe('planPlacement', () => {
  const cases: {
    name: string
    library: PlacedRecord[]
    records: PlacedRecord[]
    capacity: number
    assignments?: Record<string, Record<string, number>>
    extra?: Record<string, number>
    pages: Record<string, number>
    orders: Record<string, number>
    extraAfter: Record<string, number>
  }[] = [
    {
      name: 'empty shelf fills page 0 from order 0',
      library: [],
      records: books('s', 3, 'n'),
      capacity: 4,
      pages: { n0: 0, n1: 0, n2: 0 },
      orders: { n0: 0, n1: 1, n2: 2 },
      extraAfter: {},
    },
    {
      name: 'full first page spills to the next and lowers the extra pages',
      library: books('s', 4),
      records: books('s', 2, 'n'),
      capacity: 4,
      extra: { s: 3 },
      pages: { n0: 1, n1: 1 },
      orders: { n0: 4, n1: 5 },
      extraAfter: { s: 2 },
    },
    {
      name: 'a gap on a stored page is filled first',
      library: books('s', 5),
      records: books('s', 1, 'n'),
      capacity: 4,
      assignments: { s: { b0: 0, b1: 0, b2: 0, b3: 1, b4: 1 } },
      extra: { s: 1 },
      pages: { n0: 0 },
      orders: { n0: 5 },
      extraAfter: { s: 1 },
    },
    {
      name: 'extra pages never go below zero',
      library: books('s', 4),
      records: books('s', 9, 'n'),
      capacity: 4,
      extra: { s: 1 },
      pages: { n0: 1, n3: 1, n4: 2, n7: 2, n8: 3 },
      orders: { n8: 12 },
      extraAfter: {},
    },
    {
      name: 'groups per shelf, other shelves untouched',
      library: [...books('a', 2), ...books('b', 1, 'x')],
      records: [...books('b', 1, 'n'), ...books('a', 1, 'm')],
      capacity: 2,
      extra: { c: 2 },
      pages: { n0: 0, m0: 1 },
      orders: { n0: 1, m0: 2 },
      extraAfter: { c: 2 },
    },
  ]
  it.each(cases)('$name', (c) => {
    const plan = planPlacement(c.records, c.library, c.assignments ?? {}, c.extra ?? {}, c.capacity)
    for (const [id, page] of Object.entries(c.pages)) expect(plan.assignments[c.records.find((r) => r.id === id)!.shelfId][id]).toBe(page)
    for (const [id, order] of Object.entries(c.orders)) expect(plan.orders[id]).toBe(order)
    expect(plan.extraPages).toEqual(c.extraAfter)
    for (const [shelf, map] of Object.entries(plan.assignments)) {
      const counts = new Map<number, number>()
      for (const page of Object.values(map)) counts.set(page, (counts.get(page) ?? 0) + 1)
      for (const n of counts.values()) expect(n).toBeLessThanOrEqual(c.capacity)
      const onShelf = [...c.library, ...c.records].filter((b) => b.shelfId === shelf)
      expect(Object.keys(map).sort()).toEqual(onShelf.map((b) => b.id).sort())
      expect(countHorizontalPages(onShelf, map, c.capacity)).toBeGreaterThanOrEqual(1)
    }
    const orders = [...c.library, ...c.records].map((b) => `${b.shelfId}:${plan.orders[b.id] ?? b.order}`)
    expect(new Set(orders).size).toBe(orders.length)
  })
})

describe('placeOnShelves', () => {
  it('reads, cleans and writes the stored maps', () => {
    const data = new Map<string, string>([
      [PAGE_ASSIGNMENTS_KEY, JSON.stringify({ s: { b0: 0.4, bad: 'x' }, gone: {} })],
      [EXTRA_PAGES_KEY, JSON.stringify({ s: 2, zero: 0 })],
      ['qv-daverazez.layout', 'single'],
      ['qv-daverazez.horizontalRowCapacity', JSON.stringify({ 'single@standard': 1 })],
      ['qv-daverazez.horizontalVisibleRows', JSON.stringify({ 'single@standard': 1 })],
    ])
    const store = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => {
        data.set(k, v)
      },
    }
    const plan = placeOnShelves(store, books('s', 1, 'n'), books('s', 1))
    expect(plan.orders).toEqual({ n0: 1 })
    expect(JSON.parse(data.get(PAGE_ASSIGNMENTS_KEY)!)).toEqual({ s: { b0: 0, n0: 1 } })
    expect(JSON.parse(data.get(EXTRA_PAGES_KEY)!)).toEqual({ s: 1 })
  })
})

describe('focusNewBooks', () => {
  it('clears the spotlight, focuses the last new book and flashes all', () => {
    const calls: string[] = []
    const off = registerNewBookFocus({
      clearSpotlight: () => calls.push('clear'),
      focusBook: (id, spot) => calls.push(`focus ${id} ${spot}`),
      flashNewBooks: (ids) => calls.push(`flash ${ids.join(',')}`),
    })
    focusNewBooks(['a', 'b'])
    off()
    focusNewBooks(['c'])
    expect(calls).toEqual(['clear', 'focus b false', 'flash a,b'])
  })
})
