// Where imported records land on their shelves: orders after the shelf's
// highest, and horizontal page slots by the paged layout's own rules. Also the
// small hook through which the shelf view offers focus and flash of new books.
import {
  layoutKey,
  pageCapacity,
  placeNewBooks,
  rowCapacity,
  visibleRows,
  type LayoutBook,
  type PageMap,
  type ShelfLayout,
} from '../shelves/pagedLayout'
import { LAYOUT_KEY } from '../shelves/shelfSettings'
import { VIEW_SETTINGS_KEY, normalizeViewSettings, readJsonSetting } from '../shelves/viewSettings'

export const PAGE_ASSIGNMENTS_KEY = 'qv-daverazez.horizontalPageAssignments'
export const EXTRA_PAGES_KEY = 'qv-daverazez.horizontalExtraPages'
export const ROW_CAPACITY_KEY = 'qv-daverazez.horizontalRowCapacity'
export const VISIBLE_ROWS_KEY = 'qv-daverazez.horizontalVisibleRows'

type Store = Pick<Storage, 'getItem' | 'setItem'>
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(v)))

function readJson(store: Store, key: string): unknown {
  try {
    return JSON.parse(store.getItem(key) ?? 'null')
  } catch {
    return null
  }
}

export function normalizeAssignmentMaps(raw: unknown): Record<string, PageMap> {
  const out: Record<string, PageMap> = {}
  if (!isObject(raw)) return out
  for (const [shelf, inner] of Object.entries(raw)) {
    if (!isObject(inner)) continue
    const map: PageMap = {}
    for (const [id, page] of Object.entries(inner)) if (isNum(page)) map[id] = clamp(page, 0, 1000)
    if (Object.keys(map).length) out[shelf] = map
  }
  return out
}

export function normalizeExtraPages(raw: unknown): Record<string, number> {
  const out: Record<string, number> = {}
  if (!isObject(raw)) return out
  for (const [shelf, n] of Object.entries(raw)) if (isNum(n) && clamp(n, 0, 100) > 0) out[shelf] = clamp(n, 0, 100)
  return out
}

/** A capacity map (layout key → count): values rounded, only positive kept. */
export function positiveMap(raw: unknown): Record<string, number> {
  const out: Record<string, number> = {}
  if (isObject(raw)) for (const [k, v] of Object.entries(raw)) if (isNum(v) && Math.round(v) > 0) out[k] = Math.round(v)
  return out
}

/** The page capacity of the current layout, as the shelf view last reported it. */
export function storedPageCapacity(store: Store): number {
  const layout: ShelfLayout = store.getItem(LAYOUT_KEY) === 'single' ? 'single' : 'double'
  const view = readJsonSetting(store, VIEW_SETTINGS_KEY, normalizeViewSettings)
  const key = layoutKey(layout, view.bookSizePreset)
  const rowCap = rowCapacity(layout, positiveMap(readJson(store, ROW_CAPACITY_KEY))[key])
  return pageCapacity(layout, rowCap, visibleRows(positiveMap(readJson(store, VISIBLE_ROWS_KEY))[key], view.singleVisibleRows))
}

export interface PlacedRecord {
  id: string
  shelfId: string
  title: string
  order: number
}

export interface PlacementPlan {
  orders: Record<string, number>
  assignments: Record<string, PageMap>
  extraPages: Record<string, number>
}

/** Pure: orders and page slots for new records, shelf by shelf, against the library already in memory. */
export function planPlacement(
  records: PlacedRecord[],
  library: PlacedRecord[],
  assignments: Record<string, PageMap>,
  extraPages: Record<string, number>,
  capacity: number,
): PlacementPlan {
  const C = Math.max(1, Math.round(capacity) || 1)
  const newIds = new Set(records.map((r) => r.id))
  const groups = new Map<string, PlacedRecord[]>()
  for (const rec of records) {
    const shelf = String(rec.shelfId ?? '')
    if (!groups.has(shelf)) groups.set(shelf, [])
    groups.get(shelf)!.push(rec)
  }
  const plan: PlacementPlan = { orders: {}, assignments: { ...assignments }, extraPages: { ...extraPages } }
  for (const [shelf, group] of groups) {
    const present: LayoutBook[] = library
      .filter((b) => b.shelfId === shelf && !newIds.has(b.id))
      .map((b) => ({ id: b.id, order: b.order, title: b.title }))
    const base = present.reduce((m, b) => (isNum(b.order) ? Math.max(m, b.order) : m), -1)
    const placed = placeNewBooks(present, assignments[shelf], extraPages[shelf] ?? 0, group, C)
    plan.assignments[shelf] = placed.map
    if (placed.extraPages > 0) plan.extraPages[shelf] = placed.extraPages
    else delete plan.extraPages[shelf]
    group.forEach((rec, i) => {
      plan.orders[rec.id] = base + 1 + i
    })
  }
  return plan
}

/** Reads the stored maps, plans, writes the maps back; answers the plan. */
export function placeOnShelves(store: Store | null, records: PlacedRecord[], library: PlacedRecord[]): PlacementPlan {
  const assignments = store ? normalizeAssignmentMaps(readJson(store, PAGE_ASSIGNMENTS_KEY)) : {}
  const extra = store ? normalizeExtraPages(readJson(store, EXTRA_PAGES_KEY)) : {}
  const plan = planPlacement(records, library, assignments, extra, store ? storedPageCapacity(store) : 8)
  if (store) {
    try {
      store.setItem(PAGE_ASSIGNMENTS_KEY, JSON.stringify(plan.assignments))
      store.setItem(EXTRA_PAGES_KEY, JSON.stringify(plan.extraPages))
    } catch {
      /* storage unavailable: the layout falls back to the orders */
    }
  }
  return plan
}

/** What the shelf view offers for newly placed books; absent members are skipped. */
export interface NewBookFocusHooks {
  clearSpotlight?(): void
  focusBook?(id: string, spotlight: boolean): void
  flashNewBooks?(ids: string[]): void
}

let hooks: NewBookFocusHooks | null = null
/** The shelf view registers its hooks while mounted; the answer unregisters them. */
export function registerNewBookFocus(next: NewBookFocusHooks): () => void {
  hooks = next
  return () => {
    if (hooks === next) hooks = null
  }
}

export function focusNewBooks(ids: string[]): void {
  if (!ids.length || !hooks) return
  hooks.clearSpotlight?.()
  hooks.focusBook?.(ids[ids.length - 1], false)
  hooks.flashNewBooks?.(ids)
}

/** Brings one book into view with the spotlight on it (e.g. a chosen search result). */
export function focusShelfBook(id: string): void {
  hooks?.focusBook?.(id, true)
}
