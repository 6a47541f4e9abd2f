// Paged ("horizontal") layout of the books of one shelf: every page holds the
// same number of slots, and a book's `order` is its absolute slot.

export type ShelfLayout = 'single' | 'double'

export interface LayoutBook {
  id: string
  order: number
  title: string
}

export interface BookPlacement {
  bookId: string
  columnIndex: number
  rowIndex: number
  xRatio: number
  slotIndex?: number
}

export type PageMap = Record<string, number>

export interface HorizontalPage<T> {
  id: string
  sections: { id: string; name: string; books: T[] }[]
  bookCount: number
}

const collator = new Intl.Collator('zh-Hans-CN')

export function compareBooks(a: LayoutBook, b: LayoutBook): number {
  return (a.order ?? 0) - (b.order ?? 0) || collator.compare(a.title ?? '', b.title ?? '')
}

export function sortBooks<T extends LayoutBook>(books: T[]): T[] {
  return [...books].sort(compareBooks)
}

export function layoutKey(layout: ShelfLayout, preset: string): string {
  return `${layout}@${preset}`
}

export function rowCapacity(layout: ShelfLayout, stored: number | undefined): number {
  return stored && stored > 0 ? Math.round(stored) : layout === 'double' ? 4 : 8
}

export function visibleRows(stored: number | undefined, singleVisibleRows: number): number {
  if (stored && stored > 0) return Math.round(stored)
  return Math.round(singleVisibleRows) || 5
}

export function pageCapacity(layout: ShelfLayout, rowCap: number, rows: number): number {
  return Math.max(rowCap, rows * rowCap * (layout === 'double' ? 2 : 1))
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

export function normalizePageAssignments(
  books: LayoutBook[],
  stored: PageMap | undefined,
  capacity: number,
): { assignments: PageMap; counts: number[] } {
  const sorted = sortBooks(books)
  const assignments: PageMap = {}
  const counts: number[] = []
  const bump = (page: number) => {
    counts[page] = (counts[page] ?? 0) + 1
  }
  for (const b of sorted) {
    const p = stored?.[b.id]
    if (isNum(p)) {
      const page = Math.max(0, Math.round(p))
      assignments[b.id] = page
      bump(page)
    }
  }
  for (const b of sorted) {
    if (b.id in assignments) continue
    let page = 0
    while ((counts[page] ?? 0) >= capacity) page++
    assignments[b.id] = page
    bump(page)
  }
  for (let i = 0; i < counts.length; i++) counts[i] = counts[i] ?? 0
  return { assignments, counts }
}

export function countHorizontalPages(books: { id: string }[], assignments: PageMap, capacity: number): number {
  const byCount = books.length ? Math.ceil(books.length / capacity) : 1
  let highest = -1
  for (const b of books) if (isNum(assignments[b.id])) highest = Math.max(highest, assignments[b.id])
  return Math.max(byCount, highest + 1, 1)
}

export interface RelayoutInput {
  books: LayoutBook[]
  placements?: BookPlacement[]
  stored?: PageMap
  requestedPageCount: number
  extraPages: number
  anchorId?: string | null
  capacity: number
  rowCapacity: number
}

export interface RelayoutResult {
  assignments: PageMap
  orders: Record<string, number>
  pageCount: number
  extraPageCount: number
}

export function relayoutHorizontalPages(input: RelayoutInput): RelayoutResult {
  const C = Math.max(1, input.capacity)
  const { books } = input
  const placements = input.placements ?? []
  const byBook = new Map(placements.map((p) => [p.bookId, p]))
  const { assignments: normalized } = normalizePageAssignments(books, input.stored, C)

  const pageOf = (b: LayoutBook) => {
    const p = byBook.get(b.id)
    return p && isNum(p.columnIndex) ? Math.max(0, Math.round(p.columnIndex)) : normalized[b.id]
  }
  const pageGroups = new Map<number, LayoutBook[]>()
  for (const b of books) {
    const page = pageOf(b)
    if (!pageGroups.has(page)) pageGroups.set(page, [])
    pageGroups.get(page)!.push(b)
  }
  for (const list of pageGroups.values()) list.sort(compareBooks)

  type Entry = { book: LayoutBook; requested: number; row: number; x: number }
  const entries: Entry[] = books.map((book) => {
    const page = pageOf(book)
    const p = byBook.get(book.id)
    const row = p && isNum(p.rowIndex) ? Math.max(0, Math.round(p.rowIndex)) : Infinity
    const x = p && isNum(p.xRatio) ? p.xRatio : Infinity
    let slot: number
    if (p && isNum(p.slotIndex)) slot = Math.min(C, Math.max(0, Math.round(p.slotIndex)))
    else if (isNum(book.order) && Math.floor(book.order / C) === page) slot = book.order - page * C
    else if (Number.isFinite(row)) slot = Math.min(C, Math.max(0, Math.round(row * input.rowCapacity)))
    else slot = pageGroups.get(page)!.indexOf(book)
    return { book, requested: page * C + slot, row, x }
  })

  const anchor = input.anchorId ?? null
  const anchorFirst = (a: Entry, b: Entry) => (anchor ? Number(b.book.id === anchor) - Number(a.book.id === anchor) : 0)
  const byOrder = (a: Entry, b: Entry) => (isNum(a.book.order) && isNum(b.book.order) ? a.book.order - b.book.order : 0)
  const byTitle = (a: Entry, b: Entry) => collator.compare(a.book.title ?? '', b.book.title ?? '')
  const fullPermutation =
    !!anchor &&
    placements.length === books.length &&
    new Set(placements.map((p) => p.bookId)).size === books.length &&
    books.every((b) => byBook.has(b.id))
  const cmpNum = (a: number, b: number) => (a === b ? 0 : a < b ? -1 : 1)
  if (!placements.length) {
    entries.sort(
      (a, b) => a.requested - b.requested || byOrder(a, b) || byTitle(a, b) || (a.book.id < b.book.id ? -1 : a.book.id > b.book.id ? 1 : 0),
    )
  } else if (fullPermutation) {
    entries.sort((a, b) => a.requested - b.requested || anchorFirst(a, b) || byOrder(a, b) || byTitle(a, b))
  } else {
    entries.sort(
      (a, b) =>
        a.requested - b.requested || anchorFirst(a, b) || cmpNum(a.row, b.row) || cmpNum(a.x, b.x) || byOrder(a, b) || byTitle(a, b),
    )
  }

  const used = new Set<number>()
  const assignments: PageMap = {}
  const orders: Record<string, number> = {}
  let highest = -1
  for (const e of entries) {
    let slot = Math.max(0, e.requested)
    while (used.has(slot)) slot++
    used.add(slot)
    highest = Math.max(highest, slot)
    orders[e.book.id] = slot
    assignments[e.book.id] = Math.floor(slot / C)
  }
  let pageCount = Math.max(1, books.length ? Math.ceil(books.length / C) : 1, highest >= 0 ? Math.floor(highest / C) + 1 : 1)
  if (input.extraPages > 0) pageCount = Math.max(pageCount, Math.max(1, Math.round(input.requestedPageCount)))
  const extraPageCount = Math.max(0, pageCount - countHorizontalPages(books, assignments, C))
  return { assignments, orders, pageCount, extraPageCount }
}

export function buildHorizontalPages<T extends LayoutBook>(
  books: T[],
  stored: PageMap | undefined,
  storedExtra: number | undefined,
  capacity: number,
  rowCap: number,
): HorizontalPage<T>[] {
  const sorted = sortBooks(books)
  const { assignments } = normalizePageAssignments(sorted, stored, capacity)
  const extra = Math.max(0, Math.round(storedExtra ?? 0) || 0)
  const pages = countHorizontalPages(sorted, assignments, capacity)
  const result = relayoutHorizontalPages({
    books: sorted,
    stored,
    requestedPageCount: pages + extra,
    extraPages: extra,
    capacity,
    rowCapacity: rowCap,
  })
  const placed = sorted.map((b) => ({ ...b, order: result.orders[b.id] }))
  const total = Math.max(1, countHorizontalPages(placed, result.assignments, capacity) + result.extraPageCount)
  const out: HorizontalPage<T>[] = []
  for (let i = 0; i < total; i++) {
    const pageBooks = placed.filter((b) => result.assignments[b.id] === i).sort(compareBooks)
    out.push({
      id: `horizontal-page-${i}`,
      sections: [{ id: `horizontal-page-section-${i}`, name: '', books: pageBooks }],
      bookCount: pageBooks.length,
    })
  }
  return out
}

export function placeNewBooks(
  presentBooks: LayoutBook[],
  stored: PageMap | undefined,
  storedExtra: number,
  batch: { id: string }[],
  capacity: number,
): { map: PageMap; extraPages: number } {
  const { assignments, counts } = normalizePageAssignments(presentBooks, stored, capacity)
  const before = countHorizontalPages(presentBooks, assignments, capacity)
  const present = new Set(presentBooks.map((b) => b.id))
  const all: { id: string }[] = [...presentBooks]
  for (const rec of batch) {
    if (present.has(rec.id)) continue
    present.add(rec.id)
    let page = 0
    while ((counts[page] ?? 0) >= capacity) page++
    counts[page] = (counts[page] ?? 0) + 1
    assignments[rec.id] = page
    all.push(rec)
  }
  const after = countHorizontalPages(all, assignments, capacity)
  const extra = Math.max(0, storedExtra || 0)
  return { map: assignments, extraPages: extra - Math.min(extra, Math.max(0, after - before)) }
}

// `pages` are the current pages' book ids in display order; `shelfBookIds` all
// books of the shelf (those on no page go to the end of the last page).
export function deleteHorizontalPage(
  pages: string[][],
  index: number,
  shelfBookIds: string[],
  capacity: number,
): { pages: string[][]; map: PageMap; orders: Record<string, number>; extraPages: number } | null {
  if (pages.length <= 1) return null
  const C = Math.max(1, capacity)
  const i = Math.min(pages.length - 1, Math.max(0, Math.round(index)))
  const removed = pages[i]
  const next = pages.filter((_, k) => k !== i).map((p) => [...p])
  if (!next.length) next.push([])
  if (i === 0) next[0] = [...removed, ...next[0]]
  else next[i - 1] = [...next[i - 1], ...removed]
  const onPage = new Set(next.flat())
  for (const id of shelfBookIds) if (!onPage.has(id)) next[next.length - 1].push(id)
  for (let p = 0; p < next.length; p++) {
    if (next[p].length > C) {
      const overflow = next[p].splice(C)
      if (p + 1 >= next.length) next.push([])
      next[p + 1] = [...overflow, ...next[p + 1]]
    }
  }
  const map: PageMap = {}
  const orders: Record<string, number> = {}
  next.forEach((list, p) =>
    list.forEach((id, pos) => {
      map[id] = p
      orders[id] = p * C + pos
    }),
  )
  const ids = next.flat().map((id) => ({ id }))
  return { pages: next, map, orders, extraPages: Math.max(0, next.length - countHorizontalPages(ids, map, C)) }
}

export interface PlacedBook extends LayoutBook {
  manualLayout: ShelfLayout | null
  manualColumnIndex: number | null
  manualRowIndex: number | null
  manualXRatio: number | null
  updatedAt: number
}

// The pure part of a drop: relays out the shelf with the user's placements and
// answers the changed books (with their new fields) plus the new map and extra pages.
export function placeBooks<T extends PlacedBook>(input: {
  books: T[]
  placements: BookPlacement[]
  anchorId: string | null
  stored?: PageMap
  storedExtra: number
  requestedPageCount: number
  capacity: number
  rowCapacity: number
  layout: ShelfLayout
  now: number
}): { books: T[]; changed: T[]; map: PageMap; extraPages: number } | null {
  if (!input.placements.length) return null
  const byBook = new Map(input.placements.map((p) => [p.bookId, p]))
  const result = relayoutHorizontalPages({
    books: input.books,
    placements: input.placements,
    stored: input.stored,
    requestedPageCount: input.requestedPageCount,
    extraPages: input.storedExtra,
    anchorId: input.anchorId,
    capacity: input.capacity,
    rowCapacity: input.rowCapacity,
  })
  const changed: T[] = []
  const books = input.books.map((b) => {
    const slot = result.orders[b.id]
    const page = result.assignments[b.id]
    const p = byBook.get(b.id)
    const manualDiffers =
      !!p &&
      (b.manualColumnIndex !== page || b.manualRowIndex !== p.rowIndex || b.manualXRatio !== p.xRatio || b.manualLayout !== input.layout)
    if (b.order === slot && b.manualColumnIndex === page && !manualDiffers) return b
    const next: T = {
      ...b,
      order: slot,
      manualLayout: input.layout,
      manualColumnIndex: page,
      manualRowIndex: p ? Math.max(0, Math.round(p.rowIndex)) : b.manualRowIndex,
      manualXRatio: p ? Math.min(1, Math.max(0, p.xRatio)) : b.manualXRatio,
      updatedAt: input.now,
    }
    changed.push(next)
    return next
  })
  return { books, changed, map: result.assignments, extraPages: result.extraPageCount }
}
