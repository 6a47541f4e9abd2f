// Which books stand out: the selection and the spotlight lift and light a
// book, newly added books flash until looked at.
import { addFlash, highlightOf } from './bookMotion'
import { goToPage, now, range, type ShelfState } from './shelfState'

export function refreshHighlights(s: ShelfState): void {
  s.wake()
  for (const st of s.books.values()) {
    const h = highlightOf(st.id, s.props.selectedBookId, s.spotlightId, s.spotlightOn)
    st.targetScale = h.scale
    st.liftZ = h.liftZ
    st.visual.setGlow(h.glow)
  }
}

/** Scrolls to the book's page and, unless told otherwise, puts the spotlight on it. */
export function focusBook(s: ShelfState, id: string, options: { spotlight?: boolean } | boolean = {}): void {
  const spotlight = typeof options === 'boolean' ? options : options.spotlight !== false
  const st = s.books.get(id)
  const row = st ? s.rows.find((r) => r.key === st.rowKey) : undefined
  if (row && range(s) > 0) goToPage(s, row.page, true)
  else if (!st) {
    const page = s.props.columns.findIndex((p) => p.sections.some((sec) => sec.books.some((b) => b.id === id)))
    if (page >= 0 && range(s) > 0) goToPage(s, page, true)
  }
  if (!spotlight) {
    s.spotlightOn = false
    s.spotlightBlend = 0
  } else {
    s.spotlightId = id
    s.spotlightOn = true
  }
  refreshHighlights(s)
}

export function clearSpotlight(s: ShelfState): void {
  s.spotlightOn = false
  refreshHighlights(s)
}

export function flashNewBooks(s: ShelfState, ids: string[]): void {
  s.wake()
  if (!s.flashIds.length) s.flashStart = now()
  s.flashIds = addFlash(s.flashIds, ids)
}

export function clearNewBookFlash(s: ShelfState): void {
  s.flashIds = []
  s.wake()
}
