// The find bar's state: query, hits and status, with next/previous stepping.
import { reactive, type ShallowRef } from 'vue'
import type { PdfDoc } from './pdfTypes'
import { searchPdfText, searchStatus, stepHit, type SearchHit } from './pdfSearch'

export function usePdfFind(doc: ShallowRef<PdfDoc | null>, goTo: (page: number) => void) {
  const find = reactive({
    open: false,
    query: '',
    caseSensitive: false,
    hits: [] as SearchHit[],
    hitIndex: -1,
    status: '',
    error: false,
  })
  let generation = 0

  /** Empties hits and status; a running search is dropped. */
  function resetResults() {
    find.hits = []
    find.hitIndex = -1
    find.status = ''
    find.error = false
    generation++
  }
  function close() {
    find.open = false
    find.query = ''
    resetResults()
  }
  function toggle() {
    find.open = !find.open
    if (!find.open) close()
  }
  async function run() {
    const gen = ++generation
    const found = await searchPdfText(doc.value, find.query, find.caseSensitive, () => gen !== generation)
    if (found === null) return
    find.hits = found.hits
    find.hitIndex = found.hits.length ? 0 : -1
    const status = searchStatus(found)
    find.status = status.text
    find.error = status.error
  }
  function step(direction: 1 | -1) {
    if (!find.hits.length) return
    find.hitIndex = stepHit(find.hitIndex, find.hits.length, direction)
    goTo(find.hits[find.hitIndex].page)
  }

  return { find, resetResults, close, toggle, run, step }
}
