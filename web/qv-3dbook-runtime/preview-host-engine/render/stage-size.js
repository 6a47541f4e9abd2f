// The size of the book's stage and its drawing buffer: follows the
// container's size (skipping tiny in-between sizes), keeps the camera's
// aspect, and picks the drawing pixel ratio frame by frame (full at rest,
// lower in motion, locked during zoom transitions).
import * as THREE from '../shared/three.js'
import { isSmallTouchScreen } from './viewport-fit.js'
import { maximumPixelRatio, motionPixelRatio, targetPixelRatio } from './pixel-ratio.js'

export class StageSize {
  constructor(renderer) {
    this.r = renderer
    this.resizeObserver = null
    this.resizeFrame = 0
    this.resizeTimer = 0
    this.resizeSignature = ''
    this.skippedTinyResize = false
    this.pixelRatioNotice = ''
  }

  observe(container) {
    this.resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.#scheduleResize()) : null
    this.resizeObserver?.observe(container)
  }

  #scheduleResize() {
    const r = this.r
    cancelAnimationFrame(this.resizeFrame)
    clearTimeout(this.resizeTimer)
    this.resizeFrame = requestAnimationFrame(() => r.resize())
    this.resizeTimer = setTimeout(() => r.resize(), 80)
  }

  resize() {
    const r = this.r
    if (r.destroyed) return
    const rect = r.container.getBoundingClientRect()
    const w = Math.round(rect.width)
    const h = Math.round(rect.height)
    if (w <= 32 || h <= 32) {
      this.skippedTinyResize = true
      return
    }
    const dpr = window.devicePixelRatio || 1
    const signature = `${w}x${h}@${Math.round(dpr * 1000)}:${Math.round(r.readingPixelRatioCap * 1000)}`
    if (signature === this.resizeSignature && !this.skippedTinyResize) return
    const firstSizing = !this.resizeSignature
    this.skippedTinyResize = false
    this.resizeSignature = signature
    if (!(firstSizing && r.viewport.transition?.reason === 'zoom')) r.viewport.endZoomTransition()
    r.compositor.restoreAll()
    r.viewportWidth = w
    r.viewportHeight = h
    r.smallTouch = isSmallTouchScreen(w, h, r.touchEnv)
    r.maxPixelRatio = maximumPixelRatio(dpr, r.readingPixelRatioCap, r.smallTouch)
    r.camera.aspect = Math.max(0.1, w / h)
    r.camera.updateProjectionMatrix()
    r.setDrawingPixelRatio(r.maxPixelRatio, { force: true })
    r.viewport.fitSignature = ''
    r.viewport.applyTransform({ preserveViewportTransition: true })
    r.lastVisiblePageFramesSignature = ''
    r.markSceneDirty()
  }

  /** Re-reads the stage size before a turn, so a turn never runs in a stale stage. */
  ensureStageSize() {
    const r = this.r
    const rect = r.container.getBoundingClientRect()
    if (Math.round(rect.width) !== r.viewportWidth || Math.round(rect.height) !== r.viewportHeight) {
      this.resizeSignature = ''
      r.resize()
    }
  }

  applyPixelRatio(now) {
    const r = this.r
    const dpr = (typeof window !== 'undefined' && window.devicePixelRatio) || 1
    r.maxPixelRatio = maximumPixelRatio(dpr, r.readingPixelRatioCap, r.smallTouch)
    if (r.compositor.zoomState || r.compositor.panSurface) return
    const t = r.turns
    const motionRatio = motionPixelRatio(r.maxPixelRatio, {
      smallTouch: r.smallTouch,
      poolCount: t.pool.running.length,
      manualDrag: t.manual?.mode === 'drag',
      turning: t.active,
      zoomed: r.zoom > 1.001,
    })
    const heavy = r.frameLoop.motionHeavy()
    const target = targetPixelRatio({
      max: r.maxPixelRatio,
      current: r.activePixelRatio,
      smallTouch: r.smallTouch,
      panSurface: false,
      zoomLocked: r.viewport.transition?.reason === 'zoom' ? r.viewport.transition.lockedPixelRatio : null,
      msSinceZoomEnd: now - r.viewport.zoomEndedAt,
      focusMotion: !!t.focusDrag,
      panDrag: !!r.viewport.pan?.started,
      pinch: !!r.viewport.pinch,
      msSinceMotion: heavy ? 0 : now - r.lastMotionAt,
      motion: motionRatio,
    })
    if (Math.abs(target - r.activePixelRatio) > 0.01 || r.pixelRatioDirty) {
      r.pixelRatioDirty = false
      if (Math.abs(target - r.activePixelRatio) > 0.01) r.setDrawingPixelRatio(target)
    }
  }

  /** Resizes the drawing buffer to a pixel ratio (and optionally a CSS size). */
  setDrawingPixelRatio(ratio, { width = this.r.viewportWidth, height = this.r.viewportHeight, force = false } = {}) {
    const r = this.r
    if (!(width > 0 && height > 0)) return
    const same = Math.abs(ratio - r.renderer.getPixelRatio()) <= 0.001
    const size = r.renderer.getSize(new THREE.Vector2())
    if (same && size.x === Math.round(width) && size.y === Math.round(height) && !force) return
    r.activePixelRatio = r.compositor?.panSurface ? r.activePixelRatio : ratio
    r.renderer.setPixelRatio(ratio)
    r.renderer.setSize(width, height, false)
    r.sceneDirty = true
    const key = `${r.spread?.displayPage}|${ratio.toFixed(2)}|${r.zoom.toFixed(3)}`
    if (key !== this.pixelRatioNotice) {
      this.pixelRatioNotice = key
      r.handlers.onViewportChange?.({ pixelRatio: ratio, zoom: r.zoom })
    }
  }

  destroy() {
    cancelAnimationFrame(this.resizeFrame)
    clearTimeout(this.resizeTimer)
    this.resizeObserver?.disconnect()
  }
}
