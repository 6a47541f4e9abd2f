// The 3D book's viewport interface as the core calls it: zoom, pan and the
// transitions between them, insets and the layout viewport, portrait framing
// of one page, outside touch events, and the screen frames and hit tests of
// the visible pages. The work is done by ViewportController, StageSize and
// page-frames.js; lent to PreviewBookRenderer with mixMethods.
import { hitTestPages, visiblePageFrames } from './page-frames.js'

export class BookViewportApi {
  get zoom() {
    return this.viewport.zoom
  }

  get panX() {
    return this.viewport.panX
  }

  get panY() {
    return this.viewport.panY
  }

  get viewportTransformTransition() {
    return this.viewport.transition ?? this.compositor.zoomState ?? null
  }

  get touchPanCssPreviewState() {
    return this.compositor.panSurface
  }

  get portraitFocusCssPreviewState() {
    return this.compositor.focusPreview
  }

  resize() {
    this.stageSize.resize()
  }

  /** Re-reads the stage size before a turn, so a turn never runs in a stale stage. */
  ensureStageSize() {
    this.stageSize.ensureStageSize()
  }

  applyBookTransform(options = {}) {
    this.viewport.applyTransform(options)
  }

  setZoom(value, options = {}) {
    this.viewport.setZoom(value, options)
  }

  getZoom() {
    return this.viewport.zoom
  }

  setViewportInsets(insets = {}) {
    this.viewport.setInsets(insets)
  }

  setLayoutViewport(width, height) {
    this.viewport.setLayoutViewport(width, height)
  }

  /** Portrait framing: which page of the current spread is centred. */
  setSpreadFocus(logicalPage, { animate = true, duration, payloads, transitionEase } = {}) {
    if (!this.spread) return
    this.compositor.restoreFocusPreview()
    this.spread = { ...this.spread, focusLogicalPage: logicalPage }
    if (payloads) {
      this.payloads = payloads
      this.layoutStatic({ suppressViewportTransition: true, preserveViewportTransition: true })
    }
    this.viewport.focusOffset = this.viewport.focusOffsetFor(this.spread, logicalPage)
    const d = Number(duration) > 0 ? Math.max(100, Math.round(duration)) : Math.max(100, Math.round(320 / this.flipSpeed))
    if (animate === false) this.viewport.applyTransform({ cancelViewportTransition: true })
    else
      this.viewport.applyTransform({
        viewportChange: true,
        transitionDuration: d,
        transitionEase: transitionEase ?? 'ease-in-out-cubic',
        transitionReason: 'focus-drag',
      })
    this.markSceneDirty()
  }

  handleExternalTouchEvent(type, event) {
    if (!['touchstart', 'touchmove', 'touchend', 'touchcancel'].includes(type) || !event) return false
    return this.input.handleTouch(type, event)
  }

  isTouchPinchActive() {
    return !!this.viewport.pinch
  }

  isPanDragActive() {
    return !!this.viewport.pan?.started
  }

  /** Screen frames of the visible pages (empty while a turn runs). */
  getVisiblePageFrames() {
    return visiblePageFrames(this)
  }

  /** The nearest visible left or right page under a client position. */
  hitTest(clientX, clientY) {
    return hitTestPages(this, clientX, clientY)
  }
}
