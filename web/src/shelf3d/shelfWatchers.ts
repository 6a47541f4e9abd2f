// What the shelf follows in its props. What changes the picture wakes the
// frame loop where it happens (a layout request, a highlight refresh, the look
// taking new settings): a parent handing over equal copies costs no frames.
import { watch } from 'vue'
import { columnsSignature, layoutKeys } from './shelfKeys'
import { allCards, layoutShelfScene, requestLayout } from './shelfLayout'
import { clearSpotlight, focusBook, refreshHighlights } from './shelfHighlights'
import { now, type ShelfState } from './shelfState'

export function watchShelfProps(s: ShelfState): void {
  const { props } = s
  watch(
    () => columnsSignature(props.columns),
    () => {
      const t = now()
      const count = s.pageCount.value
      if (count === s.lastPageCount && (t < s.dropEchoUntil || (s.expectDropEcho && t < s.dropSettleUntil))) {
        // The caller echoing our own drop: positions already match, keep the cards current.
        s.expectDropEcho = false
        for (const { card } of allCards(s)) {
          const st = s.books.get(card.id)
          if (st) st.card = card
        }
        return
      }
      s.expectDropEcho = false
      const last = props.columns[props.columns.length - 1]
      if (s.look && count === s.lastPageCount + 1 && last && last.bookCount === 0 && s.lastPageCount > 0) {
        layoutShelfScene(s, { appended: true })
        return
      }
      requestLayout(s)
    },
  )
  watch(
    () => props.theme.id,
    () => s.look?.setTheme(props.theme),
  )
  // A string source, so unrelated setting changes (background, lights) do not count.
  watch(
    () => `${props.theme.id}#${layoutKeys(props.layout, s.view.value, s.compact.value, { W: 0, H: 0 }).structure}`,
    () => {
      s.dropSettleUntil = 0
      s.expectDropEcho = false
      requestLayout(s, true)
    },
  )
  watch(
    () => props.selectedBookId,
    () => refreshHighlights(s),
  )
  watch(
    () => props.spotlightBookId,
    (id) => {
      if (id) focusBook(s, id, { spotlight: true })
      else clearSpotlight(s)
    },
  )
  // Compared as text: a parent handing over an equal copy repaints nothing.
  watch(
    () => JSON.stringify(s.view.value),
    () => s.look?.setViewSettings(s.view.value),
  )
  watch(
    () => JSON.stringify(s.light.value),
    () => s.look?.setLightSettings(s.light.value),
  )
}
