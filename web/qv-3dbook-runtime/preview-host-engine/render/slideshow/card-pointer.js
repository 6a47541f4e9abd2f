// Pointer input of the WebGL slideshow: a press on a ring or track grabs it,
// a move drags the card pair (or the ring or track) or pans a zoomed page, and
// a release ends the drag or becomes a swipe or a tap.
import { listenAll, pressState } from './stage-taps.js'
import { releaseDecision } from './slideshow-transitions.js'
import { webglSwipeThreshold } from './card-pair-effects.js'

/** Listens on the renderer's root; leaves the remover in `r.unbind`. `layout` redraws at the new pan. */
export function bindCardPointer(r, layout) {
  const down = (e) => {
    if (e.button !== 0) return
    r.pointerState = pressState(r, e)
    // Rings and tracks are dragged as a whole; only from rest (no kept ring, burst view or step).
    if (r.multi && r.zoom === 1 && !r.isAnimating && !r.multi.busy && r.card) r.multi.drag.press()
  }
  const move = (e) => {
    const p = r.pointerState
    if (!p.down) return
    const dx = e.clientX - p.x
    const dy = e.clientY - p.y
    if (Math.max(Math.abs(dx), Math.abs(dy)) > 4) p.dragging = true
    if (r.zoom === 1 && !r.isAnimating && !r.drags.settling && p.dragging) {
      if (r.multi) {
        const m = r.drags.sizes(dx, dy)
        if (r.multi.drag.move(m.primary, m.along)) {
          p.pageFlipActive = true
          r.annotations.replaceChildren()
        }
        return
      }
      if (r.effect === 'star-gate') r.drags.pushMove(dx, dy)
      else r.drags.reelMove(dx, dy)
      return
    }
    if (r.zoom > 1 && p.dragging && r.fit) {
      // World units per pixel, y pointing up.
      r.panX = p.panX + (dx * r.fit.viewW) / Math.max(1, r.root.clientWidth)
      r.panY = p.panY - (dy * r.fit.viewH) / Math.max(1, r.root.clientHeight)
      layout()
    }
  }
  const up = (e) => {
    const p = r.pointerState
    if (!p.down) return
    r.pointerState = { down: false, dragging: false, pageFlipActive: false }
    if (r.zoom > 1 && p.dragging) return
    const dx = e.clientX - p.x
    const dy = e.clientY - p.y
    const vertical = r.axis === 'vertical'
    const threshold = webglSwipeThreshold(vertical ? r.root.clientHeight : r.root.clientWidth)
    if (r.drags.release(vertical ? dy : dx, threshold)) return
    if (r.multi?.drag.release()) return
    const decision = releaseDecision({ primary: vertical ? dy : dx, moved: p.dragging, threshold })
    r.taps.release(decision, e, r.root.getBoundingClientRect())
  }
  const cancel = () => {
    r.pointerState = { down: false, dragging: false, pageFlipActive: false }
    r.multi?.drag.release({ cancelled: true })
  }
  r.unbind = listenAll(r.root, { pointerdown: down, pointermove: move, pointerup: up, pointercancel: cancel })
}
