// The displayed shelf's horizontal pages: the stored page maps, the capacity
// the 3D view reports, placing dropped books and deleting a page.
import { computed, ref, type Ref } from 'vue'
import type { BookRecord } from '../library/bookRecord'
import type { BookCard } from '../bookfiles/bookCard'
import type { LibraryState } from '../library/libraryState'
import type { ShelfSettings } from './shelfSettings'
import { buildHorizontalPages, layoutKey, placeBooks as placeShelfBooks, type BookPlacement, type HorizontalPage } from './pagedLayout'
import { askPageDeletion, createPagedShelfState, planPageDeletion, shelfCapacity, type PageDeletionAsk } from './pagedShelfState'

export interface ShelfPagesDeps {
  library: Pick<LibraryState, 'records' | 'books' | 'patchBooks' | 'storeBookFieldsLater'>
  settings: ShelfSettings
  activeShelfId: Ref<string>
  displayedShelfId: Ref<string>
  // The view gets ready for a page to go (its scroll position follows).
  preparePageDeletion(index: number): void
  // Delay before dropped books are placed, so the drop animation ends first.
  placeDelayMs?: number
}

export function createShelfPages({
  library,
  settings,
  activeShelfId,
  displayedShelfId,
  preparePageDeletion,
  placeDelayMs = 340,
}: ShelfPagesDeps) {
  const { records, books } = library
  const pagedState = createPagedShelfState(typeof localStorage === 'undefined' ? null : localStorage)
  const shelfLayoutKey = computed(() => layoutKey(settings.layout.value, settings.view.value.bookSizePreset))
  const shelfCap = computed(() =>
    shelfCapacity(
      settings.layout.value,
      shelfLayoutKey.value,
      pagedState.rowCapacities.value,
      pagedState.rowCounts.value,
      settings.view.value.singleVisibleRows,
    ),
  )

  function shelfPages(shelfId: string): HorizontalPage<BookCard>[] {
    const cap = shelfCap.value
    return buildHorizontalPages(
      books.value.filter((b) => b.shelfId === shelfId),
      pagedState.assignments.value[shelfId],
      pagedState.extraPages.value[shelfId],
      cap.capacity,
      cap.rowCapacity,
    )
  }
  const shelfColumns = computed(() => shelfPages(displayedShelfId.value))

  const onRowCapacity = (n: number) => {
    pagedState.reportRowCapacity(shelfLayoutKey.value, n)
  }
  const onRowCount = (n: number) => {
    pagedState.reportRowCount(shelfLayoutKey.value, n)
  }
  const addHorizontalPage = () => {
    pagedState.addPage(displayedShelfId.value)
  }

  function placeBooks(placements: BookPlacement[], anchorBookId: string) {
    if (!placements?.length) return
    requestAnimationFrame(() => {
      setTimeout(() => applyPlacements(placements, anchorBookId), placeDelayMs)
    })
  }

  function applyPlacements(placements: BookPlacement[], anchorBookId: string) {
    const shelfId = activeShelfId.value
    const cap = shelfCap.value
    const result = placeShelfBooks({
      books: records.value.filter((r) => r.shelfId === shelfId),
      placements,
      anchorId: anchorBookId || null,
      stored: pagedState.assignments.value[shelfId],
      storedExtra: pagedState.extraPages.value[shelfId] ?? 0,
      requestedPageCount: shelfPages(shelfId).length,
      capacity: cap.capacity,
      rowCapacity: cap.rowCapacity,
      layout: settings.layout.value,
      now: Date.now(),
    })
    if (!result) return
    pagedState.replaceShelf(shelfId, result.map, result.extraPages)
    const fields = (b: BookRecord) => ({
      order: b.order,
      manualLayout: b.manualLayout,
      manualColumnIndex: b.manualColumnIndex,
      manualRowIndex: b.manualRowIndex,
      manualXRatio: b.manualXRatio,
      updatedAt: b.updatedAt,
    })
    library.patchBooks(new Map(result.changed.map((b) => [b.id, fields(b)])))
    library.storeBookFieldsLater(result.changed.map((b) => ({ id: b.id, fields: fields(b) })))
  }

  // Deleting a page asks first.
  const pageDeletion = ref<PageDeletionAsk | null>(null)
  function requestDeleteHorizontalPage(index: number) {
    pageDeletion.value = askPageDeletion(shelfColumns.value, index)
  }
  function confirmDeleteHorizontalPage() {
    const ask = pageDeletion.value
    pageDeletion.value = null
    if (ask) deleteHorizontalPage(ask.index)
  }
  function deleteHorizontalPage(index: number) {
    const shelfId = displayedShelfId.value
    const ids = books.value.filter((b) => b.shelfId === shelfId).map((b) => b.id)
    const plan = planPageDeletion(shelfColumns.value, index, ids, shelfCap.value.capacity)
    if (!plan) return
    preparePageDeletion(plan.index)
    pagedState.replaceShelf(shelfId, plan.map, plan.extraPages)
    const now = Date.now()
    const changes = new Map(Object.entries(plan.orders).map(([id, order]) => [id, { order, updatedAt: now }]))
    library.patchBooks(changes)
    library.storeBookFieldsLater([...changes].map(([id, fields]) => ({ id, fields })))
  }

  return {
    pagedState,
    shelfCap,
    shelfColumns,
    onRowCapacity,
    onRowCount,
    addHorizontalPage,
    placeBooks,
    applyPlacements,
    pageDeletion,
    requestDeleteHorizontalPage,
    confirmDeleteHorizontalPage,
  }
}
export type ShelfPages = ReturnType<typeof createShelfPages>
