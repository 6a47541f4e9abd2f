// The 3D book: a three.js scene in which every page is a thin card turning
// about the spine. Shows spreads handed to it by the application core,
// binds page images as textures, and draws only when something changed.
// Turning, the viewport, the compositor fast paths, bindings and lighting
// live in their own modules; this file holds the scene, the card slots, the
// static layout, the render loop and the interface the core calls.
import * as THREE from '../shared/three.js'
import { PageCard } from './page-card.js'
import {
  PageTextureCache,
  configurePageTexture,
  createErrorPlaceholderCanvas,
  createLoadingPlaceholderCanvas,
  createPaperBackCanvas,
  drawErrorPlaceholder,
  drawLoadingPlaceholder,
  drawWashedPreview,
  isDrawableSource,
  sourceKind,
} from './page-textures.js'
import { closedRingBounds, isCoverSheet, resolveBindingStyle, ringGeometry, spineShadowPlan, ACCENT_BASE_WIDTH } from './binding-style.js'
import { BindingTextureSet } from './binding-textures.js'
import { RingGroup, holedGridGeometry } from './ring-binding.js'
import { BookLighting, ShadowScheduler, activeCatchers } from './book-lighting.js'
import { TurnController } from './turn-controller.js'
import { ViewportController } from './viewport-controller.js'
import { BookCompositor } from './compositor.js'
import { BookInput } from './book-input.js'
import { clampFlipSpeed } from './flip-motion.js'
import { isSmallTouchScreen, readTouchEnvironment, CAMERA_DISTANCE, CAMERA_FOV } from './viewport-fit.js'
import { maximumPixelRatio, motionPixelRatio, resolveRestingCap, targetPixelRatio } from './pixel-ratio.js'
import { FrameCounter } from './frame-stats.js'
import { PerformanceHud } from './performance-hud.js'
import { isDebugEnabled } from '../shared/debug.js'

export const PAGE_HEIGHT = 8.6
const TICK_FALLBACK_MS = 120
const SPINNER_INTERVAL_MS = 56
const READY_COMMIT_DELAYS = [0, 48, 180]
const MOTION_TAIL_MS = 160
const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|software|microsoft basic render/i

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const num = (v, fallback) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : fallback)

function payloadSource(payload) {
  return payload?.source ?? payload?.image ?? payload?.canvas ?? null
}

function payloadVersion(payload) {
  for (const key of ['textureVersion', 'renderVersion', 'version', 'updatedAt'])
    if (payload?.[key] !== undefined && payload[key] !== null) return payload[key]
  return ''
}

/** Publishes what the WebGL context runs on. */
export function readGpuInfo(gl) {
  const ext = gl.getExtension('WEBGL_debug_renderer_info')
  const renderer = String((ext && gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)) || gl.getParameter(gl.RENDERER) || '')
  const vendor = String((ext && gl.getParameter(ext.UNMASKED_VENDOR_WEBGL)) || gl.getParameter(gl.VENDOR) || '')
  const webgl2 = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext
  return {
    contextType: webgl2 ? 'WebGL2' : 'WebGL1',
    version: String(gl.getParameter(gl.VERSION) || ''),
    vendor,
    renderer,
    hardwareAccelerated: !SOFTWARE_RENDERERS.test(renderer),
  }
}

export class PreviewBookRenderer {
  constructor(options = {}) {
    const container = options.container
    if (!container) throw new Error('PreviewBookRenderer needs a container')
    this.container = container
    this.options = options
    this.handlers = options.interactionHandlers ?? {}
    this.safeGpu = options.mobileGpuSafeMode === true || options.androidFileRuntime === true
    this.pageAspect = num(options.pageAspect, 0) > 0 ? Number(options.pageAspect) : 0.707
    this.totalPages = Math.max(1, Math.round(num(options.totalPages, 1)))
    this.flipSpeed = clampFlipSpeed(options.flipSpeed)
    this.flexibility = clamp(num(options.flexibility, 8), 0, 20)
    this.renderTilt = clamp(num(options.renderTilt, 0), -35, 0)
    this.spineShadow = clamp(num(options.spineShadow, 100), 0, 500)
    this.pageSharpen = clamp(num(options.pageSharpen, 0.16), 0, 0.42)
    this.zoomedPageSharpen = clamp(num(options.zoomedPageSharpen, 0), 0, 0.42)
    this.pageAnisotropy = clamp(Math.round(num(options.pageAnisotropy, 12)), 1, this.safeGpu ? 4 : 16)
    this.readingPixelRatioCap = resolveRestingCap(options.readingPixelRatioCap, this.safeGpu)
    this.pageSpreadMode = options.pageSpreadMode === 'single' || options.singlePage === true ? 'single' : 'double'
    this.rtl = options.rtl === true
    this.pageFlipAxis = options.pageFlipAxis === 'vertical' ? 'vertical' : 'horizontal'
    this.rotatePageWithFlipAxis = options.rotatePageWithFlipAxis === true
    this.binding = resolveBindingStyle(options.bookBindingStyle)
    this.showSaddleStaples = options.showSaddleStaples !== false
    this.lightingOptions = {
      enabled: options.bookGlobalLightingEnabled !== false,
      lightPosition: options.lightPosition ?? 'right',
      lightX: options.lightX,
      lightY: options.lightY,
      lightZ: options.lightZ,
    }
    this.texts = {
      loadingText: options.loadingText ?? 'Loading page',
      loadFailedText: options.loadFailedText ?? 'Failed to load page',
      performanceCopyTitle: options.performanceCopyTitle ?? 'Click to copy performance data',
      performanceCopied: options.performanceCopied ?? 'Copied',
    }
    this.debug = isDebugEnabled()

    const horizontal = this.pageFlipAxis === 'horizontal'
    this.pageWidth = horizontal ? PAGE_HEIGHT * this.pageAspect : PAGE_HEIGHT
    this.pageHeight = horizontal ? PAGE_HEIGHT : PAGE_HEIGHT * this.pageAspect
    this.ring = ringGeometry(this.pageWidth, this.pageHeight, 0.045)

    const env = readTouchEnvironment()
    this.touchEnv = env
    const rect = container.getBoundingClientRect()
    this.smallTouch = isSmallTouchScreen(rect.width, rect.height, env)
    this.renderer = new THREE.WebGLRenderer({
      antialias: !this.safeGpu && !this.smallTouch,
      alpha: true,
      stencil: false,
      desynchronized: !this.safeGpu,
      preserveDrawingBuffer: options.preserveDrawingBuffer === true,
      powerPreference: this.safeGpu ? 'default' : 'high-performance',
    })
    this.renderer.setClearColor(0x000000, 0)
    this.renderer.outputColorSpace = THREE.SRGBColorSpace
    this.renderer.toneMapping = THREE.NoToneMapping
    this.renderer.shadowMap.enabled = !this.safeGpu
    this.renderer.shadowMap.type = THREE.PCFSoftShadowMap
    this.renderer.shadowMap.autoUpdate = false
    this.maxAnisotropy = this.renderer.capabilities.getMaxAnisotropy?.() ?? 1
    const canvas = this.renderer.domElement
    Object.assign(canvas.style, {
      display: 'block',
      width: '100%',
      height: '100%',
      willChange: 'transform',
      transformOrigin: '50% 50%',
      backfaceVisibility: 'hidden',
      transform: 'translate3d(0px, 0px, 0px) scale(1)',
    })
    canvas.classList.add('qv-book-canvas')
    container.appendChild(canvas)
    try {
      window.__QV_PREVIEW_GPU_INFO__ = readGpuInfo(this.renderer.getContext())
    } catch {
      window.__QV_PREVIEW_GPU_INFO__ = { contextType: 'WebGL1', version: '', vendor: '', renderer: '', hardwareAccelerated: false }
    }

    this.scene = new THREE.Scene()
    this.camera = new THREE.PerspectiveCamera(CAMERA_FOV, 1, 0.1, 120)
    this.camera.position.set(0, 0, CAMERA_DISTANCE)
    this.camera.lookAt(0, 0, 0)

    this.worldRoot = new THREE.Group()
    this.bookRoot = new THREE.Group()
    this.flipAxisRoot = new THREE.Group()
    this.scene.add(this.worldRoot)
    this.worldRoot.add(this.bookRoot)
    this.bookRoot.add(this.flipAxisRoot)
    this.bookRoot.rotation.x = THREE.MathUtils.degToRad(this.renderTilt)
    this.flipAxisRoot.rotation.z = horizontal ? 0 : -Math.PI / 2
    this.lighting = new BookLighting({
      scene: this.scene,
      flipAxisRoot: this.flipAxisRoot,
      pageWidth: this.pageWidth,
      pageHeight: this.pageHeight,
      safeGpu: this.safeGpu,
    })

    const card = (name, columns, rows, z) => {
      const c = new PageCard({ pageWidth: this.pageWidth, pageHeight: this.pageHeight, columns, rows, name })
      c.restZ = z
      c.group.position.z = z
      c.group.visible = false
      c.setCastShadow(false)
      this.flipAxisRoot.add(c.group)
      return c
    }
    this.slots = {
      leftUnder: card('left-under', 10, 4, 0.008),
      rightUnder: card('right-under', 10, 4, 0.028),
      left: card('left', 28, 8, 0.02),
      right: card('right', 28, 8, 0.04),
      flip: card('flip', 28, 8, 0.08),
    }
    this.pool = Array.from({ length: 8 }, (_, i) => card(`pool-${i}`, 20, 6, 0.12 + 0.01 * i))
    this.bindingTextures = new BindingTextureSet({ anisotropy: Math.min(4, this.maxAnisotropy || 1) })
    this.rings = new RingGroup()
    this.flipAxisRoot.add(this.rings.group)
    this.holedGrid = null

    this.textureCache = new PageTextureCache({ limit: this.safeGpu ? 8 : 12 })
    this.loadingCanvas = createLoadingPlaceholderCanvas(this.pageAspect)
    drawLoadingPlaceholder(this.loadingCanvas, { accent: '#818181' })
    this.loadingTexture = configurePageTexture(new THREE.CanvasTexture(this.loadingCanvas), { rotate: this.#rotatePages() })
    this.errorCanvas = createErrorPlaceholderCanvas(this.pageAspect, this.texts.loadFailedText)
    this.errorTexture = configurePageTexture(new THREE.CanvasTexture(this.errorCanvas), { rotate: this.#rotatePages() })
    this.paperTexture = configurePageTexture(new THREE.CanvasTexture(createPaperBackCanvas(this.pageAspect)), {
      back: true,
      rotate: this.#rotatePages(),
    })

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
    this.pixelRatioNotice = ''
    this.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.lastPointerType = 'mouse'
    this.pendingTouchPinchViewportState = null
    this.pendingPanDragTransform = null
    this.lastVisiblePageFramesSignature = ''
    this.lastVisiblePageFrames = []
    this.sceneDirty = true
    this.lastSpinnerAt = 0
    this.frameRequest = 0
    this.frameTimer = 0
    this.readyCommitTimers = []
    this.idleTasks = []
    this.idleHandle = 0
    this.destroyed = false
    this.resizeSignature = ''
    this.skippedTinyResize = false
    this.stats = { drawn: new FrameCounter(), preview: new FrameCounter(), drawCalls: 0, frames: 0 }

    this.viewport = new ViewportController(this, options)
    this.turns = new TurnController(this)
    this.compositor = new BookCompositor(this)
    this.shadows = new ShadowScheduler(this)
    this.input = new BookInput(this)
    this.hud = this.debug ? new PerformanceHud(this.texts) : null
    this.#applyBindingGeometry()
    this.#applyLighting()
    this.resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.#scheduleResize()) : null
    this.resizeObserver?.observe(container)
    this.resize()
    this.markSceneDirty()
  }

  // ---- fields the core reads ---------------------------------------------------------

  get zoom() {
    return this.viewport.zoom
  }

  get panX() {
    return this.viewport.panX
  }

  get panY() {
    return this.viewport.panY
  }

  get flipState() {
    return this.turns.manual
  }

  get activeAutoFlips() {
    return this.turns.pool.running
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

  now() {
    return performance.now()
  }

  #rotatePages() {
    return this.pageFlipAxis === 'vertical' && !this.rotatePageWithFlipAxis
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
    if (this.destroyed || this.frameRequest || this.frameTimer) return
    const run = () => {
      cancelAnimationFrame(this.frameRequest)
      clearTimeout(this.frameTimer)
      this.frameRequest = 0
      this.frameTimer = 0
      this.#tick(this.now())
    }
    this.frameRequest = requestAnimationFrame(run)
    this.frameTimer = setTimeout(run, TICK_FALLBACK_MS)
  }

  /** Whether a face that can be seen shows a page still loading (hidden faces of resting cards do not count). */
  #loadingVisible() {
    const shows = (payload) =>
      payload && payload.status !== 'error' && !(payload.status === 'ready' && isDrawableSource(payloadSource(payload)))
    const resting = [
      [this.slots.left, this.slots.left.deformSide === 'left' ? 'back' : 'front'],
      [this.slots.right, this.slots.right.deformSide === 'left' ? 'back' : 'front'],
    ]
    for (const [slot, face] of resting) if (slot.group.visible && shows(slot.faces[face].payload)) return true
    for (const flip of this.turns.pool.running) if (shows(flip.card.faces.front.payload) || shows(flip.card.faces.back.payload)) return true
    return false
  }

  #motionHeavy() {
    return this.turns.active || !!this.viewport.transition || this.turns.hoverActive || !!this.turns.focusDrag
  }

  #tick(now) {
    if (this.destroyed) return
    if (this.compositor.panSurface) {
      // Low-latency pan: only pending pan state, nothing else.
      this.input.flushPan()
      if (this.sceneDirty && !this.compositor.panSurface) this.drawNow(now)
      if (this.pendingPanDragTransform || this.sceneDirty) this.requestTick()
      return
    }
    let placeholderChanged = false
    const loading = this.#loadingVisible()
    if (loading && now - this.lastSpinnerAt >= SPINNER_INTERVAL_MS) {
      this.lastSpinnerAt = now
      drawLoadingPlaceholder(this.loadingCanvas, { angle: (now / 160) % (Math.PI * 2), accent: '#818181' })
      this.loadingTexture.needsUpdate = true
      placeholderChanged = true
    }
    const pinched = this.viewport.flushPinch()
    this.input.flushPan()
    const motion = this.#advance(now) || pinched
    const compositorOnly = !!this.compositor.zoomState || !!this.compositor.focusPreview
    if (!compositorOnly && (placeholderChanged || motion || this.sceneDirty)) this.drawNow(now)
    else if (!motion && !this.sceneDirty) this.stats.drawn.idle()
    if (
      compositorOnly ||
      motion ||
      loading ||
      this.sceneDirty ||
      this.viewport.pinch ||
      this.pendingPanDragTransform ||
      now - this.lastMotionAt < MOTION_TAIL_MS + 20
    )
      this.requestTick()
  }

  #advance(now) {
    const turned = this.turns.advance(now)
    const moved = this.viewport.advance(now)
    const low = this.#lowInteraction()
    if (low !== this.lowInteractionSampling) {
      this.lowInteractionSampling = low
      this.resyncSampling()
    }
    const motion = turned || moved || this.#motionHeavy()
    if (motion) this.lastMotionAt = now
    this.#applyPixelRatio(now)
    return motion
  }

  /** Draws one frame now (advancing animations first unless told not to). */
  renderFrame(now = this.now(), { skipAdvance = false } = {}) {
    if (this.destroyed) return
    if (!skipAdvance) {
      this.viewport.flushPinch()
      this.input.flushPan()
      this.#advance(now)
    }
    this.drawNow(now)
  }

  /** Draws the scene once with shadows and statistics. */
  drawNow(now = this.now()) {
    if (this.destroyed) return
    const turns = this.turns
    const vt = !!this.viewport.transition || !!this.compositor.zoomState
    const panDrag = !!this.viewport.pan?.started
    if (!vt && !panDrag && !this.viewport.pinch) {
      if (this.shadows.evaluateCasters()) this.#updateCatchers()
    }
    const shadowState = {
      viewportTransition: vt,
      panDrag,
      manual: turns.manual?.mode ?? null,
      poolCount: turns.pool.running.length,
      motion: this.#motionHeavy(),
    }
    if (this.shadows.shouldUpdate(now, shadowState)) this.renderer.shadowMap.needsUpdate = true
    this.renderer.render(this.scene, this.camera)
    this.stats.frames += 1
    this.stats.drawCalls += this.renderer.info.render.calls
    this.sceneDirty = false
    if (this.stats.drawn.record(now)) this.#publishStats()
  }

  #updateCatchers() {
    const t = this.turns
    const newest = t.pool.newest?.layout ?? t.manual?.layout
    const smallTouchMotion = this.smallTouch && (!!this.viewport.transition || (this.viewport.pan && this.lastPointerType !== 'mouse'))
    const c = activeCatchers({
      mode: this.currentMode,
      turning: t.active,
      direction: newest?.direction,
      keyX: this.lighting.keyX,
      hover: t.hoverActive,
      hoverSides: { left: t.hover.left.current > 0, right: t.hover.right.current > 0 },
      pinch: !!this.viewport.pinch,
      smallTouchMotion,
    })
    this.lighting.setCatchers(c)
  }

  // ---- pixel ratio -------------------------------------------------------------------

  #applyPixelRatio(now) {
    const dpr = (typeof window !== 'undefined' && window.devicePixelRatio) || 1
    this.maxPixelRatio = maximumPixelRatio(dpr, this.readingPixelRatioCap, this.smallTouch)
    if (this.compositor.zoomState || this.compositor.panSurface) return
    const t = this.turns
    const motionRatio = motionPixelRatio(this.maxPixelRatio, {
      smallTouch: this.smallTouch,
      poolCount: t.pool.running.length,
      manualDrag: t.manual?.mode === 'drag',
      turning: t.active,
      zoomed: this.zoom > 1.001,
    })
    const heavy = this.#motionHeavy()
    const target = targetPixelRatio({
      max: this.maxPixelRatio,
      current: this.activePixelRatio,
      smallTouch: this.smallTouch,
      panSurface: false,
      zoomLocked: this.viewport.transition?.reason === 'zoom' ? this.viewport.transition.lockedPixelRatio : null,
      msSinceZoomEnd: now - this.viewport.zoomEndedAt,
      focusMotion: !!t.focusDrag,
      panDrag: !!this.viewport.pan?.started,
      pinch: !!this.viewport.pinch,
      msSinceMotion: heavy ? 0 : now - this.lastMotionAt,
      motion: motionRatio,
    })
    if (Math.abs(target - this.activePixelRatio) > 0.01 || this.pixelRatioDirty) {
      this.pixelRatioDirty = false
      if (Math.abs(target - this.activePixelRatio) > 0.01) this.setDrawingPixelRatio(target)
    }
  }

  /** Resizes the drawing buffer to a pixel ratio (and optionally a CSS size). */
  setDrawingPixelRatio(ratio, { width = this.viewportWidth, height = this.viewportHeight, force = false } = {}) {
    if (!(width > 0 && height > 0)) return
    const same = Math.abs(ratio - this.renderer.getPixelRatio()) <= 0.001
    const size = this.renderer.getSize(new THREE.Vector2())
    if (same && size.x === Math.round(width) && size.y === Math.round(height) && !force) return
    this.activePixelRatio = this.compositor?.panSurface ? this.activePixelRatio : ratio
    this.renderer.setPixelRatio(ratio)
    this.renderer.setSize(width, height, false)
    this.sceneDirty = true
    const key = `${this.spread?.displayPage}|${ratio.toFixed(2)}|${this.zoom.toFixed(3)}`
    if (key !== this.pixelRatioNotice) {
      this.pixelRatioNotice = key
      this.handlers.onViewportChange?.({ pixelRatio: ratio, zoom: this.zoom })
    }
  }

  setWorldTransform(t) {
    this.worldRoot.scale.setScalar(t.s)
    this.worldRoot.position.set(t.x, t.y, 0)
    this.viewport.last = { ...t }
    this.lastVisiblePageFramesSignature = ''
  }

  // ---- modes and layout --------------------------------------------------------------

  resolveMode(spread) {
    if (this.pageSpreadMode === 'single') return 'single-focus'
    const rtl = this.horizontalRtl()
    if (spread?.isFirst) return rtl ? 'single-left' : 'single-right'
    const oneSided = spread && (spread.leftLogicalPage == null || spread.rightLogicalPage == null)
    if (spread?.isLast && oneSided) return rtl ? 'single-right' : 'single-left'
    return 'spread'
  }

  ringGapActive() {
    return this.binding === 'ring' && this.pageSpreadMode === 'double'
  }

  modeOffsetFor(mode) {
    const half = this.pageWidth / 2
    const gap = this.ringGapActive() ? this.ring.pageGap : 0
    if (mode === 'single-focus') return this.singleRtl() ? half : -half
    if ((mode === 'single-right' || mode === 'single-left') && this.binding === 'ring' && this.pageSpreadMode === 'double') {
      const b = closedRingBounds(mode, this.ring, this.pageWidth)
      return -(b.min + b.max) / 2
    }
    if (mode === 'single-right') return -half - gap
    if (mode === 'single-left') return half + gap
    return 0
  }

  /** x offset of a static page on one side (the ring binding keeps pages off the spine). */
  #pageX(side) {
    if (!this.ringGapActive()) return 0
    const mode = this.currentMode
    if (mode === 'single-right' && side === 'left') return 0
    if (mode === 'single-left' && side === 'right') return 0
    return side === 'left' ? -this.ring.pageGap : this.ring.pageGap
  }

  /** Shows payloads on a card lying on one side of the spine. */
  showPage(slot, side, frontPayload, backPayload, { washed = false, z = slot.restZ, level } = {}) {
    slot.placeOnSide(side, { z, xOffset: this.#pageX(side) })
    slot.group.scale.set(1, 1, 1)
    slot.group.visible = true
    this.bindFace(slot, 'front', frontPayload ?? null, { washed: false })
    this.bindFace(slot, 'back', backPayload ?? null, { washed })
    slot.isCoverSheet = isCoverSheet(frontPayload, backPayload)
    slot.setFlexible(false, { showBody: slot.isCoverSheet && this.binding !== 'ring' })
    slot.shadowLevel = level ?? (slot.isCoverSheet ? 'cover-inner' : 'page')
    this.applyRestingShadow(slot)
  }

  applyRestingShadow(slot) {
    return this.applyCardShadow(slot, { level: slot.shadowLevel ?? 'page', boost: 1, turning: false })
  }

  /** Applies the binding's overlays to a card; answers whether any shows. */
  applyCardShadow(card, { level, boost = 1, turning = false, faceFactors = { front: 1, back: 1 } }) {
    const front = card.faces.front.payload
    const back = card.faces.back.payload
    const accentScale =
      this.binding === 'ring' || (this.binding === 'thread' && isCoverSheet(front, back)) ? this.ring.accentWidth / ACCENT_BASE_WIDTH : 1
    const signature = [
      this.binding,
      this.showSaddleStaples,
      level,
      boost.toFixed(4),
      turning,
      faceFactors.front,
      faceFactors.back,
      this.spineShadow,
      front?.actualPage,
      front?.isFrontCover,
      front?.isBackCover,
      back?.actualPage,
      back?.isFrontCover,
      back?.isBackCover,
      accentScale,
    ].join('|')
    if (signature === card.shadowSignature) return card.overlayVisible
    card.shadowSignature = signature
    const plan = spineShadowPlan({
      binding: this.binding,
      level,
      boost,
      strength: this.spineShadow,
      front,
      back,
      turning,
      faceFactors,
      showStaples: this.showSaddleStaples,
      rtl: this.horizontalRtl(),
      singleSpread: this.pageSpreadMode === 'single',
      accentScale,
    })
    return card.applyOverlayPlan(plan, (name) => this.bindingTextures.get(name))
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
    for (const slot of [...Object.values(this.slots), ...this.pool]) this.#resetSlot(slot)
    this.layoutStatic({
      suppressViewportTransition: options.suppressViewportTransition,
      preserveViewportTransition: options.preserveViewportTransition,
    })
    this.lastVisiblePageFramesSignature = ''
    this.shadows.invalidateCasters()
    this.markSceneDirty()
    this.scheduleReadyCommit()
  }

  #resetSlot(slot) {
    slot.group.visible = false
    slot.group.scale.set(1, 1, 1)
    slot.applyBend({ curl: 0, cornerLift: 0 })
    slot.setFlexible(false)
    slot.shadowSignature = ''
    slot.turnStaticKey = ''
  }

  /** The static state of the current spread. */
  layoutStatic(options = {}) {
    const spread = this.spread
    const p = this.payloads ?? {}
    this.currentMode = this.resolveMode(spread)
    this.modeOffset = this.modeOffsetFor(this.currentMode)
    if (!this.turns.focusDrag) this.viewport.focusOffset = this.viewport.focusOffsetFor(spread)
    const { left, right } = this.slots
    for (const s of [left, right]) {
      s.turnStaticKey = ''
      s.applyBend({ curl: 0, cornerLift: 0 })
    }
    if (this.currentMode === 'single-focus') {
      if (this.singleRtl()) {
        // The primary page sits left of the spine: seen from the front that is the card's back face.
        right.group.visible = false
        if (p.right) {
          this.showPage(left, 'left', p.right, p.right)
          this.bindFace(left, 'front', p.right, { washed: true })
        } else left.group.visible = false
      } else {
        left.group.visible = false
        if (p.right) this.showPage(right, 'right', p.right, p.right, { washed: true })
        else right.group.visible = false
      }
    } else {
      if (this.currentMode !== 'single-right' && (p.left || spread?.leftLogicalPage))
        this.showPage(left, 'left', p.leftBack ?? null, p.left ?? null)
      else left.group.visible = false
      if (this.currentMode !== 'single-left' && (p.right || spread?.rightLogicalPage))
        this.showPage(right, 'right', p.right ?? null, this.currentMode === 'single-right' ? null : (p.rightBack ?? null))
      else right.group.visible = false
    }
    for (const slot of [this.slots.leftUnder, this.slots.rightUnder, this.slots.flip, ...this.pool]) {
      if (slot === this.slots.flip && this.turns.manual) continue
      if (this.pool.includes(slot) && slot.busy) continue
      slot.group.visible = false
      this.releaseFaces(slot)
    }
    for (const slot of [left, right]) if (!slot.group.visible) this.releaseFaces(slot)
    this.#syncRings()
    this.#applyLighting()
    const portraitFocus = this.viewport.singlePageFit() && this.currentMode === 'spread'
    if (portraitFocus && !options.suppressViewportTransition && !options.preserveViewportTransition && !this.viewport.transition) {
      this.viewport.applyTransform({ viewportChange: true, transitionDuration: 340, transitionReason: 'focus' })
    } else {
      this.viewport.applyTransform({ preserveViewportTransition: options.preserveViewportTransition })
    }
    this.shadows.requestUpdate()
  }

  #syncRings() {
    const ring = this.binding === 'ring'
    this.rings.group.visible = ring
    if (ring) {
      this.rings.setRing(this.ring)
      this.rings.group.position.set(0, 0, 0)
    }
    this.rings.forceOpaque()
  }

  /** Binding geometry: holed grids and rings for the ring binding, plain grids otherwise. */
  #applyBindingGeometry() {
    const ring = this.binding === 'ring'
    if (ring) {
      this.bindingTextures.setRing(this.ring, this.pageHeight)
      this.holedGrid ??= holedGridGeometry(this.pageWidth, this.pageHeight, this.ring)
    }
    for (const slot of [...Object.values(this.slots), ...this.pool]) {
      slot.setHoledGeometry(ring ? this.holedGrid : null)
      slot.shadowSignature = ''
    }
    this.#syncRings()
  }

  #applyLighting() {
    const o = this.lightingOptions
    const changed = this.lighting.apply({
      enabled: o.enabled,
      lightPosition: o.lightPosition,
      lightX: o.lightX,
      lightY: o.lightY,
      lightZ: o.lightZ,
      singleFocus: this.currentMode === 'single-focus',
      mode: this.currentMode,
      verticalAxis: this.pageFlipAxis === 'vertical',
    })
    if (changed) {
      this.shadows.invalidateCasters()
      this.shadows.requestUpdate()
    }
  }

  // ---- textures ----------------------------------------------------------------------

  #sharpenStrength(washed, drawable) {
    if (washed || !drawable || this.#lowInteraction()) return 0
    return this.zoom > 1.001 ? this.zoomedPageSharpen : this.pageSharpen
  }

  /** Pinches, touch pans on small touch screens and viewport transitions sample pages cheaply. */
  #lowInteraction() {
    const v = this.viewport
    if (!v) return false
    return (
      !!v.pinch ||
      !!v.transition ||
      !!this.compositor?.zoomState ||
      (this.smallTouch && !!v.pan?.started && this.lastPointerType !== 'mouse')
    )
  }

  bindFace(slot, faceName, payload, { washed = false } = {}) {
    const face = slot.faces[faceName]
    const mesh = faceName === 'front' ? slot.frontSurface : slot.backSurface
    const back = faceName === 'back'
    face.payload = payload ?? null
    const source = payloadSource(payload)
    const drawable = payload && isDrawableSource(source)
    let texture
    if (!payload) {
      this.#releaseFace(face)
      texture = back ? this.paperTexture : this.loadingTexture
    } else if (!drawable) {
      this.#releaseFace(face)
      texture = payload.status === 'error' ? this.errorTexture : this.loadingTexture
    } else if (washed) {
      if (face.entry) {
        this.textureCache.release(face.entry)
        face.entry = null
      }
      face.washedCanvas ??= document.createElement('canvas')
      let washSource = face.washedCanvas
      try {
        drawWashedPreview(face.washedCanvas, source)
      } catch {
        washSource = source
      }
      if (!face.washedTexture || face.washedTexture.image !== washSource) {
        face.washedTexture?.dispose()
        face.washedTexture = configurePageTexture(new THREE.Texture(washSource), {
          back: false,
          rotate: this.#rotatePages(),
          anisotropy: this.#anisotropy(payload),
        })
      }
      face.washedTexture.needsUpdate = true
      texture = face.washedTexture
    } else {
      const anisotropy = this.#anisotropy(payload)
      const key = PageTextureCache.variantKey({
        face: faceName,
        kind: sourceKind(source),
        role: payload.textureRole ?? 'full',
        quality: payload.textureQuality ?? 'base',
        anisotropy,
        version: payloadVersion(payload),
      })
      if (!face.entry || face.entry.source !== source || face.entry.key !== key) {
        const previous = face.entry
        face.entry = this.textureCache.acquire(source, key)
        configurePageTexture(face.entry.texture, { back, rotate: this.#rotatePages(), anisotropy })
        if (previous) this.textureCache.release(previous)
      }
      texture = face.entry.texture
      const version = payloadVersion(payload)
      if (face.entry.uploadedVersion !== version) {
        texture.needsUpdate = true
        face.pending = true
        face.attempts = 0
      }
    }
    if (mesh.material.map !== texture) {
      mesh.material.map = texture
      mesh.material.needsUpdate = true
    }
    const sharpen = mesh.material.userData.qvSharpen
    if (sharpen) {
      sharpen.qvPageSharpenStrength.value = this.#sharpenStrength(washed, drawable)
      const img = texture.image
      const w = img?.naturalWidth || img?.width || 1024
      const h = img?.naturalHeight || img?.height || 1024
      sharpen.qvPageTexelSize.value.set(1 / w, 1 / h)
    }
  }

  #anisotropy(payload) {
    let a = this.pageAnisotropy
    if (payload?.textureRole === 'focus') a = Math.max(16, a)
    return Math.max(1, Math.min(a, this.maxAnisotropy || 1))
  }

  #releaseFace(face) {
    if (face.entry) this.textureCache.release(face.entry)
    face.entry = null
    face.pending = false
  }

  releaseFaces(slot) {
    for (const name of ['front', 'back']) {
      this.#releaseFace(slot.faces[name])
      slot.faces[name].payload = null
    }
  }

  scheduleReadyCommit() {
    for (const t of this.readyCommitTimers) clearTimeout(t)
    this.readyCommitTimers = READY_COMMIT_DELAYS.map((delay) => setTimeout(() => this.#readyCommit(), delay))
  }

  /** Uploads the textures of ready visible faces so a page shows without waiting for input. */
  #readyCommit() {
    if (this.destroyed) return
    let committed = false
    for (const slot of [this.slots.left, this.slots.right]) {
      if (!slot.group.visible) continue
      for (const name of ['front', 'back']) {
        const face = slot.faces[name]
        if (!face.pending || !face.entry || face.payload?.status !== 'ready') continue
        try {
          face.entry.texture.needsUpdate = true
          this.renderer.initTexture(face.entry.texture)
          face.entry.uploadedVersion = payloadVersion(face.payload)
          committed = true
        } catch {
          /* the next run retries */
        }
        face.attempts = (face.attempts ?? 0) + 1
        if (face.attempts >= 3 || face.entry.uploadedVersion === payloadVersion(face.payload)) face.pending = false
      }
    }
    if (committed) {
      this.renderFrame()
      this.renderer.getContext().flush()
    }
  }

  /** Swaps a newly ready image into the visible page in place. */
  refreshActualPagePayload(actualPage, payload) {
    if (this.isAnimating || this.turns.active || this.viewport.pinch || this.pendingTouchPinchViewportState) return false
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
    this.cancelIdleTasks()
    const tasks = []
    const seen = new Set()
    const add = (payload, face) => {
      const source = payloadSource(payload)
      if (!payload || payload.status !== 'ready' || !isDrawableSource(source)) return
      const key = PageTextureCache.variantKey({
        face,
        kind: sourceKind(source),
        role: payload.textureRole ?? 'full',
        quality: payload.textureQuality ?? 'base',
        anisotropy: this.#anisotropy(payload),
        version: payloadVersion(payload),
      })
      const id = `${key}`
      if (seen.has(id + '|' + (payload.actualPage ?? ''))) return
      seen.add(id + '|' + (payload.actualPage ?? ''))
      tasks.push({ source, key, back: face === 'back', version: payloadVersion(payload) })
    }
    if (next) {
      add(next.payloads?.left, 'front')
      add(next.payloads?.right, 'front')
      add(next.payloads?.left, 'back')
    }
    if (prev) {
      add(prev.payloads?.left, 'front')
      add(prev.payloads?.right, 'front')
      add(this.payloads?.left, 'back')
    }
    this.idleTasks = tasks
    this.#scheduleIdle()
  }

  cancelIdleTasks() {
    this.idleTasks = []
    if (this.idleHandle) {
      if (typeof cancelIdleCallback === 'function') cancelIdleCallback(this.idleHandle)
      clearTimeout(this.idleHandle)
      this.idleHandle = 0
    }
  }

  #scheduleIdle() {
    if (this.idleHandle || !this.idleTasks.length || this.destroyed) return
    const run = () => {
      this.idleHandle = 0
      if (this.isAnimating || this.flipState) return
      const task = this.idleTasks.shift()
      if (!task) return
      const entry = this.textureCache.acquire(task.source, task.key)
      configurePageTexture(entry.texture, { back: task.back, rotate: this.#rotatePages(), anisotropy: this.pageAnisotropy })
      if (entry.uploadedVersion !== task.version) {
        try {
          entry.texture.needsUpdate = true
          this.renderer.initTexture(entry.texture)
          entry.uploadedVersion = task.version
          this.renderer.getContext().flush()
        } catch {
          /* uploaded later when shown */
        }
      }
      this.textureCache.release(entry)
      this.#scheduleIdle()
    }
    this.idleHandle = typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 140 }) : setTimeout(run, 24)
  }

  setLocalizedText(texts = {}) {
    Object.assign(this.texts, Object.fromEntries(Object.entries(texts).filter(([, v]) => typeof v === 'string')))
    drawErrorPlaceholder(this.errorCanvas, this.texts.loadFailedText)
    this.errorTexture.needsUpdate = true
    this.hud?.setTexts(this.texts)
    this.markSceneDirty()
  }

  /** Re-applies sharpening after the zoomed state changed. */
  resyncSampling() {
    for (const slot of [this.slots.leftUnder, this.slots.rightUnder, this.slots.left, this.slots.right, this.slots.flip]) {
      for (const name of ['front', 'back']) {
        const mesh = name === 'front' ? slot.frontSurface : slot.backSurface
        const sharpen = mesh.material.userData.qvSharpen
        const payload = slot.faces[name].payload
        if (!sharpen || !payload) continue
        const washed = !!slot.faces[name].washedTexture && mesh.material.map === slot.faces[name].washedTexture
        sharpen.qvPageSharpenStrength.value = this.#sharpenStrength(washed, isDrawableSource(payloadSource(payload)))
      }
    }
    this.sceneDirty = true
  }

  // ---- turning -----------------------------------------------------------------------

  /** Animated turn from one spread to another on a pool card; resolves when that page lands. */
  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    return this.turns.animateToSpread(fromSpread, toSpread, payloads, options)
  }

  // ---- viewport ----------------------------------------------------------------------

  #scheduleResize() {
    cancelAnimationFrame(this.resizeFrame)
    clearTimeout(this.resizeTimer)
    this.resizeFrame = requestAnimationFrame(() => this.resize())
    this.resizeTimer = setTimeout(() => this.resize(), 80)
  }

  resize() {
    if (this.destroyed) return
    const rect = this.container.getBoundingClientRect()
    const w = Math.round(rect.width)
    const h = Math.round(rect.height)
    if (w <= 32 || h <= 32) {
      this.skippedTinyResize = true
      return
    }
    const dpr = window.devicePixelRatio || 1
    const signature = `${w}x${h}@${Math.round(dpr * 1000)}:${Math.round(this.readingPixelRatioCap * 1000)}`
    if (signature === this.resizeSignature && !this.skippedTinyResize) return
    const firstSizing = !this.resizeSignature
    this.skippedTinyResize = false
    this.resizeSignature = signature
    if (!(firstSizing && this.viewport.transition?.reason === 'zoom')) this.viewport.endZoomTransition()
    this.compositor.restoreAll()
    this.viewportWidth = w
    this.viewportHeight = h
    this.smallTouch = isSmallTouchScreen(w, h, this.touchEnv)
    this.maxPixelRatio = maximumPixelRatio(dpr, this.readingPixelRatioCap, this.smallTouch)
    this.camera.aspect = Math.max(0.1, w / h)
    this.camera.updateProjectionMatrix()
    this.setDrawingPixelRatio(this.maxPixelRatio, { force: true })
    this.viewport.fitSignature = ''
    this.viewport.applyTransform({ preserveViewportTransition: true })
    this.lastVisiblePageFramesSignature = ''
    this.markSceneDirty()
  }

  /** Re-reads the stage size before a turn, so a turn never runs in a stale stage. */
  ensureStageSize() {
    const rect = this.container.getBoundingClientRect()
    if (Math.round(rect.width) !== this.viewportWidth || Math.round(rect.height) !== this.viewportHeight) {
      this.resizeSignature = ''
      this.resize()
    }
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

  setRenderTilt(degrees) {
    this.renderTilt = clamp(num(degrees, 0), -35, 0)
    this.bookRoot.rotation.x = THREE.MathUtils.degToRad(this.renderTilt)
    this.viewport.applyTransform({})
    this.markSceneDirty()
  }

  setSpineShadow(percent) {
    this.spineShadow = clamp(num(percent, 100), 0, 500)
    for (const slot of [...Object.values(this.slots), ...this.pool]) slot.shadowSignature = ''
    if (!this.turns.active) this.layoutStatic({ preserveViewportTransition: true, suppressViewportTransition: true })
    this.markSceneDirty()
  }

  setFlipMotionOptions({ flipSpeed, flexibility } = {}) {
    if (flipSpeed !== undefined) this.flipSpeed = clampFlipSpeed(flipSpeed)
    if (flexibility !== undefined) this.flexibility = clamp(num(flexibility, 8), 0, 20)
  }

  /** Switches the binding at run time; at rest the static state is laid out again (no page reloads). */
  setBindingOptions({ bookBindingStyle, showSaddleStaples } = {}) {
    if (bookBindingStyle !== undefined) this.binding = resolveBindingStyle(bookBindingStyle)
    if (showSaddleStaples !== undefined) this.showSaddleStaples = showSaddleStaples !== false
    this.#applyBindingGeometry()
    this.viewport.fitSignature = ''
    if (!this.turns.active) this.layoutStatic({ preserveViewportTransition: true, suppressViewportTransition: true })
    this.shadows.invalidateCasters()
    this.markSceneDirty()
  }

  setLightingOptions({ bookGlobalLightingEnabled, lightPosition, lightX, lightY, lightZ } = {}) {
    const o = this.lightingOptions
    if (bookGlobalLightingEnabled !== undefined) o.enabled = bookGlobalLightingEnabled !== false
    if (lightPosition !== undefined) o.lightPosition = lightPosition
    if (lightX !== undefined) o.lightX = lightX
    if (lightY !== undefined) o.lightY = lightY
    if (lightZ !== undefined) o.lightZ = lightZ
    this.#applyLighting()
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

  // ---- statistics --------------------------------------------------------------------

  getRuntimePerformanceStats() {
    const preview = !!(this.compositor.zoomState || this.compositor.panSurface || this.compositor.focusPreview)
    const counter = preview ? this.stats.preview : this.stats.drawn
    const canvas = this.renderer.domElement
    const interaction = this.viewport.pinch
      ? 'pinch'
      : this.viewport.pan?.started
        ? this.lastPointerType === 'mouse'
          ? 'pan'
          : 'touch-pan'
        : this.turns.focusDrag
          ? 'focus'
          : this.turns.active
            ? 'flip'
            : 'idle'
    const vt = this.viewport.transition ?? this.compositor.zoomState
    return {
      fps: counter.fps,
      frameTimeMs: counter.frameTimeMs,
      pixelRatio: this.activePixelRatio,
      maxPixelRatio: this.maxPixelRatio,
      zoom: this.zoom,
      interaction,
      panDragActive: !!this.viewport.pan?.started,
      panLowLatency: !!this.compositor.panSurface,
      sceneDirty: this.sceneDirty,
      shadowDirty: this.shadows.updateRequested,
      viewportTransition: vt ? (this.viewport.transition ? this.viewport.transition.reason || 'transition' : 'zoom') : '',
      viewportWidth: this.viewportWidth,
      viewportHeight: this.viewportHeight,
      canvasWidth: canvas.width,
      canvasHeight: canvas.height,
      focusCssPreview: !!this.compositor.focusPreview,
      pinchCssPreview: false,
      panCssPreview: !!this.compositor.panSurface,
      cssPreview: preview,
      drawnFrames: this.stats.frames,
      drawCalls: this.stats.drawCalls,
    }
  }

  #publishStats() {
    const stats = this.getRuntimePerformanceStats()
    if (typeof window !== 'undefined') window.__QV_BOOK_RENDER_STATS__ = stats
    this.hud?.update(stats)
  }

  // ---- frames and hits ---------------------------------------------------------------

  #framesSignature() {
    const c = this.renderer.domElement.getBoundingClientRect()
    const k = this.container.getBoundingClientRect()
    const slots = [this.slots.left, this.slots.right].map(
      (s) => `${s.group.visible}:${s.group.position.z}:${s.faces.front.payload?.actualPage}:${s.faces.back.payload?.actualPage}`,
    )
    return [
      this.currentMode,
      this.spread?.displayPage,
      c.left,
      c.top,
      c.width,
      c.height,
      k.left,
      k.top,
      this.viewportWidth,
      this.viewportHeight,
      this.fitScale,
      this.zoom,
      this.panX,
      this.panY,
      this.modeOffset,
      this.renderTilt,
      ...slots,
    ].join('|')
  }

  /** Screen frames of the visible pages (empty while a turn runs). */
  getVisiblePageFrames() {
    if (this.flipState || this.activeAutoFlips.length || this.isAnimating) return []
    const canvasRect = this.renderer.domElement.getBoundingClientRect()
    if (!(canvasRect.width > 0) || !(canvasRect.height > 0)) return []
    const signature = this.#framesSignature()
    if (signature === this.lastVisiblePageFramesSignature) return this.lastVisiblePageFrames
    const containerRect = this.container.getBoundingClientRect()
    this.scene.updateMatrixWorld(true)
    const frames = []
    const project = (v) => {
      const p = v.clone().project(this.camera)
      return {
        x: canvasRect.left - containerRect.left + ((p.x + 1) / 2) * canvasRect.width,
        y: canvasRect.top - containerRect.top + ((1 - p.y) / 2) * canvasRect.height,
      }
    }
    const camPos = this.camera.position
    for (const [slotName, slot] of [
      ['left', this.slots.left],
      ['right', this.slots.right],
    ]) {
      if (!slot.group.visible) continue
      for (const surface of ['front', 'back']) {
        const payload = slot.faces[surface].payload
        if (!(payload?.actualPage > 0)) continue
        const mesh = surface === 'front' ? slot.frontSurface : slot.backSurface
        const m = mesh.matrixWorld
        const W = this.pageWidth
        const H = this.pageHeight
        // Corners of the page as read: a back face is read mirrored.
        const local =
          surface === 'front'
            ? [
                [0, H / 2],
                [W, H / 2],
                [W, -H / 2],
                [0, -H / 2],
              ]
            : [
                [W, H / 2],
                [0, H / 2],
                [0, -H / 2],
                [W, -H / 2],
              ]
        const world = local.map(([x, y]) => new THREE.Vector3(x, y, 0).applyMatrix4(m))
        const centre = world.reduce((a, v) => a.add(v), new THREE.Vector3()).multiplyScalar(0.25)
        const normal = new THREE.Vector3(0, 0, 1).transformDirection(m)
        const toCamera = camPos.clone().sub(centre).normalize()
        const dot = normal.dot(toCamera)
        if (surface === 'front' ? dot <= 0.001 : dot >= -0.001) continue
        const quad = world.map(project)
        const xs = quad.map((q) => q.x)
        const ys = quad.map((q) => q.y)
        const rect = {
          left: Math.min(...xs),
          top: Math.min(...ys),
          width: Math.max(...xs) - Math.min(...xs),
          height: Math.max(...ys) - Math.min(...ys),
        }
        if (rect.width < 4 || rect.height < 4) continue
        frames.push({ actualPage: payload.actualPage, slot: slotName, surface, rect, quad, pageWidth: rect.width, pageHeight: rect.height })
      }
    }
    // Sub-pixel differences of the tops are projection noise, not a different row.
    frames.sort((a, b) => Math.round(a.rect.top) - Math.round(b.rect.top) || a.rect.left - b.rect.left)
    this.lastVisiblePageFramesSignature = signature
    this.lastVisiblePageFrames = frames
    return frames
  }

  /** The nearest visible left or right page under a client position. */
  hitTest(clientX, clientY) {
    const rect = this.renderer.domElement.getBoundingClientRect()
    if (!(rect.width > 0)) return null
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1)
    const ray = new THREE.Raycaster()
    ray.setFromCamera(ndc, this.camera)
    const meshes = []
    for (const [slotName, slot] of [
      ['left', this.slots.left],
      ['right', this.slots.right],
    ]) {
      if (!slot.group.visible) continue
      meshes.push(
        { mesh: slot.frontSurface, slot, slotName, surface: 'front' },
        { mesh: slot.backSurface, slot, slotName, surface: 'back' },
      )
    }
    this.scene.updateMatrixWorld(true)
    const hits = ray.intersectObjects(
      meshes.map((m) => m.mesh),
      false,
    )
    if (!hits.length) return null
    const hit = hits[0]
    const meta = meshes.find((m) => m.mesh === hit.object)
    let u = hit.uv?.x ?? 0
    const v = 1 - (hit.uv?.y ?? 0)
    if (meta.surface === 'back') u = 1 - u
    const local = meta.slot.group.worldToLocal(hit.point.clone())
    return { ...meta, u, v, local: { x: local.x, y: local.y }, payload: meta.slot.faces[meta.surface].payload }
  }

  destroy() {
    if (this.destroyed) return
    this.destroyed = true
    cancelAnimationFrame(this.frameRequest)
    clearTimeout(this.frameTimer)
    cancelAnimationFrame(this.resizeFrame)
    clearTimeout(this.resizeTimer)
    for (const t of this.readyCommitTimers) clearTimeout(t)
    this.cancelIdleTasks()
    this.resizeObserver?.disconnect()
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
    this.textureCache.clear()
    for (const t of [this.loadingTexture, this.errorTexture, this.paperTexture]) t.dispose()
    this.renderer.dispose()
    try {
      this.renderer.forceContextLoss()
    } catch {
      /* already lost */
    }
    canvas.remove()
  }
}
