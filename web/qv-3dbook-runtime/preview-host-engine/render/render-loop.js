// The book's frame loop: a frame is asked for only when something changed
// (with a timer fallback for hidden or throttled pages), advances turns and
// viewport motion, and draws the scene with its shadow map and statistics.
import { activeCatchers } from './book-lighting.js'
import { publishStats } from './book-stats.js'

const TICK_FALLBACK_MS = 120
const MOTION_TAIL_MS = 160

export class RenderLoop {
  constructor(renderer) {
    this.r = renderer
    this.frameRequest = 0
    this.frameTimer = 0
  }

  requestTick() {
    const r = this.r
    if (r.destroyed || this.frameRequest || this.frameTimer) return
    const run = () => {
      cancelAnimationFrame(this.frameRequest)
      clearTimeout(this.frameTimer)
      this.frameRequest = 0
      this.frameTimer = 0
      this.#tick(r.now())
    }
    this.frameRequest = requestAnimationFrame(run)
    this.frameTimer = setTimeout(run, TICK_FALLBACK_MS)
  }

  motionHeavy() {
    const r = this.r
    return r.turns.active || !!r.viewport.transition || r.turns.hoverActive || !!r.turns.focusDrag
  }

  #tick(now) {
    const r = this.r
    if (r.destroyed) return
    if (r.compositor.panSurface) {
      // Low-latency pan: only pending pan state, nothing else.
      r.input.flushPan()
      if (r.sceneDirty && !r.compositor.panSurface) r.drawNow(now)
      if (r.pendingPanDragTransform || r.sceneDirty) r.requestTick()
      return
    }
    let placeholderChanged = false
    const loading = r.faceTextures.loadingVisible()
    // While pages turn the spinner stands still: each redraw uploads the whole placeholder again, time the
    // pages being loaded for the landing need more.
    if (loading && !r.turns.active && r.faceTextures.spinLoading(now)) placeholderChanged = true
    const pinched = r.viewport.flushPinch()
    r.input.flushPan()
    const motion = this.advance(now) || pinched
    const compositorOnly = !!r.compositor.zoomState || !!r.compositor.focusPreview
    if (!compositorOnly && (placeholderChanged || motion || r.sceneDirty)) r.drawNow(now)
    else if (!motion && !r.sceneDirty) r.stats.drawn.idle()
    if (
      compositorOnly ||
      motion ||
      loading ||
      r.sceneDirty ||
      r.viewport.pinch ||
      r.pendingPanDragTransform ||
      now - r.lastMotionAt < MOTION_TAIL_MS + 20
    )
      r.requestTick()
  }

  advance(now) {
    const r = this.r
    const turned = r.turns.advance(now)
    const moved = r.viewport.advance(now)
    const low = r.faceTextures.lowInteraction()
    if (low !== r.lowInteractionSampling) {
      r.lowInteractionSampling = low
      r.resyncSampling()
    }
    const motion = turned || moved || this.motionHeavy()
    if (motion) r.lastMotionAt = now
    r.stageSize.applyPixelRatio(now)
    return motion
  }

  /** Draws one frame now (advancing animations first unless told not to). */
  renderFrame(now = this.r.now(), { skipAdvance = false } = {}) {
    const r = this.r
    if (r.destroyed) return
    if (!skipAdvance) {
      r.viewport.flushPinch()
      r.input.flushPan()
      this.advance(now)
    }
    r.drawNow(now)
  }

  /** Draws the scene once with shadows and statistics. */
  drawNow(now = this.r.now()) {
    const r = this.r
    if (r.destroyed) return
    const turns = r.turns
    const vt = !!r.viewport.transition || !!r.compositor.zoomState
    const panDrag = !!r.viewport.pan?.started
    if (!vt && !panDrag && !r.viewport.pinch) {
      if (r.shadows.evaluateCasters()) this.#updateCatchers()
    }
    const shadowState = {
      viewportTransition: vt,
      panDrag,
      manual: turns.manual?.mode ?? null,
      poolCount: turns.pool.running.length,
      motion: this.motionHeavy(),
    }
    if (r.shadows.shouldUpdate(now, shadowState)) r.renderer.shadowMap.needsUpdate = true
    r.viewSampling.apply()
    r.renderer.render(r.scene, r.camera)
    r.stats.frames += 1
    r.stats.drawCalls += r.renderer.info.render.calls
    r.sceneDirty = false
    if (r.stats.drawn.record(now)) publishStats(r)
  }

  #updateCatchers() {
    const r = this.r
    const t = r.turns
    const newest = t.pool.newest?.layout ?? t.manual?.layout
    const smallTouchMotion = r.smallTouch && (!!r.viewport.transition || (r.viewport.pan && r.lastPointerType !== 'mouse'))
    const c = activeCatchers({
      mode: r.currentMode,
      turning: t.active,
      direction: newest?.direction,
      keyX: r.lighting.keyX,
      hover: t.hoverActive,
      hoverSides: { left: t.hover.left.current > 0, right: t.hover.right.current > 0 },
      pinch: !!r.viewport.pinch,
      smallTouchMotion,
    })
    r.lighting.setCatchers(c)
  }

  destroy() {
    cancelAnimationFrame(this.frameRequest)
    clearTimeout(this.frameTimer)
  }
}
