// Pointer input of the document strip: mouse and pen drag the strip (with
// inertia), touch scrolls natively, a click on a page steps, a double click
// or double tap zooms the page under it. Over the text-copy layer the browser
// cannot scroll the strip (the layer is not inside it), so a touch drag there
// pans it here like a pen.
import { TEXT_SELECTION_LAYER_CLASS } from '../../shared/overlay-classes.js'
import { inertiaStart, inertiaStep, smoothVelocity, tapSide } from './document-layout.js'

const PAN_THRESHOLD = 4
const CLICK_WAIT_MS = 390
const DRAG_CLICK_SUPPRESS_MS = 180
const PEN_MOUSE_GUARD_MS = 700
const TOUCH_TAP = { distance: 12, ms: 520, secondMs: 340, secondDistance: 36 }
const PINCH = { minDistance: 16, threshold: 0.015, resetAt: 1.018, resetMs: 120, settleMs: 80, clicksDuring: 420, clicksAfter: 520 }

const TEXT_LAYER = `.${TEXT_SELECTION_LAYER_CLASS}`

const BLOCKED =
  '.qv-document-annotation, .qv-engine-toolbar, .qv-engine-dialog, .qv-engine-panel, .qv-engine-side-nav, .qv-engine-overflow, ' +
  'button, input, select, textarea, a, [role="button"], [contenteditable=""], [contenteditable="true"]'

export class DocumentPointer {
  constructor(renderer) {
    this.r = renderer
    this.pan = null
    this.inertiaFrame = 0
    this.clickTimer = 0
    this.suppressClicksUntil = 0
    this.suppressDoubleUntil = 0
    this.penAt = -Infinity
    this.lastTouchTap = null
    this.touchDown = null
    this.pinchActive = false
    this.touches = new Map()
    this.pinch = null
    const s = renderer.scroller
    const c = renderer.container ?? s
    this.offs = []
    const on = (target, type, fn, opts) => {
      target.addEventListener(type, fn, opts)
      this.offs.push(() => target.removeEventListener(type, fn, opts))
    }
    on(c, 'pointerdown', (e) => this.#down(e))
    on(window, 'pointermove', (e) => this.#move(e))
    on(window, 'pointerup', (e) => this.#up(e))
    on(window, 'pointercancel', (e) => this.#up(e, true))
    on(s, 'click', (e) => this.#click(e))
    on(s, 'dblclick', (e) => this.#dblclick(e))
  }

  #blocked(target) {
    if (!(target instanceof Element)) return false
    if (target.closest(BLOCKED)) return true
    const layer = document.querySelector(TEXT_LAYER)
    return !!layer && !layer.hidden && !layer.classList.contains('is-search-only')
  }

  #down(e) {
    if (e.pointerType === 'touch') {
      this.touches.set(e.pointerId, { x: e.clientX, y: e.clientY })
      if (this.touches.size === 2) this.#startPinch()
      else {
        this.touchDown = { x: e.clientX, y: e.clientY, t: performance.now(), id: e.pointerId }
        if (this.touches.size === 1 && e.target instanceof Element && e.target.closest(TEXT_LAYER)) this.#startPan(e)
      }
      return
    }
    if (e.button !== 0 || this.#blocked(e.target)) return
    if (e.pointerType === 'pen') this.penAt = performance.now()
    else if (performance.now() - this.penAt < PEN_MOUSE_GUARD_MS) return
    // The mouse pans from the strip itself; a pen from anywhere in the reader.
    if (e.pointerType === 'mouse' && !this.r.scroller.contains(e.target)) return
    this.#startPan(e)
    if (e.pointerType === 'pen') {
      try {
        this.r.container.setPointerCapture?.(e.pointerId)
      } catch {
        // capture is a nicety
      }
    }
  }

  #startPan(e) {
    this.stopInertia()
    const s = this.r.scroller
    this.pan = {
      id: e.pointerId,
      x: e.clientX,
      y: e.clientY,
      left: s.scrollLeft,
      top: s.scrollTop,
      vx: 0,
      vy: 0,
      t: performance.now(),
      moved: false,
    }
    this.r.pointerState = { down: true, dragging: false, pageFlipActive: false }
  }

  #move(e) {
    if (e.pointerType === 'touch' && this.touches.has(e.pointerId)) {
      this.touches.set(e.pointerId, { x: e.clientX, y: e.clientY })
      if (this.pinch) return this.#movePinch(e)
    }
    const p = this.pan
    if (!p || e.pointerId !== p.id) return
    const dx = e.clientX - p.x
    const dy = e.clientY - p.y
    if (!p.moved && Math.hypot(dx, dy) <= PAN_THRESHOLD) return
    if (!p.moved) {
      p.moved = true
      this.r.readerMoved()
      this.r.root.classList.add('is-panning')
      this.r.pointerState = { down: true, dragging: true, pageFlipActive: false }
    }
    const s = this.r.scroller
    const beforeLeft = s.scrollLeft
    const beforeTop = s.scrollTop
    s.scrollLeft = Math.round(p.left - dx)
    s.scrollTop = Math.round(p.top - dy)
    const now = performance.now()
    const dt = now - p.t
    if (dt >= 8) {
      p.vx = smoothVelocity(p.vx, (s.scrollLeft - beforeLeft) / dt)
      p.vy = smoothVelocity(p.vy, (s.scrollTop - beforeTop) / dt)
      p.t = now
    }
    e.preventDefault?.()
  }

  #up(e, cancelled = false) {
    if (e.pointerType === 'touch') this.#touchUp(e, cancelled)
    this.#endPan(e, cancelled)
  }

  #endPan(e, cancelled) {
    const p = this.pan
    if (!p || e.pointerId !== p.id) return
    this.pan = null
    this.r.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.r.root.classList.remove('is-panning')
    if (!p.moved) return
    this.suppressClicksUntil = performance.now() + DRAG_CLICK_SUPPRESS_MS
    if (!cancelled && this.r.inertiaEnabled) this.#startInertia(p.vx, p.vy)
  }

  #touchUp(e, cancelled) {
    this.touches.delete(e.pointerId)
    if (this.pinch) {
      if (this.touches.size < 2) this.#endPinch()
      return
    }
    const d = this.touchDown
    this.touchDown = null
    if (!d || cancelled || d.id !== e.pointerId) return
    const now = performance.now()
    if (Math.hypot(e.clientX - d.x, e.clientY - d.y) > TOUCH_TAP.distance || now - d.t > TOUCH_TAP.ms) return
    const page = this.r.pageAt(e.clientX, e.clientY)
    const prev = this.lastTouchTap
    if (
      prev &&
      prev.page === page &&
      now - prev.t <= TOUCH_TAP.secondMs &&
      Math.hypot(e.clientX - prev.x, e.clientY - prev.y) <= TOUCH_TAP.secondDistance
    ) {
      this.lastTouchTap = null
      this.suppressClicksUntil = now + 520
      this.suppressDoubleUntil = now + 620
      if (page) this.r.togglePageZoom(page)
      return
    }
    this.lastTouchTap = { page, x: e.clientX, y: e.clientY, t: now }
  }

  /** Two fingers at least 16 px apart start a pinch on the page nearest their midpoint. */
  #startPinch() {
    const [a, b] = [...this.touches.values()]
    const distance = Math.hypot(a.x - b.x, a.y - b.y)
    if (distance < PINCH.minDistance) return
    const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }
    const page = this.r.pageAt(mid.x, mid.y)
    if (!page) return
    this.touchDown = null
    // The second finger turns a touch pan over the text layer into the pinch.
    if (this.pan) this.#endPan({ pointerId: this.pan.id }, true)
    const startScale = this.r.pageZoom.page === page ? this.r.pageZoom.scale : 1
    this.pinch = { page, distance, startScale, scale: startScale, active: false }
    this.pinchActive = true
    this.r.readerMoved()
  }

  #movePinch(e) {
    const p = this.pinch
    const [a, b] = [...this.touches.values()]
    const scale = Math.min(4, Math.max(1, (p.startScale * Math.hypot(a.x - b.x, a.y - b.y)) / p.distance))
    if (!p.active && Math.abs(scale - p.startScale) <= PINCH.threshold) return
    p.active = true
    p.scale = scale
    this.suppressClicksUntil = performance.now() + PINCH.clicksDuring
    this.r.setPageZoom(p.page, scale, { anchor: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } })
    e.preventDefault?.()
  }

  #endPinch() {
    const p = this.pinch
    this.pinch = null
    this.pinchActive = false
    if (!p?.active) return
    this.suppressClicksUntil = performance.now() + PINCH.clicksAfter
    if (p.scale <= PINCH.resetAt) this.r.setPageZoom(p.page, 1, { duration: PINCH.resetMs, anchor: 'centre' })
    else this.r.settlePageZoom()
  }

  #startInertia(vx, vy) {
    // Velocities were measured as scroll movement, so inertia keeps scrolling that way.
    let v = inertiaStart(vx, vy)
    if (!v) return
    let last = performance.now()
    const s = this.r.scroller
    const step = (now) => {
      const frame = inertiaStep(v, now - last)
      last = now
      const left = s.scrollLeft
      const top = s.scrollTop
      s.scrollLeft = left + frame.dx
      s.scrollTop = top + frame.dy
      // An axis that hits an edge stops.
      v = { vx: s.scrollLeft === left ? 0 : frame.vx, vy: s.scrollTop === top ? 0 : frame.vy }
      if (frame.done || (v.vx === 0 && v.vy === 0)) {
        this.inertiaFrame = 0
        return
      }
      this.inertiaFrame = requestAnimationFrame(step)
    }
    this.inertiaFrame = requestAnimationFrame(step)
  }

  stopInertia() {
    cancelAnimationFrame(this.inertiaFrame)
    this.inertiaFrame = 0
  }

  #click(e) {
    if (performance.now() < this.suppressClicksUntil || this.#blocked(e.target)) return
    if (!e.target?.closest?.('.qv-document-page')) return
    clearTimeout(this.clickTimer)
    const root = this.r.root.getBoundingClientRect()
    const side = tapSide({ axis: this.r.axis, x: e.clientX - root.left, y: e.clientY - root.top, width: root.width, height: root.height })
    this.clickTimer = setTimeout(() => {
      this.clickTimer = 0
      if (this.r.zoom > 1.001 || this.r.pageZoom.scale > 1.018) return
      if (side === 'left') this.r.handlers.onTapLeft?.()
      else this.r.handlers.onTapRight?.()
    }, CLICK_WAIT_MS)
  }

  #dblclick(e) {
    clearTimeout(this.clickTimer)
    this.clickTimer = 0
    const now = performance.now()
    if (now < this.suppressDoubleUntil || this.#blocked(e.target)) return
    const page = this.r.pageAt(e.clientX, e.clientY)
    if (!page) return
    this.suppressDoubleUntil = now + 420
    this.r.togglePageZoom(page)
  }

  destroy() {
    this.stopInertia()
    clearTimeout(this.clickTimer)
    for (const off of this.offs.splice(0)) off()
  }
}
