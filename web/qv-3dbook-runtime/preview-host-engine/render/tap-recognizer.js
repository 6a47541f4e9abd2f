// Tap and double-tap recognition on pages: a tap waits for a second one
// close in time and place before it counts as a single tap.

export const TAP_ZONE_LEFT = 0.42
export const TAP_ZONE_RIGHT = 0.58
export const DOUBLE_TAP_MS = 240
export const DOUBLE_TAP_PX = 34
export const ZONELESS_DOUBLE_TAP_MS = 420
export const ZONELESS_DOUBLE_TAP_PX = 40
export const DBLCLICK_GUARD_MS = 320

/** Tap zone of a position along the canvas (fraction of its width, height on a vertical axis). */
export function tapZone(fraction) {
  if (fraction < TAP_ZONE_LEFT) return 'left'
  if (fraction > TAP_ZONE_RIGHT) return 'right'
  return null
}

export class TapRecognizer {
  /** handlers: onTapLeft, onTapRight, onDoubleTapPage; timers injectable for tests. */
  constructor(
    handlers,
    { setTimer = (fn, ms) => setTimeout(fn, ms), clearTimer = (id) => clearTimeout(id), now = () => performance.now() } = {},
  ) {
    this.handlers = handlers
    this.setTimer = setTimer
    this.clearTimer = clearTimer
    this.now = now
    this.pending = null
    this.lastDoubleTapAt = -Infinity
  }

  /** A tap on a page: { x, y, localX, localY, zone, zoom }. */
  tap(tap) {
    const t = this.now()
    const previous = this.pending
    if (previous) {
      const limitMs = previous.zone ? DOUBLE_TAP_MS : ZONELESS_DOUBLE_TAP_MS
      const limitPx = previous.zone ? DOUBLE_TAP_PX : ZONELESS_DOUBLE_TAP_PX
      if (t - previous.at <= limitMs && Math.hypot(tap.x - previous.x, tap.y - previous.y) <= limitPx) {
        this.cancel()
        this.lastDoubleTapAt = t
        this.handlers.onDoubleTapPage?.({ x: tap.x, y: tap.y, localX: tap.localX, localY: tap.localY })
        return 'double'
      }
      this.#fire(previous)
    }
    const wait = tap.zone ? DOUBLE_TAP_MS : ZONELESS_DOUBLE_TAP_MS
    this.pending = { ...tap, at: t, timer: this.setTimer(() => this.#fire(this.pending), wait) }
    return 'pending'
  }

  #fire(tap) {
    if (!tap || tap !== this.pending) return
    this.clearTimer(tap.timer)
    this.pending = null
    if (!(tap.zoom <= 1.001)) return
    if (tap.zone === 'left') this.handlers.onTapLeft?.()
    else if (tap.zone === 'right') this.handlers.onTapRight?.()
  }

  /** A browser double click on a page. */
  doubleClick(event, { turning = false } = {}) {
    if (turning || this.now() - this.lastDoubleTapAt <= DBLCLICK_GUARD_MS) return false
    this.cancel()
    this.handlers.onDoubleTapPage?.(event)
    return true
  }

  cancel() {
    if (this.pending) this.clearTimer(this.pending.timer)
    this.pending = null
  }
}
