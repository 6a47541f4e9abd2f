// The 3D book: a three.js scene in which every page is a thin card turning
// about the spine. Shows spreads handed to it by the application core,
// binds page images as textures, and draws only when something changed.
// This file holds the interface the core calls and wires the modules that
// do the work: the stage (book-scene), the resting layout (book-layout),
// face textures and uploads, the frame loop, the stage size, turning, the
// viewport, the compositor fast paths, input, bindings and lighting. Its
// options are read by book-options.js; zoom, pan, framing and hit tests
// (book-viewport-api.js) and the settings changed while it is shown
// (book-settings.js) are lent to it.
import { ringGeometry } from './binding-style.js'
import { BindingTextureSet } from './binding-textures.js'
import { RingGroup } from './ring-binding.js'
import { BookLighting, ShadowScheduler } from './book-lighting.js'
import { TurnController } from './turn-controller.js'
import { ViewportController } from './viewport-controller.js'
import { BookCompositor } from './compositor.js'
import { BookInput } from './book-input.js'
import { isSmallTouchScreen, readTouchEnvironment } from './viewport-fit.js'
import { FrameCounter } from './frame-stats.js'
import { PerformanceHud } from './performance-hud.js'
import { isDebugEnabled } from '../shared/debug.js'
import { createBookGlRenderer, createBookScene, createCardSlots } from './book-scene.js'
import { BookLayout } from './book-layout.js'
import { FaceTextures } from './face-textures.js'
import { ViewSampling } from './view-sampling.js'
import { refreshTurningPayload } from './turn-payloads.js'
import { TextureUploads } from './texture-uploads.js'
import { RenderLoop } from './render-loop.js'
import { StageSize } from './stage-size.js'
import { runtimePerformanceStats } from './book-stats.js'
import { readBookOptions } from './book-options.js'
import { BookSettings } from './book-settings.js'
import { BookViewportApi } from './book-viewport-api.js'
import { mixMethods } from '../shared/mix-methods.js'

export { readGpuInfo } from './book-scene.js'

export const PAGE_HEIGHT = 8.6

export class PreviewBookRenderer {
  constructor(options = {}) {
    const container = options.container
    if (!container) throw new Error('PreviewBookRenderer needs a container')
    this.container = container
    this.options = options
    Object.assign(this, readBookOptions(options))
    this.debug = isDebugEnabled()

    const horizontal = this.pageFlipAxis === 'horizontal'
    this.pageWidth = horizontal ? PAGE_HEIGHT * this.pageAspect : PAGE_HEIGHT
    this.pageHeight = horizontal ? PAGE_HEIGHT : PAGE_HEIGHT * this.pageAspect
    this.ring = ringGeometry(this.pageWidth, this.pageHeight, 0.045)

    const env = readTouchEnvironment()
    this.touchEnv = env
    const rect = container.getBoundingClientRect()
    this.smallTouch = isSmallTouchScreen(rect.width, rect.height, env)
    this.renderer = createBookGlRenderer({
      container,
      safeGpu: this.safeGpu,
      smallTouch: this.smallTouch,
      preserveDrawingBuffer: options.preserveDrawingBuffer,
    })
    this.maxAnisotropy = this.renderer.capabilities.getMaxAnisotropy?.() ?? 1

    Object.assign(this, createBookScene({ renderTilt: this.renderTilt, horizontal }))
    this.lighting = new BookLighting({
      scene: this.scene,
      flipAxisRoot: this.flipAxisRoot,
      pageWidth: this.pageWidth,
      pageHeight: this.pageHeight,
      safeGpu: this.safeGpu,
    })

    const { slots, pool } = createCardSlots({ flipAxisRoot: this.flipAxisRoot, pageWidth: this.pageWidth, pageHeight: this.pageHeight })
    this.slots = slots
    this.pool = pool
    this.bindingTextures = new BindingTextureSet({ anisotropy: Math.min(4, this.maxAnisotropy || 1) })
    this.rings = new RingGroup()
    this.flipAxisRoot.add(this.rings.group)
    this.holedGrid = null

    this.faceTextures = new FaceTextures(this)
    this.textureUploads = new TextureUploads(this)
    this.viewSampling = new ViewSampling(this)
    this.bookLayout = new BookLayout(this)
    this.frameLoop = new RenderLoop(this)
    this.stageSize = new StageSize(this)

    this.currentMode = 'spread'
    this.modeOffset = 0
    this.spread = null
    this.payloads = null
    this.spreadToken = 0
    this.dragTargets = { prev: null, next: null }
    this.isAnimating = false
    this.fitScale = 1
    this.viewportWidth = 0
    this.viewportHeight = 0
    this.activePixelRatio = 1
    this.maxPixelRatio = 1
    this.pixelRatioDirty = true
    this.lowInteractionSampling = false
    this.lastMotionAt = -Infinity
    this.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.lastPointerType = 'mouse'
    this.pendingTouchPinchViewportState = null
    this.pendingPanDragTransform = null
    this.lastVisiblePageFramesSignature = ''
    this.lastVisiblePageFrames = []
    this.sceneDirty = true
    this.destroyed = false
    this.stats = { drawn: new FrameCounter(), preview: new FrameCounter(), drawCalls: 0, frames: 0 }

    this.viewport = new ViewportController(this, options)
    this.turns = new TurnController(this)
    this.compositor = new BookCompositor(this)
    this.shadows = new ShadowScheduler(this)
    this.input = new BookInput(this)
    this.hud = this.debug ? new PerformanceHud(this.texts) : null
    this.bookLayout.applyBindingGeometry()
    this.bookLayout.applyLighting()
    this.stageSize.observe(container)
    this.resize()
    this.markSceneDirty()
  }

  // ---- fields the core reads ---------------------------------------------------------

  get flipState() {
    return this.turns.manual
  }

  get activeAutoFlips() {
    return this.turns.pool.running
  }

  now() {
    return performance.now()
  }

  /** The page placeholders (tests tell a page from a placeholder by these). */
  get loadingTexture() {
    return this.faceTextures.loadingTexture
  }

  get errorTexture() {
    return this.faceTextures.errorTexture
  }

  get paperTexture() {
    return this.faceTextures.paperTexture
  }

  horizontalRtl() {
    return this.rtl && this.pageFlipAxis === 'horizontal' && this.pageSpreadMode === 'double'
  }

  singleRtl() {
    return this.rtl && this.pageFlipAxis === 'horizontal' && this.pageSpreadMode === 'single'
  }

  // ---- render loop -------------------------------------------------------------------

  markSceneDirty() {
    this.sceneDirty = true
    this.requestTick()
  }

  requestTick() {
    this.frameLoop.requestTick()
  }

  /** Draws one frame now (advancing animations first unless told not to). */
  renderFrame(now = this.now(), options = {}) {
    this.frameLoop.renderFrame(now, options)
  }

  /** Draws the scene once with shadows and statistics. */
  drawNow(now = this.now()) {
    this.frameLoop.drawNow(now)
  }

  /** Resizes the drawing buffer to a pixel ratio (and optionally a CSS size). */
  setDrawingPixelRatio(ratio, options = {}) {
    this.stageSize.setDrawingPixelRatio(ratio, options)
  }

  setWorldTransform(t) {
    this.worldRoot.scale.setScalar(t.s)
    this.worldRoot.position.set(t.x, t.y, 0)
    this.viewport.last = { ...t }
    this.lastVisiblePageFramesSignature = ''
  }

  // ---- modes and layout --------------------------------------------------------------

  resolveMode(spread) {
    return this.bookLayout.resolveMode(spread)
  }

  ringGapActive() {
    return this.bookLayout.ringGapActive()
  }

  modeOffsetFor(mode) {
    return this.bookLayout.modeOffsetFor(mode)
  }

  /** Shows payloads on a card lying on one side of the spine. */
  showPage(slot, side, frontPayload, backPayload, options = {}) {
    this.bookLayout.showPage(slot, side, frontPayload, backPayload, options)
  }

  applyRestingShadow(slot) {
    return this.bookLayout.applyRestingShadow(slot)
  }

  /** Applies the binding's overlays to a card; answers whether any shows. */
  applyCardShadow(card, options) {
    return this.bookLayout.applyCardShadow(card, options)
  }

  /** Shows a spread at rest without animation. */
  setSpread(spread, payloads = null, options = {}) {
    this.compositor.restoreFocusPreview()
    if (!options.preserveViewportTransition && this.compositor.panSurface) this.compositor.restorePanSurface()
    if (this.turns.active) this.turns.clear()
    this.isAnimating = false
    if (spread !== this.spread) {
      this.viewport.primed = false
      this.spreadToken += 1
    }
    this.spread = spread
    this.payloads = payloads ?? {}
    this.viewport.focusOffset = this.viewport.focusOffsetFor(spread)
    for (const slot of [...Object.values(this.slots), ...this.pool]) this.bookLayout.resetSlot(slot)
    this.layoutStatic({
      suppressViewportTransition: options.suppressViewportTransition,
      preserveViewportTransition: options.preserveViewportTransition,
    })
    this.lastVisiblePageFramesSignature = ''
    this.shadows.invalidateCasters()
    this.markSceneDirty()
    this.scheduleReadyCommit()
  }

  /** The static state of the current spread. */
  layoutStatic(options = {}) {
    this.bookLayout.layoutStatic(options)
  }

  // ---- textures ----------------------------------------------------------------------

  bindFace(slot, faceName, payload, options = {}) {
    this.faceTextures.bindFace(slot, faceName, payload, options)
  }

  releaseFaces(slot) {
    this.faceTextures.releaseFaces(slot)
  }

  scheduleReadyCommit() {
    this.textureUploads.scheduleReadyCommit()
  }

  /** Swaps a newly ready image into the visible page in place. */
  refreshActualPagePayload(actualPage, payload) {
    if (this.viewport.pinch || this.pendingTouchPinchViewportState) return false
    if (this.isAnimating || this.turns.active) return refreshTurningPayload(this, actualPage, payload)
    const p = this.payloads ?? {}
    let found = false
    for (const key of ['left', 'right', 'leftBack', 'rightBack']) {
      if (p[key]?.actualPage === actualPage) {
        p[key] = payload
        found = true
      }
    }
    if (!found) return false
    this.layoutStatic({ preserveViewportTransition: true, suppressViewportTransition: true })
    this.markSceneDirty()
    this.scheduleReadyCommit()
    return true
  }

  setDragTargets({ prev = null, next = null } = {}) {
    this.dragTargets = { prev, next }
    this.textureUploads.preloadNeighbours({ prev, next })
  }

  cancelIdleTasks() {
    this.textureUploads.cancelIdleTasks()
  }

  /** Re-applies sharpening after the zoomed state changed. */
  resyncSampling() {
    this.faceTextures.resyncSampling()
  }

  // ---- turning -----------------------------------------------------------------------

  /** Animated turn from one spread to another on a pool card; resolves when that page lands. */
  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    return this.turns.animateToSpread(fromSpread, toSpread, payloads, options)
  }

  // ---- statistics --------------------------------------------------------------------

  getRuntimePerformanceStats() {
    return runtimePerformanceStats(this)
  }

  destroy() {
    if (this.destroyed) return
    this.destroyed = true
    this.frameLoop.destroy()
    this.textureUploads.destroy()
    this.stageSize.destroy()
    this.compositor.restoreAll()
    this.viewport.destroy()
    this.input.destroy()
    this.turns.clear()
    this.hud?.destroy()
    const canvas = this.renderer.domElement
    for (const slot of [...Object.values(this.slots), ...this.pool]) {
      this.releaseFaces(slot)
      for (const face of Object.values(slot.faces)) face.washedTexture?.dispose()
      slot.dispose()
    }
    this.holedGrid?.dispose()
    this.rings.dispose()
    this.bindingTextures.dispose()
    this.lighting.dispose()
    this.faceTextures.dispose()
    this.renderer.dispose()
    try {
      this.renderer.forceContextLoss()
    } catch {
      /* already lost */
    }
    canvas.remove()
  }
}

mixMethods(PreviewBookRenderer, BookViewportApi, BookSettings)
