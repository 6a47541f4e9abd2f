// Saved reading progress: written 900 ms after the page settles, and at once
// before another document opens or the reader closes.
import type { Ref } from 'vue'
import { saveReadingProgress } from '../shared/readingProgress'
import type { PdfReaderBook } from './pdfTypes'
import { progressEntry } from './readerMath'

const PROGRESS_DELAY = 900

export function useReaderProgress(d: {
  on: () => boolean
  book: () => PdfReaderBook | null
  docOpen: Ref<boolean>
  page: Ref<number>
  total: Ref<number>
}) {
  let timer = 0
  let pending = false

  function schedule() {
    if (!d.on()) return
    pending = true
    clearTimeout(timer)
    timer = window.setTimeout(flush, PROGRESS_DELAY)
  }

  function flush() {
    clearTimeout(timer)
    if (!pending) return
    pending = false
    const book = d.book()
    if (!book?.bookId || !d.docOpen.value || d.total.value <= 0 || d.page.value < 1) return
    saveReadingProgress(book.bookId, progressEntry(d.page.value, d.total.value))
  }

  return { schedule, flush }
}
