// What the paged shelf keeps in local storage beside the book records: per
// shelf the page of each book and its extra empty pages, per layout key the
// books per row and rows per page the 3D shelf last reported. The root
// component holds one instance; import code writes the same keys directly,
// so `reload` re-reads them after every library reload.
import { ref } from 'vue'
import {
  EXTRA_PAGES_KEY,
  PAGE_ASSIGNMENTS_KEY,
  ROW_CAPACITY_KEY,
  VISIBLE_ROWS_KEY,
  normalizeAssignmentMaps,
  normalizeExtraPages,
  positiveMap,
} from '../importing/newBookPlacement'
import {
  compareBooks,
  deleteHorizontalPage,
  pageCapacity,
  rowCapacity,
  visibleRows,
  type HorizontalPage,
  type LayoutBook,
  type PageMap,
  type ShelfLayout,
} from './pagedLayout'

type Store = Pick<Storage, 'getItem' | 'setItem'>

function readJson(store: Store | null, key: string): unknown {
  if (!store) return null
  try {
    return JSON.parse(store.getItem(key) ?? 'null')
  } catch {
    return null
  }
}

/** A count reported by the 3D shelf: rounded, or null when below 1 or not a number. */
export function reportedCount(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null
  const n = Math.round(value)
  return n >= 1 ? n : null
}

export interface ShelfCapacity {
  rowCapacity: number
  rows: number
  capacity: number
}

export function shelfCapacity(
  layout: ShelfLayout,
  key: string,
  rowCaps: Record<string, number>,
  rowCounts: Record<string, number>,
  singleVisibleRows: number,
): ShelfCapacity {
  const rowCap = rowCapacity(layout, rowCaps[key])
  const rows = visibleRows(rowCounts[key], singleVisibleRows)
  return { rowCapacity: rowCap, rows, capacity: pageCapacity(layout, rowCap, rows) }
}

export interface PageDeletionAsk {
  index: number
  pageNumber: number
  bookCount: number
}

/** What the delete-page confirmation shows; null when there is only one page. */
export function askPageDeletion(pages: HorizontalPage<unknown>[], index: number): PageDeletionAsk | null {
  if (pages.length <= 1) return null
  const i = Math.min(pages.length - 1, Math.max(0, Math.round(Number.isFinite(index) ? index : 0)))
  return { index: i, pageNumber: i + 1, bookCount: pages[i].bookCount }
}

export interface PageDeletionPlan {
  index: number
  map: PageMap
  orders: Record<string, number>
  extraPages: number
}

/** The shelf after deleting one of its shown pages; null with one page. */
export function planPageDeletion(
  pages: HorizontalPage<LayoutBook>[],
  index: number,
  shelfBookIds: string[],
  capacity: number,
): PageDeletionPlan | null {
  if (pages.length <= 1) return null
  const i = Math.min(pages.length - 1, Math.max(0, Math.round(Number.isFinite(index) ? index : 0)))
  const lists = pages.map((p) => [...(p.sections[0]?.books ?? [])].sort(compareBooks).map((b) => b.id))
  const result = deleteHorizontalPage(lists, i, shelfBookIds, capacity)
  return result && { index: i, map: result.map, orders: result.orders, extraPages: result.extraPages }
}

export function createPagedShelfState(store: Store | null) {
  const assignments = ref<Record<string, PageMap>>({})
  const extraPages = ref<Record<string, number>>({})
  const rowCapacities = ref<Record<string, number>>({})
  const rowCounts = ref<Record<string, number>>({})

  function reload() {
    assignments.value = normalizeAssignmentMaps(readJson(store, PAGE_ASSIGNMENTS_KEY))
    extraPages.value = normalizeExtraPages(readJson(store, EXTRA_PAGES_KEY))
    rowCapacities.value = positiveMap(readJson(store, ROW_CAPACITY_KEY))
    rowCounts.value = positiveMap(readJson(store, VISIBLE_ROWS_KEY))
  }
  reload()

  function write(key: string, value: unknown) {
    try {
      store?.setItem(key, JSON.stringify(value))
    } catch {
      /* storage unavailable: the maps live for this page */
    }
  }

  function report(target: typeof rowCapacities, storageKey: string, key: string, value: unknown): boolean {
    const n = reportedCount(value)
    if (n === null || target.value[key] === n) return false
    target.value = { ...target.value, [key]: n }
    write(storageKey, target.value)
    return true
  }

  /** Books per row the shelf can show under this layout key; answers whether it changed. */
  const reportRowCapacity = (key: string, value: unknown) => report(rowCapacities, ROW_CAPACITY_KEY, key, value)
  /** Rows per page the shelf can show under this layout key; answers whether it changed. */
  const reportRowCount = (key: string, value: unknown) => report(rowCounts, VISIBLE_ROWS_KEY, key, value)

  /** Replaces one shelf's page map and extra pages (0 drops the entry). */
  function replaceShelf(shelfId: string, map: PageMap, extra: number) {
    const maps = { ...assignments.value }
    if (Object.keys(map).length) maps[shelfId] = { ...map }
    else delete maps[shelfId]
    assignments.value = normalizeAssignmentMaps(maps)
    setExtraPages(shelfId, extra)
    write(PAGE_ASSIGNMENTS_KEY, assignments.value)
  }

  function setExtraPages(shelfId: string, extra: number) {
    extraPages.value = normalizeExtraPages({ ...extraPages.value, [shelfId]: extra })
    write(EXTRA_PAGES_KEY, extraPages.value)
  }

  /** One more empty page at the end of the shelf. */
  function addPage(shelfId: string) {
    setExtraPages(shelfId, (extraPages.value[shelfId] ?? 0) + 1)
  }

  return {
    assignments,
    extraPages,
    rowCapacities,
    rowCounts,
    reload,
    reportRowCapacity,
    reportRowCount,
    replaceShelf,
    setExtraPages,
    addPage,
  }
}

export type PagedShelfState = ReturnType<typeof createPagedShelfState>
