// The viewport's gestures: a pan with elastic overshoot past the bounds and a
// pinch zoom applied once per frame, both springing back on release. Lent to
// ViewportController with mixMethods; the state stays there.
import { elasticLimit, elasticPan, pinchZoom } from './viewport-fit.js'

export class ViewportGestures {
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
      this.writeTransform(this.target())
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
      this.writeTransform(from)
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
    this.writeTransform(this.target())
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
      this.writeTransform(from)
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
}
