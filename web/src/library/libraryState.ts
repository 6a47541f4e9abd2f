// The library in memory: book records, their shelf cards and the shelves, as
// last loaded from the store, with in-place patches for quick edits.
import { ref } from 'vue'
import { loadBookRecords, loadShelves, updateStoredBookFields } from './libraryDb'
import { isPdfBackedText, type BookRecord, type ShelfRecord } from './bookRecord'
import { buildBookCard, type BookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'

export interface LibraryLoadHooks {
  // Runs right after the shelves are in and before the books are, in the same task.
  shelvesLoaded(shelves: ShelfRecord[]): void
}

export const isPdfBacked = (b: BookCard) => b.pdfBacked || isPdfBackedText(b.packageText || b.packageHead)

export function createLibraryState(hooks: LibraryLoadHooks) {
  const records = ref<BookRecord[]>([])
  const books = ref<BookCard[]>([])
  const shelves = ref<ShelfRecord[]>([])
  const collator = new Intl.Collator('zh-Hans-CN')

  async function reload(): Promise<void> {
    releaseObjectUrls(books.value.map((b) => b.coverUrl))
    const [loaded, loadedShelves] = await Promise.all([loadBookRecords(), loadShelves()])
    shelves.value = loadedShelves
    hooks.shelvesLoaded(loadedShelves)
    loaded.sort((a, b) => a.order - b.order || collator.compare(a.title, b.title))
    records.value = loaded
    books.value = loaded.map((r) => buildBookCard(r))
  }

  // Applies changed fields to the records and cards in memory at once.
  function patchBooks(changes: Map<string, Partial<BookRecord>>) {
    if (!changes.size) return
    records.value = records.value.map((r) => (changes.has(r.id) ? { ...r, ...changes.get(r.id) } : r))
    books.value = books.value.map((b) => (changes.has(b.id) ? ({ ...b, ...changes.get(b.id) } as BookCard) : b))
  }

  // Writes the changed book fields after the current task, so a drop animation never waits on the store.
  function storeBookFieldsLater(entries: { id: string; fields: Record<string, unknown> }[], what = '保存横向书刊位置失败。') {
    if (!entries.length) return
    setTimeout(() => {
      updateStoredBookFields(entries).catch((e) => console.warn(what, e))
    }, 0)
  }

  const findBook = (id: string) => books.value.find((b) => b.id === id)

  function dispose() {
    releaseObjectUrls(books.value.map((b) => b.coverUrl))
  }

  return { records, books, shelves, reload, patchBooks, storeBookFieldsLater, findBook, dispose }
}
export type LibraryState = ReturnType<typeof createLibraryState>
