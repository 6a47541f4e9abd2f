// Taps on a slideshow stage, shared by the element and the WebGL slideshow: a
// second tap close by within DOUBLE_TAP_MS is a double tap; a lone tap counts
// once that time has passed, on the left or the right half of the stage.
import { DOUBLE_TAP_DISTANCE, DOUBLE_TAP_MS } from './slideshow-transitions.js'

export class StageTaps {
  /** `handlers` answers the renderer's current interaction handlers. */
  constructor(handlers) {
    this.handlers = handlers
    this.pending = null
  }

  tap(x, y, rect) {
    const prev = this.pending
    if (prev && Math.hypot(x - prev.x, y - prev.y) <= DOUBLE_TAP_DISTANCE) {
      clearTimeout(prev.timer)
      this.pending = null
      this.handlers().onDoubleTapPage?.()
      return
    }
    if (prev) clearTimeout(prev.timer)
    const left = x < rect.left + rect.width / 2
    const timer = setTimeout(() => {
      this.pending = null
      if (left) this.handlers().onTapLeft?.()
      else this.handlers().onTapRight?.()
    }, DOUBLE_TAP_MS)
    this.pending = { x, y, timer }
  }

  /** Acts on a release's decision: a swipe steps (towards the start of the axis: forward), a tap waits for a second one; taps on annotations are theirs. */
  release(decision, e, rect) {
    if (decision === 'backward') this.handlers().onTapLeft?.()
    else if (decision === 'forward') this.handlers().onTapRight?.()
    else if (decision === 'tap' && !e.target?.closest?.('.qv-slideshow-annotation')) this.tap(e.clientX, e.clientY, rect)
  }

  cancel() {
    clearTimeout(this.pending?.timer)
    this.pending = null
  }
}

/** Adds the listeners to `target`; answers the function that removes them again. */
export function listenAll(target, listeners) {
  for (const [type, fn] of Object.entries(listeners)) target.addEventListener(type, fn)
  return () => {
    for (const [type, fn] of Object.entries(listeners)) target.removeEventListener(type, fn)
  }
}

/** The pointer state of a fresh press: where it went down and the pan it started from. */
export function pressState(r, e) {
  return { down: true, dragging: false, pageFlipActive: false, x: e.clientX, y: e.clientY, panX: r.panX, panY: r.panY }
}
