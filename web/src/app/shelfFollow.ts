// Keeps the selection on the shelf's books: an emptied shelf closes the reader
// and menus; a selected book that left the shelf gives way to the first one.
import { watch } from 'vue'
import type { ActiveShelf } from '../shelves/activeShelf'
import type { Selection } from './selection'
import type { Readers } from './readers'

export interface ShelfFollowDeps {
  shelf: Pick<ActiveShelf, 'shelfBooks'>
  selection: Pick<Selection, 'selectedId' | 'infoBookId' | 'openMenu'>
  readers: Pick<Readers, 'closeReader'>
}

export function followShelfBooks({ shelf, selection, readers }: ShelfFollowDeps): void {
  const { selectedId, infoBookId, openMenu } = selection
  // Only a real change of the shelf's books counts (a reload answers new but equal lists).
  watch(
    () => shelf.shelfBooks.value.map((b) => b.id).join('\n'),
    () => {
      const list = shelf.shelfBooks.value
      if (!list.length) {
        selectedId.value = ''
        infoBookId.value = ''
        readers.closeReader()
        openMenu.value = ''
        return
      }
      if (infoBookId.value && !list.some((b) => b.id === infoBookId.value)) infoBookId.value = ''
      const selected = selectedId.value
      if (!selected || !list.some((b) => b.id === selected)) {
        if (selected) readers.closeReader()
        selectedId.value = list[0].id
      }
    },
  )
}
