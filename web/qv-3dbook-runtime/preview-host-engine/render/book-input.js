// Pointer and touch input of the book canvas: presses that turn pages or
// pan a zoomed book, hover lifts, pinch zoom, taps and double taps.
import { TapRecognizer, tapZone } from './tap-recognizer.js'
import { findLinkAt } from '../text/text-geometry.js'

export class BookInput {
  constructor(renderer) {
    this.r = renderer
    this.touchDevice = typeof window !== 'undefined' && ('ontouchstart' in window || (navigator.maxTouchPoints || 0) > 0)
    this.taps = new TapRecognizer({
      onTapLeft: () => renderer.handlers.onTapLeft?.(),
      onTapRight: () => renderer.handlers.onTapRight?.(),
      onDoubleTapPage: (e) => renderer.handlers.onDoubleTapPage?.(e),
    })
    this.press = null
    this.lastPanApply = 0
    const canvas = renderer.renderer.domElement
    this.canvas = canvas
    this.listeners = {
      pointerdown: (e) => this.#pointerDown(e),
      pointermove: (e) => this.#pointerMove(e),
      pointerup: (e) => this.#pointerUp(e),
      pointercancel: (e) => this.#pointerUp(e, { cancelled: true }),
      pointerleave: (e) => this.#pointerLeave(e),
      dblclick: (e) => this.#doubleClick(e),
    }
    for (const [type, fn] of Object.entries(this.listeners)) canvas.addEventListener(type, fn)
    if (this.touchDevice) {
      canvas.style.touchAction = 'none'
      this.touchListeners = {
        touchstart: (e) => this.handleTouch('touchstart', e),
        touchmove: (e) => this.handleTouch('touchmove', e),
        touchend: (e) => this.handleTouch('touchend', e),
        touchcancel: (e) => this.handleTouch('touchcancel', e),
        gesturestart: (e) => e.preventDefault(),
      }
      for (const [type, fn] of Object.entries(this.touchListeners)) canvas.addEventListener(type, fn, { passive: false })
    }
  }

  #primary(e) {
    if (e.pointerType === 'touch') return !this.touchDevice
    return e.pointerType !== 'mouse' || e.button === 0
  }

  #pointerDown(e) {
    if (!this.#primary(e)) return
    this.r.lastPointerType = e.pointerType || 'mouse'
    if (this.pressAt(e.clientX, e.clientY)) {
      try {
        this.canvas.setPointerCapture(e.pointerId)
      } catch {
        /* capture is a convenience */
      }
    }
  }

  #pointerMove(e) {
    if (e.pointerType === 'touch' && this.touchDevice) return
    if (!this.press) {
      if (e.pointerType === 'mouse') this.hoverAt(e.clientX, e.clientY)
      return
    }
    this.moveTo(e.clientX, e.clientY, e.pointerType === 'mouse')
  }

  #pointerUp(e, { cancelled = false } = {}) {
    if (e.pointerType === 'touch' && this.touchDevice) return
    try {
      this.canvas.releasePointerCapture(e.pointerId)
    } catch {
      /* nothing captured */
    }
    this.releaseAt(e.clientX, e.clientY, { cancelled })
  }

  #pointerLeave(e) {
    if (e.pointerType === 'touch' && this.touchDevice) return
    if (!this.press) {
      this.r.turns.hoverAt(null)
      return
    }
    if (this.canvas.hasPointerCapture?.(e.pointerId)) return
    this.releaseAt(e.clientX, e.clientY, { cancelled: true, left: true })
  }

  #doubleClick(e) {
    const hit = this.r.hitTest(e.clientX, e.clientY)
    if (!hit) return
    const rect = this.canvas.getBoundingClientRect()
    this.taps.doubleClick(
      { x: e.clientX, y: e.clientY, localX: e.clientX - rect.left, localY: e.clientY - rect.top },
      { turning: this.r.turns.active },
    )
  }

  // ---- shared press / move / release logic (pointers and touches) --------------------

  pressAt(x, y) {
    const r = this.r
    const t = r.turns
    if ((t.manual && t.manual.mode === 'drag') || t.pool.running.length) return false
    const zoomed = r.viewport.zoom > 1.001
    r.pointerState = { down: true, dragging: false, pageFlipActive: false }
    if (!zoomed) {
      if (t.manual) t.finishManual({ notify: true })
      const hit = r.hitTest(x, y)
      t.press(hit, x, y)
      this.press = { x, y, zoomed: false, moved: false, hit }
    } else {
      this.press = { x, y, zoomed: true, moved: false, hit: null }
    }
    return true
  }

  moveTo(x, y, mouse = false) {
    const r = this.r
    const p = this.press
    if (!p) return
    const dx = x - p.x
    const dy = y - p.y
    const threshold = p.zoomed ? 0.5 : 4
    if (!p.moved && Math.abs(dx) <= threshold && Math.abs(dy) <= threshold) return
    p.moved = true
    r.pointerState.dragging = true
    if (!p.zoomed) {
      r.turns.move(x, y)
      return
    }
    const now = r.now()
    if (mouse && now - this.lastPanApply >= 4) {
      this.lastPanApply = now
      r.pendingPanDragTransform = null
      r.viewport.panMove(dx, dy)
    } else {
      r.pendingPanDragTransform = { dx, dy }
      r.requestTick()
    }
  }

  /** Applies a pan move merged into this frame. */
  flushPan() {
    const pending = this.r.pendingPanDragTransform
    if (!pending) return false
    this.r.pendingPanDragTransform = null
    this.r.viewport.panMove(pending.dx, pending.dy)
    return true
  }

  releaseAt(x, y, { cancelled = false, left = false } = {}) {
    const r = this.r
    const p = this.press
    this.press = null
    r.pointerState = { down: false, dragging: false, pageFlipActive: false }
    if (!p) return
    if (p.zoomed) {
      this.flushPan()
      r.viewport.panEnd()
    } else {
      r.turns.release({ cancelled: cancelled && !left ? true : false })
    }
    if (p.moved || cancelled) return
    this.#click(x, y, p)
  }

  #click(x, y, press) {
    const r = this.r
    const hit = press.zoomed ? r.hitTest(x, y) : (press.hit ?? r.hitTest(x, y))
    const rect = this.canvas.getBoundingClientRect()
    const zoom = r.viewport.zoom
    if (hit) {
      const annotation = findLinkAt(hit.payload?.annotations, hit.u, hit.v)
      if (annotation) {
        r.handlers.onAnnotation?.(annotation)
        return
      }
      const fraction = r.pageFlipAxis === 'vertical' ? (y - rect.top) / rect.height : (x - rect.left) / rect.width
      this.taps.tap({ x, y, localX: x - rect.left, localY: y - rect.top, zone: tapZone(fraction), zoom })
      return
    }
    const inside = x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom
    if (zoom <= 1.001 && inside) {
      if (x - rect.left < rect.width / 2) r.handlers.onTapBackgroundLeft?.()
      else r.handlers.onTapBackgroundRight?.()
    }
  }

  hoverAt(x, y) {
    const r = this.r
    if (r.viewport.zoom > 1.001 || r.turns.active || r.viewport.busy()) {
      r.turns.hoverAt(null)
      return
    }
    r.turns.hoverAt(r.hitTest(x, y))
    r.requestTick()
  }

  // ---- touches -----------------------------------------------------------------------

  /** Touch handling shared by the canvas and touches the host captured elsewhere. */
  handleTouch(type, e) {
    const r = this.r
    const touches = e.touches ?? []
    const changed = e.changedTouches ?? []
    const distance = () => Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY)
    if (e.cancelable) e.preventDefault?.()
    r.lastPointerType = 'touch'
    if (type === 'touchstart') {
      if (touches.length >= 2) {
        if (r.turns.active) return false
        this.taps.cancel()
        r.turns.hoverAt(null)
        this.flushPan()
        if (this.press) {
          if (this.press.zoomed) r.viewport.panEnd()
          this.press = null
        }
        r.pointerState = { down: true, dragging: false, pageFlipActive: false }
        r.viewport.pinchStart(distance())
        return true
      }
      const t = touches[0] ?? changed[0]
      return t ? this.pressAt(t.clientX, t.clientY) : false
    }
    if (type === 'touchmove') {
      if (r.viewport.pinch && touches.length >= 2) {
        r.viewport.pinchMove(distance())
        return true
      }
      const t = touches[0]
      if (t && this.press) {
        this.moveTo(t.clientX, t.clientY)
        return true
      }
      return false
    }
    if (r.viewport.pinch) {
      r.viewport.pinchEnd()
      const left = touches[0]
      if (left && r.viewport.zoom > 1 && Math.abs(r.viewport.gestureScale - 1) < 1e-4) {
        this.press = { x: left.clientX, y: left.clientY, zoomed: true, moved: true, hit: null }
        r.viewport.panStart()
      } else r.pointerState = { down: false, dragging: false, pageFlipActive: false }
      return true
    }
    const t = changed[0]
    if (!t) return false
    this.releaseAt(t.clientX, t.clientY, { cancelled: type === 'touchcancel' })
    return true
  }

  destroy() {
    this.taps.cancel()
    for (const [type, fn] of Object.entries(this.listeners)) this.canvas.removeEventListener(type, fn)
    if (this.touchListeners) for (const [type, fn] of Object.entries(this.touchListeners)) this.canvas.removeEventListener(type, fn)
  }
}
