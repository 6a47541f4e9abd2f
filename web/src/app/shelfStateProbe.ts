// What the shelf view shows and is fed, read in one go by tests and the native side.
import type { ActiveShelf } from '../shelves/activeShelf'
import type { ShelfPages } from '../shelves/shelfPages'
import type { Selection } from './selection'

export interface ShelfStateDeps {
  shelf: Pick<ActiveShelf, 'activeShelfId' | 'displayedShelfId' | 'shelfSwitching' | 'displayedTheme'>
  pages: Pick<ShelfPages, 'shelfCap' | 'shelfColumns'>
  selection: Pick<Selection, 'selectedId' | 'spotlightBookId'>
}

export function shelfStateProbe({ shelf, pages, selection }: ShelfStateDeps) {
  return () => ({
    activeShelfId: shelf.activeShelfId.value,
    displayedShelfId: shelf.displayedShelfId.value,
    switching: shelf.shelfSwitching.value,
    selectedBookId: selection.selectedId.value,
    spotlightBookId: selection.spotlightBookId.value,
    themeId: shelf.displayedTheme.value.id,
    capacity: pages.shelfCap.value.capacity,
    pages: pages.shelfColumns.value.map((p) =>
      p.sections[0].books.map((b) => ({ id: b.id, title: b.title, order: b.order, coverScale: b.coverScale })),
    ),
  })
}
