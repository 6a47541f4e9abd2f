// The book's place in its stage: fit into the safe area, portrait framing
// with spread focus, zoom with its transitions, pan with elastic overshoot
// and pinch. Writes the world transform of the renderer's `worldRoot`. The
// geometry (viewport-geometry.js) and the pan and pinch gestures
// (viewport-gestures.js) are lent to it.
import { BoundedCache, MAX_ZOOM, MIN_ZOOM, normalizeInsets } from './viewport-fit.js'
import { ease } from './flip-motion.js'
import { mixMethods } from '../shared/mix-methods.js'
import { ViewportGeometry } from './viewport-geometry.js'
import { ViewportGestures } from './viewport-gestures.js'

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

  /** The world transform for the current state. */
  target() {
    const r = this.r
    this.updateFit()
    const S = this.worldScale
    const b = this.bounds(S)
    this.panX = clamp(this.panX, -b.x, b.x)
    this.panY = clamp(this.panY, -b.y, b.y)
    const area = this.area()
    const offset = r.modeOffset + this.focusOffset
    const [ox, oy] = r.pageFlipAxis === 'vertical' ? [0, -offset] : [offset, 0]
    return { s: S, x: this.panX + this.elasticX + ox * S + area.centreX, y: this.panY + this.elasticY + oy * S + area.centreY }
  }

  writeTransform(t) {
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
    this.writeTransform(to)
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
      this.writeTransform(this.transition.to)
      this.#transitionEnded(this.transition)
      this.transition = null
    }
  }

  advance(now) {
    const t = this.transition
    if (!t) return false
    const u = clamp((now - t.start) / t.duration, 0, 1)
    const e = ease(t.easing, u)
    this.writeTransform({ s: lerp(t.from.s, t.to.s, e), x: lerp(t.from.x, t.to.x, e), y: lerp(t.from.y, t.to.y, e) })
    if (u >= 1) {
      this.transition = null
      this.writeTransform(t.to)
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

  destroy() {
    clearTimeout(this.qualityTimer)
    this.transition = null
  }
}

mixMethods(ViewportController, ViewportGeometry, ViewportGestures)
