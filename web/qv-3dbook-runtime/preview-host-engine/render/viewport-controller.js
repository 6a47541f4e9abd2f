// The book's place in its stage: fit into the safe area, portrait framing
// with spread focus, zoom with its transitions, pan with elastic overshoot
// and pinch. Writes the world transform of the renderer's `worldRoot`.
import {
  BoundedCache,
  computeFit,
  elasticLimit,
  elasticPan,
  focusPageBounds,
  isPortraitViewport,
  MAX_ZOOM,
  MIN_ZOOM,
  normalizeInsets,
  panBounds,
  pinchZoom,
  safeArea,
} from './viewport-fit.js'
import { ease } from './flip-motion.js'
import { closedRingBounds } from './binding-style.js'

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const lerp = (a, b, t) => a + (b - a) * t

export const QUALITY_RESTORE_MS = 110

export class ViewportController {
  constructor(renderer, options = {}) {
    this.r = renderer
    this.zoom = 1
    this.gestureScale = 1
    this.panX = 0
    this.panY = 0
    this.elasticX = 0
    this.elasticY = 0
    this.focusOffset = 0
    this.insets = { top: 0, right: 0, bottom: 0, left: 0 }
    this.layoutWidth = Math.max(0, Number(options.layoutViewportWidth) || 0)
    this.layoutHeight = Math.max(0, Number(options.layoutViewportHeight) || 0)
    this.forceDouble = options.forceDoubleSpreadOnPortrait === true
    this.fit = 1
    this.fitSignature = ''
    this.focusCache = new BoundedCache(128)
    this.transition = null
    this.primed = false
    this.last = { s: 1, x: 0, y: 0 }
    this.pinch = null
    this.pan = null
    this.zoomEndedAt = -Infinity
    this.qualityTimer = 0
  }

  get worldScale() {
    return this.fit * this.zoom * this.gestureScale
  }

  busy() {
    return !!this.transition || !!this.pinch || !!this.r.compositor?.zoomState
  }

  // ---- geometry ------------------------------------------------------------------------

  portrait() {
    const w = this.layoutWidth > 0 && this.layoutHeight > 0 ? this.layoutWidth : this.r.viewportWidth
    const h = this.layoutWidth > 0 && this.layoutHeight > 0 ? this.layoutHeight : this.r.viewportHeight
    return isPortraitViewport(w, h)
  }

  /** Portrait framing: one page of the spread at a time. */
  singlePageFit() {
    const r = this.r
    return !this.forceDouble && r.pageSpreadMode === 'double' && r.pageFlipAxis === 'horizontal' && this.portrait()
  }

  #focusSide(spread, focusPage) {
    const page = focusPage ?? spread.focusLogicalPage ?? spread.leftLogicalPage
    return page === spread.rightLogicalPage && page !== spread.leftLogicalPage ? 'right' : 'left'
  }

  /** Focus offset of a spread (0 unless the portrait framing applies to an open spread). */
  focusOffsetFor(spread, focusPage) {
    const r = this.r
    if (!spread || !this.singlePageFit() || r.resolveMode(spread) !== 'spread') return 0
    if (spread.leftLogicalPage == null || spread.rightLogicalPage == null) return 0
    const side = this.#focusSide(spread, focusPage)
    const key = `${spread.displayPage}|${side}|${r.pageWidth}|${0.045}|${r.pageFlipAxis}`
    const bounds = this.focusCache.get(key, () => focusPageBounds(side, r.pageWidth, 0.045))
    return -(bounds.min + bounds.max) / 2
  }

  referenceMode() {
    const r = this.r
    if (r.pageSpreadMode === 'single' || this.singlePageFit()) return 'single-focus'
    if (r.totalPages < 2) return r.currentMode
    return 'spread'
  }

  /** Visible content size (world units) of a mode, in screen orientation. */
  contentSize(mode = this.referenceMode()) {
    const r = this.r
    const w = r.pageWidth
    const h = r.pageHeight
    const gap = r.ringGapActive() ? r.ring.pageGap : 0
    let width = w
    if (r.binding === 'ring' && r.pageSpreadMode === 'double' && (mode === 'single-right' || mode === 'single-left')) {
      const b = closedRingBounds(mode, r.ring, w)
      width = b.max - b.min
    } else if (this.singlePageFit()) {
      const spread = r.turns?.active && r.turns.pool.newest ? r.turns.pool.newest.layout.fromSpread : r.spread
      if (r.totalPages < 2) width = w
      else if (spread && spread.leftLogicalPage != null && spread.rightLogicalPage != null) {
        const b = focusPageBounds(this.#focusSide(spread), w, 0.045)
        width = b.max - b.min
      } else width = w + Math.max(3.2 * 0.045, 0.018 * w, 0.12) + Math.max(1.6 * 0.045, 0.006 * w, 0.05)
    } else if (mode === 'single-focus') width = w
    else if (mode === 'spread') width = 2 * w + 2 * gap
    return r.pageFlipAxis === 'vertical' ? { w: h, h: width } : { w: width, h }
  }

  #computeFit() {
    const r = this.r
    const size = this.contentSize()
    const signature = [
      r.camera.fov,
      r.viewportWidth,
      r.viewportHeight,
      this.insets.top,
      this.insets.right,
      this.insets.bottom,
      this.insets.left,
      this.referenceMode(),
      size.w,
      size.h,
      r.renderTilt,
    ].join('|')
    if (signature === this.fitSignature) return this.fit
    if (this.transition?.reason === 'zoom' || r.compositor?.zoomState) return this.fit
    this.fitSignature = signature
    const { fit } = computeFit({
      viewportW: r.viewportWidth,
      viewportH: r.viewportHeight,
      insets: this.insets,
      contentW: size.w,
      contentH: size.h,
      tiltDeg: r.renderTilt,
      thickness: 0.045,
      horizontal: r.pageFlipAxis === 'horizontal',
    })
    this.fit = fit
    r.fitScale = fit
    return fit
  }

  area() {
    return safeArea(this.r.viewportWidth, this.r.viewportHeight, this.insets)
  }

  bounds(S = this.worldScale) {
    const size = this.contentSize()
    return panBounds(size.w, size.h, S, this.area())
  }

  /** The world transform for the current state. */
  target() {
    const r = this.r
    this.#computeFit()
    const S = this.worldScale
    const b = this.bounds(S)
    this.panX = clamp(this.panX, -b.x, b.x)
    this.panY = clamp(this.panY, -b.y, b.y)
    const area = this.area()
    const offset = r.modeOffset + this.focusOffset
    const [ox, oy] = r.pageFlipAxis === 'vertical' ? [0, -offset] : [offset, 0]
    return { s: S, x: this.panX + this.elasticX + ox * S + area.centreX, y: this.panY + this.elasticY + oy * S + area.centreY }
  }

  #write(t) {
    const root = this.r.worldRoot
    root.scale.setScalar(t.s)
    root.position.set(t.x, t.y, 0)
    this.last = { ...t }
    this.r.lastVisiblePageFramesSignature = ''
  }

  /**
   * Recomputes the fit and applies the world transform, at once or as a
   * viewport transition (options as the core passes them to applyBookTransform).
   */
  applyTransform(options = {}) {
    const r = this.r
    const to = this.target()
    const zoomRunning = this.transition?.reason === 'zoom'
    if (options.cancelViewportTransition) this.cancelTransition()
    if (options.viewportChange && !r.turns?.active) {
      const noPointer = !r.pointerState.down
      if (noPointer || options.transitionReason === 'zoom') {
        this.startTransition(to, {
          duration: options.transitionDuration > 0 ? options.transitionDuration : 220,
          easing: options.transitionEase ?? 'ease-in-out-cubic',
          reason: options.transitionReason ?? 'transition',
          notify: options.transitionNotifyViewportChange ?? null,
        })
        return
      }
    }
    if (this.transition && !options.preserveViewportTransition) {
      if (zoomRunning) {
        // A late texture or inset change retargets the running zoom instead of cancelling it.
        this.transition.to = to
        return
      }
      this.cancelTransition()
    }
    if (this.transition && options.preserveViewportTransition) return
    if (r.compositor?.zoomState) {
      r.compositor.retarget(to)
      return
    }
    this.#write(to)
    r.markSceneDirty()
  }

  // ---- transitions -------------------------------------------------------------------

  startTransition(to, { duration = 220, easing = 'ease-in-out-cubic', reason = 'transition', notify = null } = {}) {
    const r = this.r
    const from = { ...this.last }
    const d = Math.max(140, duration)
    this.cancelTransition()
    if (reason === 'zoom' && this.primed && !this.pinch && !r.turns?.active && r.compositor.startZoom(from, to, d, easing, notify)) return
    this.transition = { from, to, start: r.now(), duration: d, easing, reason, notify, lockedPixelRatio: r.activePixelRatio }
    if (reason === 'zoom') r.renderFrame(undefined, { skipAdvance: true })
    r.markSceneDirty()
  }

  cancelTransition() {
    this.transition = null
  }

  /** Ends a running zoom at its target (before a turn starts). */
  endZoomTransition() {
    const r = this.r
    if (r.compositor?.zoomState) r.compositor.finishZoom()
    if (this.transition) {
      this.#write(this.transition.to)
      this.#transitionEnded(this.transition)
      this.transition = null
    }
  }

  advance(now) {
    const t = this.transition
    if (!t) return false
    const u = clamp((now - t.start) / t.duration, 0, 1)
    const e = ease(t.easing, u)
    this.#write({ s: lerp(t.from.s, t.to.s, e), x: lerp(t.from.x, t.to.x, e), y: lerp(t.from.y, t.to.y, e) })
    if (u >= 1) {
      this.transition = null
      this.#write(t.to)
      this.#transitionEnded(t)
    }
    return true
  }

  #transitionEnded(t) {
    const r = this.r
    if (t.reason === 'zoom') this.zoomFinished()
    if (t.reason === 'pan-elastic') {
      this.elasticX = 0
      this.elasticY = 0
    }
    if (t.reason === 'pinch-elastic') this.gestureScale = 1
    if (t.notify) r.handlers.onViewportChange?.({ reason: t.notify })
    r.markSceneDirty()
  }

  /** After every zoom: a full-resolution redraw shortly after, and later zooms may use the compositor. */
  zoomFinished() {
    const r = this.r
    this.primed = true
    this.zoomEndedAt = r.now()
    clearTimeout(this.qualityTimer)
    this.qualityTimer = setTimeout(() => {
      r.pixelRatioDirty = true
      r.resyncSampling()
      r.markSceneDirty()
    }, QUALITY_RESTORE_MS)
  }

  // ---- zoom --------------------------------------------------------------------------

  setZoom(value, { animate = false, duration, ease: easing } = {}) {
    const r = this.r
    const z = clamp(Number(value) || 1, MIN_ZOOM, MAX_ZOOM)
    if (Math.abs(z - this.zoom) < 1e-6 && !animate && this.panX === 0 && this.panY === 0) return
    r.compositor.restorePanSurface()
    this.zoom = z
    if (Math.abs(z - 1) <= 0.001) {
      this.zoom = 1
      this.panX = this.panY = this.elasticX = this.elasticY = 0
    }
    r.resyncSampling()
    if (animate)
      this.applyTransform({
        viewportChange: true,
        transitionDuration: duration ?? 220,
        transitionEase: easing ?? 'ease-out-cubic',
        transitionReason: 'zoom',
      })
    else {
      this.cancelTransition()
      this.applyTransform({})
    }
  }

  setInsets(insets) {
    const next = normalizeInsets(insets)
    const changed = ['top', 'right', 'bottom', 'left'].some((k) => Math.abs(next[k] - this.insets[k]) > 0.5)
    if (!changed) return false
    this.insets = next
    this.applyTransform({ preserveViewportTransition: this.transition?.reason === 'zoom' })
    return true
  }

  setLayoutViewport(width, height) {
    const w = Number(width)
    const h = Number(height)
    if (!(w > 0 && h > 0) || (w === this.layoutWidth && h === this.layoutHeight)) return false
    this.layoutWidth = w
    this.layoutHeight = h
    this.fitSignature = ''
    this.focusCache.clear()
    this.r.compositor.restoreFocusPreview()
    this.focusOffset = this.focusOffsetFor(this.r.spread)
    this.applyTransform({ viewportChange: true, transitionDuration: 220 })
    return true
  }

  // ---- pan ---------------------------------------------------------------------------

  unitsPerPixel() {
    const a = this.area()
    return { x: (a.W / Math.max(1, this.r.viewportWidth)) * 1.08, y: (a.H / Math.max(1, this.r.viewportHeight)) * 1.08 }
  }

  panStart() {
    this.pan = { originX: this.panX, originY: this.panY, started: false }
  }

  /** Pan by a pointer movement in pixels since the press. */
  panMove(dx, dy) {
    const r = this.r
    if (!this.pan) this.panStart()
    const upp = this.unitsPerPixel()
    const b = this.bounds()
    const area = this.area()
    const x = elasticPan(this.pan.originX + dx * upp.x, b.x, elasticLimit(upp.x, area.W))
    const y = elasticPan(this.pan.originY - dy * upp.y, b.y, elasticLimit(upp.y, area.H))
    this.panX = x.pan
    this.panY = y.pan
    this.elasticX = x.elastic
    this.elasticY = y.elastic
    if (!this.pan.started) {
      this.pan.started = true
      r.handlers.onViewportChange?.({ reason: 'pan-start' })
    }
    if (!r.compositor.panTo(this.target())) {
      this.#write(this.target())
      r.markSceneDirty()
    }
  }

  panEnd() {
    const r = this.r
    const pan = this.pan
    this.pan = null
    if (!pan?.started) return
    r.compositor.panReleased()
    if (this.elasticX || this.elasticY) {
      r.compositor.restorePanSurface()
      const from = this.target()
      this.elasticX = 0
      this.elasticY = 0
      const to = this.target()
      this.#write(from)
      this.startTransition(to, { duration: 220, easing: 'back-out', reason: 'pan-elastic', notify: 'pan-end' })
      return
    }
    r.handlers.onViewportChange?.({ reason: 'pan-end' })
    r.shadows.requestUpdate()
  }

  // ---- pinch -------------------------------------------------------------------------

  pinchStart(distance) {
    const r = this.r
    r.compositor.restoreAll()
    this.pinch = { distance: Math.max(12, distance), zoom: this.zoom, pending: null }
    r.handlers.onViewportChange?.({ reason: 'pinch-start' })
  }

  pinchMove(distance) {
    if (!this.pinch) return
    this.pinch.pending = distance
    this.r.pendingTouchPinchViewportState = this.pinch
    this.r.markSceneDirty()
  }

  /** Applies the latest pinch distance once per frame. */
  flushPinch() {
    const p = this.pinch
    if (!p || p.pending === null) return false
    const raw = (p.zoom * p.pending) / p.distance
    p.pending = null
    this.r.pendingTouchPinchViewportState = null
    const { zoom, gestureScale } = pinchZoom(raw)
    this.zoom = zoom
    this.gestureScale = gestureScale
    if (zoom <= 1.001) this.panX = this.panY = 0
    this.#write(this.target())
    return true
  }

  pinchEnd() {
    const r = this.r
    if (!this.pinch) return
    this.flushPinch()
    this.pinch = null
    if (Math.abs(this.gestureScale - 1) > 1e-4) {
      const from = this.target()
      this.gestureScale = 1
      const to = this.target()
      this.gestureScale = from.s / to.s
      this.#write(from)
      this.gestureScale = 1
      this.startTransition(to, { duration: 220, easing: 'back-out', reason: 'pinch-elastic' })
      const token = (this.pinchToken = (this.pinchToken ?? 0) + 1)
      setTimeout(() => {
        if (token === this.pinchToken && !this.pinch) r.handlers.onViewportChange?.({ reason: 'pinch-elastic-end' })
      }, 240)
      return
    }
    r.handlers.onViewportChange?.({ reason: 'pinch-end' })
    r.resyncSampling()
  }

  destroy() {
    clearTimeout(this.qualityTimer)
    this.transition = null
  }
}
