// What the book menu and the details do to one book: cover size, custom cover,
// deletion (asked first) and the share-file export.
import { computed, ref } from 'vue'
import { deleteBookRecord, setBookCustomCover, updateStoredBookFields } from '../library/libraryDb'
import type { LibraryState } from '../library/libraryState'
import { clearReadingProgress } from '../shared/readingProgress'
import { deleteBookCacheEntries } from '../importing/openCacheClient'

import { canStepCoverScale, steppedCoverScale } from '../shelves/coverScale'
import type { ShelfSettings } from '../shelves/shelfSettings'
import { showExportNotice } from './exportNotice'
import type { Selection } from './selection'

/** What else goes with a deleted book (files kept for it elsewhere); features add theirs. */
export const bookDeletionHooks: ((bookId: string) => unknown)[] = []

export interface BookActionDeps {
  library: Pick<LibraryState, 'books' | 'patchBooks' | 'reload'>
  settings: ShelfSettings
  selection: Selection
  readerOnly(): boolean
  // The open book, if any, and how to close it.
  openBookId(): string | undefined
  closeReader(): void
}

export function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(reader.error ?? new Error('自定义封面设置失败。'))
    reader.readAsDataURL(file)
  })
}

function imageSize(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve({ width: img.naturalWidth || 900, height: img.naturalHeight || 1200 })
    img.onerror = () => reject(new Error('无法读取图片尺寸。'))
    img.src = url
  })
}

export const isCoverImage = (file: File) =>
  (file.type ?? '').startsWith('image/') || /\.(png|jpe?g|webp|bmp|gif|avif|svg)$/i.test(file.name)

export function createBookActions({ library, settings, selection, readerOnly, openBookId, closeReader }: BookActionDeps) {
  const { books } = library
  const { bookMenu } = selection
  const menuBook = computed(() => books.value.find((b) => b.id === bookMenu.id))
  const deleteId = ref('')
  const shareExportId = ref('')

  // Cover scale steps, bounded by the row height of the current view settings.
  const canGrowCover = computed(() => !!menuBook.value && canStepCoverScale(menuBook.value.coverScale, 1, settings.view.value))
  const canShrinkCover = computed(() => !!menuBook.value && canStepCoverScale(menuBook.value.coverScale, -1, settings.view.value))
  function stepCoverScale(id: string, direction: 1 | -1) {
    const card = books.value.find((b) => b.id === id)
    if (!card) return
    const current = card.coverScale || 1
    const next = steppedCoverScale(card.coverScale, direction, settings.view.value)
    if (Math.abs(next - current) < 0.0001) return
    const fields = { coverScale: next, updatedAt: Date.now() }
    library.patchBooks(new Map([[id, fields]]))
    updateStoredBookFields([{ id, fields }]).catch((e) => console.warn('保存封面大小失败。', e))
    bookMenu.id = ''
  }

  // The custom cover: the menu remembers the book, the frame's file input picks the image.
  let coverBookId = ''
  function chooseCustomCover(pick: () => void) {
    coverBookId = bookMenu.id
    bookMenu.id = ''
    pick()
  }
  async function setCustomCoverFile(file: File | undefined) {
    const id = coverBookId
    if (!file || !id || !isCoverImage(file)) return
    try {
      const dataUrl = await readAsDataUrl(file)
      const size = await imageSize(dataUrl)
      await setBookCustomCover(id, { customCoverDataUrl: dataUrl, customCoverWidth: size.width, customCoverHeight: size.height })
      await library.reload()
    } catch (e) {
      showExportNotice('error', '自定义封面设置失败。', e instanceof Error && e.message ? e.message : '自定义封面设置失败。')
    }
  }
  async function clearCustomCover() {
    const id = bookMenu.id
    bookMenu.id = ''
    try {
      await setBookCustomCover(id, { customCoverDataUrl: '', customCoverWidth: undefined, customCoverHeight: undefined })
      await library.reload()
    } catch (e) {
      showExportNotice('error', '自定义封面设置失败。', e instanceof Error ? e.message : '')
    }
  }

  function requestDeleteBook(id: string) {
    if (!books.value.some((b) => b.id === id)) return
    selection.closeMenus()
    deleteId.value = id
  }
  async function deleteBook() {
    const id = deleteId.value
    deleteId.value = ''
    if (!id) return
    if (openBookId() === id) closeReader()
    if (selection.infoBookId.value === id) selection.infoBookId.value = ''
    bookMenu.id = ''
    await deleteBookRecord(id)
    clearReadingProgress(id)
    void deleteBookCacheEntries(id)
    for (const hook of bookDeletionHooks) void Promise.resolve(hook(id)).catch(() => {})
    if (selection.selectedId.value === id) selection.selectedId.value = ''
    await library.reload()
  }

  function openShareExport(id: string) {
    if (readerOnly()) return
    bookMenu.id = ''
    shareExportId.value = id
  }

  return {
    menuBook,
    deleteId,
    shareExportId,
    canGrowCover,
    canShrinkCover,
    stepCoverScale,
    chooseCustomCover,
    setCustomCoverFile,
    clearCustomCover,
    requestDeleteBook,
    deleteBook,
    openShareExport,
  }
}
export type BookActions = ReturnType<typeof createBookActions>
