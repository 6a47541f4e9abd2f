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

  cancel() {
    clearTimeout(this.pending?.timer)
    this.pending = null
  }
}
