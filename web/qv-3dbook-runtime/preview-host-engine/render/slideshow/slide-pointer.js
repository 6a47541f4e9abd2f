// Pointer input of the element slideshow: a zoomed page pans, otherwise a
// move drives the interactive drag, and a release is a swipe, a tap or the
// end of the drag.
import { listenAll, pressState } from './stage-taps.js'
import { pageBox, panBounds, releaseDecision, swipeThreshold } from './slideshow-transitions.js'

/** Listens on the renderer's root; leaves the remover in `renderer.unbind`. */
export function bindSlidePointer(r) {
  const down = (e) => {
    if (e.button !== 0) return
    r.pointerState = pressState(r, e)
    r.root.setPointerCapture?.(e.pointerId)
  }
  const move = (e) => {
    const p = r.pointerState
    if (!p.down) return
    const dx = e.clientX - p.x
    const dy = e.clientY - p.y
    if (r.zoom > 1) {
      if (!p.dragging && Math.max(Math.abs(dx), Math.abs(dy)) <= 1) return
      p.dragging = true
      r.root.classList.add('is-panning')
      const box = pageBox({
        width: r.root.clientWidth,
        height: r.root.clientHeight,
        insets: r.insets,
        aspect: r.slide?.aspect,
        zoom: r.displayZoom,
      })
      const b = panBounds(box)
      r.panX = Math.min(b.x, Math.max(-b.x, p.panX + dx))
      r.panY = Math.min(b.y, Math.max(-b.y, p.panY + dy))
      r.updateLayout()
    } else {
      if (Math.max(Math.abs(dx), Math.abs(dy)) > 10) p.dragging = true
      r.slideDrag.dragMove(dx, dy)
    }
  }
  const up = (e) => {
    const p = r.pointerState
    if (!p.down) return
    r.pointerState = { down: false, dragging: false, pageFlipActive: false }
    r.root.classList.remove('is-panning')
    const dx = e.clientX - p.x
    const dy = e.clientY - p.y
    if (r.drag) {
      r.slideDrag.dragRelease(dx, dy)
      return
    }
    const vertical = r.axis === 'vertical'
    const primary = vertical ? dy : dx
    const threshold = swipeThreshold(vertical ? r.root.clientHeight : r.root.clientWidth)
    const panned = r.zoom > 1 && p.dragging
    const decision = panned ? 'none' : releaseDecision({ primary, moved: p.dragging || Math.hypot(dx, dy) > 4, threshold })
    r.taps.release(decision, e, r.root.getBoundingClientRect())
  }
  const cancel = () => {
    r.pointerState = { down: false, dragging: false, pageFlipActive: false }
    if (r.drag) r.slideDrag.dragSettle(false)
  }
  r.unbind = listenAll(r.root, { pointerdown: down, pointermove: move, pointerup: up, pointercancel: cancel })
}
