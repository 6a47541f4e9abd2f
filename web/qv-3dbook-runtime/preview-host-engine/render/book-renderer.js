// The 3D book: a three.js scene in which every page is a thin card turning
// about the spine. Shows spreads handed to it by the application core,
// binds page images as textures, reports taps and visible page frames, and
// draws only when something changed.
import * as THREE from '../shared/three.js'
import { PageCard } from './page-card.js'
import { computeBendState, bendProfileOf, resolveFlipProfile, smoothstep } from './page-bend.js'
import {
  PageTextureCache, configurePageTexture, createErrorPlaceholderCanvas, createLoadingPlaceholderCanvas, createPaperBackCanvas,
  drawErrorPlaceholder, drawLoadingPlaceholder, drawWashedPreview, isDrawableSource, sourceKind,
} from './page-textures.js'

export const PAGE_HEIGHT = 8.6
const CAMERA_Z = 17.4
const FOV = 26
const TICK_FALLBACK_MS = 120
const SPINNER_INTERVAL_MS = 56
const READY_COMMIT_DELAYS = [0, 48, 180]
const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|software|microsoft basic render/i

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const num = (v, fallback) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : fallback)

function payloadSource(payload) {
  return payload?.source ?? payload?.image ?? payload?.canvas ?? null
}

function payloadVersion(payload) {
  for (const key of ['textureVersion', 'renderVersion', 'version', 'updatedAt']) if (payload?.[key] !== undefined && payload[key] !== null) return payload[key]
  return ''
}

/** Publishes what the WebGL context runs on. */
export function readGpuInfo(gl) {
  const ext = gl.getExtension('WEBGL_debug_renderer_info')
  const renderer = String((ext && gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)) || gl.getParameter(gl.RENDERER) || '')
  const vendor = String((ext && gl.getParameter(ext.UNMASKED_VENDOR_WEBGL)) || gl.getParameter(gl.VENDOR) || '')
  const webgl2 = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext
  return { contextType: webgl2 ? 'WebGL2' : 'WebGL1', version: String(gl.getParameter(gl.VERSION) || ''), vendor, renderer, hardwareAccelerated: !SOFTWARE_RENDERERS.test(renderer) }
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
    this.flipSpeed = clamp(num(options.flipSpeed, 1) > 0 ? Number(options.flipSpeed) : 1, 0.25, 3)
    this.flexibility = clamp(num(options.flexibility, 8), 0, 20)
    this.renderTilt = clamp(num(options.renderTilt, 0), -35, 0)
    this.spineShadow = clamp(num(options.spineShadow, 240), 0, 500)
    this.pageSharpen = clamp(num(options.pageSharpen, 0.16), 0, 0.42)
    this.zoomedPageSharpen = clamp(num(options.zoomedPageSharpen, 0), 0, 0.42)
    this.pageAnisotropy = clamp(Math.round(num(options.pageAnisotropy, 12)), 1, this.safeGpu ? 4 : 16)
    this.readingPixelRatioCap = clamp(num(options.readingPixelRatioCap, this.safeGpu ? 1.45 : 2.9), 1.2, this.safeGpu ? 1.65 : 4)
    this.pageSpreadMode = options.pageSpreadMode === 'single' || options.singlePage === true ? 'single' : 'double'
    this.rtl = options.rtl === true
    this.pageFlipAxis = options.pageFlipAxis === 'vertical' ? 'vertical' : 'horizontal'
    this.rotatePageWithFlipAxis = options.rotatePageWithFlipAxis === true
    this.texts = {
      loadingText: options.loadingText ?? 'Loading page',
      loadFailedText: options.loadFailedText ?? 'Failed to load page',
      performanceCopyTitle: options.performanceCopyTitle ?? 'Click to copy performance data',
      performanceCopied: options.performanceCopied ?? 'Copied',
    }

    const horizontal = this.pageFlipAxis === 'horizontal'
    this.pageWidth = horizontal ? PAGE_HEIGHT * this.pageAspect : PAGE_HEIGHT
    this.pageHeight = horizontal ? PAGE_HEIGHT : PAGE_HEIGHT * this.pageAspect

    this.renderer = new THREE.WebGLRenderer({
      antialias: !this.safeGpu,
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
    this.renderer.shadowMap.type = THREE.PCFShadowMap
    this.renderer.shadowMap.autoUpdate = false
    this.maxAnisotropy = this.renderer.capabilities.getMaxAnisotropy?.() ?? 1
    const canvas = this.renderer.domElement
    Object.assign(canvas.style, { display: 'block', width: '100%', height: '100%', willChange: 'transform', transformOrigin: '50% 50%', backfaceVisibility: 'hidden', transform: 'translate3d(0, 0, 0) scale(1)' })
    canvas.classList.add('qv-book-canvas')
    container.appendChild(canvas)
    try {
      window.__QV_PREVIEW_GPU_INFO__ = readGpuInfo(this.renderer.getContext())
    } catch {
      window.__QV_PREVIEW_GPU_INFO__ = { contextType: 'WebGL1', version: '', vendor: '', renderer: '', hardwareAccelerated: false }
    }

    this.scene = new THREE.Scene()
    this.camera = new THREE.PerspectiveCamera(FOV, 1, 0.1, 120)
    this.camera.position.set(0, 0, CAMERA_Z)
    this.camera.lookAt(0, 0, 0)
    this.scene.add(new THREE.AmbientLight(0xffffff, 1.1))
    const key = new THREE.DirectionalLight(0xffffff, 1.2)
    key.position.set(num(options.lightX, 5.8), num(options.lightY, 4), num(options.lightZ, 18))
    key.castShadow = !this.safeGpu
    key.shadow.mapSize.set(this.safeGpu ? 512 : 1536, this.safeGpu ? 512 : 1536)
    this.scene.add(key)
    this.keyLight = key

    this.worldRoot = new THREE.Group()
    this.bookRoot = new THREE.Group()
    this.flipAxisRoot = new THREE.Group()
    this.scene.add(this.worldRoot)
    this.worldRoot.add(this.bookRoot)
    this.bookRoot.add(this.flipAxisRoot)
    this.bookRoot.rotation.x = THREE.MathUtils.degToRad(this.renderTilt)
    this.flipAxisRoot.rotation.z = horizontal ? 0 : -Math.PI / 2

    const card = (name, columns, rows, z) => {
      const c = new PageCard({ pageWidth: this.pageWidth, pageHeight: this.pageHeight, columns, rows, name })
      c.restZ = z
      c.group.position.z = z
      c.group.visible = false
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

    this.textureCache = new PageTextureCache({ limit: this.safeGpu ? 8 : 12 })
    this.loadingCanvas = createLoadingPlaceholderCanvas(this.pageAspect)
    drawLoadingPlaceholder(this.loadingCanvas, { accent: '#818181' })
    this.loadingTexture = configurePageTexture(new THREE.CanvasTexture(this.loadingCanvas), { rotate: this.#rotatePages() })
    this.errorCanvas = createErrorPlaceholderCanvas(this.pageAspect, this.texts.loadFailedText)
    this.errorTexture = configurePageTexture(new THREE.CanvasTexture(this.errorCanvas), { rotate: this.#rotatePages() })
    this.paperTexture = configurePageTexture(new THREE.CanvasTexture(createPaperBackCanvas(this.pageAspect)), { back: true, rotate: this.#rotatePages() })

    this.currentMode = 'spread'
    this.modeOffset = 0
    this.spread = null
    this.payloads = null
    this.dragTargets = { prev: null, next: null }
    this.isAnimating = false
    this.flipState = null
    this.activeAutoFlips = []
    this.viewportTransformTransition = null
    this.fitScale = 1
    this.zoom = 1
    this.panX = 0
    this.panY = 0
    this.viewportWidth = 0
    this.viewportHeight = 0
    this.activePixelRatio = 1
    this.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.pendingTouchPinchViewportState = null
    this.pendingPanDragTransform = null
    this.touchPanCssPreviewState = null
    this.portraitFocusCssPreviewState = null
    this.lastVisiblePageFramesSignature = ''
    this.lastVisiblePageFrames = []
    this.sceneDirty = true
    this.shadowDirty = true
    this.lastSpinnerAt = 0
    this.frameRequest = 0
    this.frameTimer = 0
    this.readyCommitTimers = []
    this.idleTasks = []
    this.idleHandle = 0
    this.destroyed = false
    this.resizeSignature = ''
    this.skippedTinyResize = false
    this.stats = { frames: 0, drawCalls: 0 }

    this.#installPointer()
    this.resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.#scheduleResize()) : null
    this.resizeObserver?.observe(container)
    this.resize()
    this.markSceneDirty()
  }

  #rotatePages() {
    return this.pageFlipAxis === 'vertical' && !this.rotatePageWithFlipAxis
  }

  #horizontalRtl() {
    return this.rtl && this.pageFlipAxis === 'horizontal' && this.pageSpreadMode === 'double'
  }

  #singleRtl() {
    return this.rtl && this.pageFlipAxis === 'horizontal' && this.pageSpreadMode === 'single'
  }

  // ---- render loop -------------------------------------------------------------------

  markSceneDirty() {
    this.sceneDirty = true
    this.#requestTick()
  }

  #requestTick() {
    if (this.destroyed || this.frameRequest || this.frameTimer) return
    const run = () => {
      cancelAnimationFrame(this.frameRequest)
      clearTimeout(this.frameTimer)
      this.frameRequest = 0
      this.frameTimer = 0
      this.#tick(performance.now())
    }
    this.frameRequest = requestAnimationFrame(run)
    this.frameTimer = setTimeout(run, TICK_FALLBACK_MS)
  }

  /** Whether a face that can be seen shows a page still loading (hidden faces of resting cards do not count). */
  #loadingVisible() {
    const shows = (payload) => payload && payload.status !== 'error' && !(payload.status === 'ready' && isDrawableSource(payloadSource(payload)))
    const resting = [[this.slots.left, this.slots.left.deformSide === 'left' ? 'back' : 'front'], [this.slots.right, this.slots.right.deformSide === 'left' ? 'back' : 'front']]
    for (const [slot, face] of resting) if (slot.group.visible && shows(slot.faces[face].payload)) return true
    for (const flip of this.activeAutoFlips) if (shows(flip.card.faces.front.payload) || shows(flip.card.faces.back.payload)) return true
    return false
  }

  #tick(now) {
    if (this.destroyed) return
    let placeholderChanged = false
    const loading = this.#loadingVisible()
    if (loading && now - this.lastSpinnerAt >= SPINNER_INTERVAL_MS) {
      this.lastSpinnerAt = now
      drawLoadingPlaceholder(this.loadingCanvas, { angle: (now / 160) % (Math.PI * 2), accent: '#818181' })
      this.loadingTexture.needsUpdate = true
      placeholderChanged = true
    }
    const motion = this.#advanceAnimations(now)
    if (placeholderChanged || motion || this.sceneDirty || this.shadowDirty) this.renderFrame(now, { skipAdvance: true })
    if (motion || loading || this.sceneDirty) this.#requestTick()
  }

  /** Draws one frame now. */
  renderFrame(now = performance.now(), { skipAdvance = false } = {}) {
    if (this.destroyed) return
    if (!skipAdvance) this.#advanceAnimations(now)
    if (this.shadowDirty && this.renderer.shadowMap.enabled) this.renderer.shadowMap.needsUpdate = true
    this.renderer.render(this.scene, this.camera)
    this.stats.frames += 1
    this.stats.drawCalls += this.renderer.info.render.calls
    this.sceneDirty = false
    this.shadowDirty = false
  }

  // ---- layout ------------------------------------------------------------------------

  #resolveMode(spread) {
    if (this.pageSpreadMode === 'single') return 'single-focus'
    const rtl = this.#horizontalRtl()
    if (spread?.isFirst) return rtl ? 'single-left' : 'single-right'
    const oneSided = spread && (spread.leftLogicalPage == null || spread.rightLogicalPage == null)
    if (spread?.isLast && oneSided) return rtl ? 'single-right' : 'single-left'
    return 'spread'
  }

  #modeOffset(mode) {
    const half = this.pageWidth / 2
    if (mode === 'single-focus') return this.#singleRtl() ? half : -half
    if (mode === 'single-right') return -half
    if (mode === 'single-left') return half
    return 0
  }

  #applyViewportTransform() {
    const w = Math.max(1, this.viewportWidth)
    const h = Math.max(1, this.viewportHeight)
    const visibleH = 2 * CAMERA_Z * Math.tan(THREE.MathUtils.degToRad(FOV / 2))
    const visibleW = visibleH * (w / h)
    // A book of two or more pages fits the full open spread, so opening the cover keeps its size.
    const single = this.pageSpreadMode === 'single' || this.totalPages < 2
    const horizontal = this.pageFlipAxis === 'horizontal'
    const bookW = horizontal ? (single ? 1 : 2) * this.pageWidth : this.pageHeight
    const bookH = horizontal ? this.pageHeight : (single ? 1 : 2) * this.pageWidth
    this.fitScale = Math.min((visibleW * 0.92) / bookW, (visibleH * 0.9) / bookH)
    const scale = this.fitScale * this.zoom
    this.worldRoot.scale.setScalar(scale)
    const offset = this.modeOffset
    const [ox, oy] = horizontal ? [offset, 0] : [0, -offset]
    this.worldRoot.position.set(ox * scale + this.panX, oy * scale + this.panY, 0)
  }

  #resetSlot(slot) {
    slot.group.visible = false
    slot.applyBend({ curl: 0, cornerLift: 0 })
    slot.setFlexible(false)
  }

  #showPage(slot, side, frontPayload, backPayload, { washed = false } = {}) {
    slot.placeOnSide(side, { z: slot.restZ })
    slot.group.visible = true
    this.#bindFace(slot, 'front', frontPayload, { washed: false })
    this.#bindFace(slot, 'back', backPayload, { washed })
    const cover = !!(frontPayload?.isFrontCover || frontPayload?.isBackCover || backPayload?.isFrontCover || backPayload?.isBackCover)
    slot.setFlexible(false, { showBody: cover })
  }

  /** Shows a spread at rest without animation. */
  setSpread(spread, payloads = null, options = {}) {
    this.spread = spread
    this.payloads = payloads ?? {}
    for (const slot of [...Object.values(this.slots), ...this.pool]) this.#resetSlot(slot)
    this.#layoutStatic()
    this.lastVisiblePageFramesSignature = ''
    this.markSceneDirty()
    this.#scheduleReadyCommit()
    void options
  }

  #layoutStatic() {
    const spread = this.spread
    const p = this.payloads ?? {}
    this.currentMode = this.#resolveMode(spread)
    this.modeOffset = this.#modeOffset(this.currentMode)
    const { left, right } = this.slots
    if (this.currentMode === 'single-focus') {
      if (this.#singleRtl()) {
        // The primary page sits left of the spine: seen from the front that is the card's back face.
        right.group.visible = false
        if (p.right) {
          this.#showPage(left, 'left', p.right, p.right)
          this.#bindFace(left, 'front', p.right, { washed: true })
        } else left.group.visible = false
      } else {
        left.group.visible = false
        if (p.right) this.#showPage(right, 'right', p.right, p.right, { washed: true })
        else right.group.visible = false
      }
    } else {
      if (this.currentMode !== 'single-right' && (p.left || spread?.leftLogicalPage)) this.#showPage(left, 'left', p.leftBack ?? null, p.left ?? null)
      else left.group.visible = false
      if (this.currentMode !== 'single-left' && (p.right || spread?.rightLogicalPage)) this.#showPage(right, 'right', p.right ?? null, this.currentMode === 'single-right' ? null : p.rightBack ?? null)
      else right.group.visible = false
    }
    for (const slot of [this.slots.leftUnder, this.slots.rightUnder, this.slots.flip, ...this.pool]) {
      slot.group.visible = false
      this.#releaseFaces(slot)
    }
    for (const slot of [left, right]) if (!slot.group.visible) this.#releaseFaces(slot)
    this.#applyViewportTransform()
    this.shadowDirty = true
  }

  // ---- textures ----------------------------------------------------------------------

  #sharpenStrength(washed, drawable) {
    if (washed || !drawable) return 0
    return this.zoom > 1.001 ? this.zoomedPageSharpen : this.pageSharpen
  }

  #bindFace(slot, faceName, payload, { washed = false } = {}) {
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
        face.washedTexture = configurePageTexture(new THREE.Texture(washSource), { back: false, rotate: this.#rotatePages(), anisotropy: this.#anisotropy(payload) })
      }
      face.washedTexture.needsUpdate = true
      texture = face.washedTexture
    } else {
      const anisotropy = this.#anisotropy(payload)
      const key = PageTextureCache.variantKey({ face: faceName, kind: sourceKind(source), role: payload.textureRole ?? 'full', quality: payload.textureQuality ?? 'base', anisotropy, version: payloadVersion(payload) })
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

  #releaseFaces(slot) {
    for (const name of ['front', 'back']) {
      this.#releaseFace(slot.faces[name])
      slot.faces[name].payload = null
    }
  }

  #scheduleReadyCommit() {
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
    if (this.isAnimating || this.flipState || this.activeAutoFlips.length) return false
    const p = this.payloads ?? {}
    let found = false
    for (const key of ['left', 'right', 'leftBack', 'rightBack']) {
      if (p[key]?.actualPage === actualPage) {
        p[key] = payload
        found = true
      }
    }
    if (!found) return false
    this.#layoutStatic()
    this.markSceneDirty()
    this.#scheduleReadyCommit()
    return true
  }

  setDragTargets({ prev = null, next = null } = {}) {
    this.dragTargets = { prev, next }
    this.#cancelIdleTasks()
    const tasks = []
    const seen = new Set()
    const add = (payload, face) => {
      const source = payloadSource(payload)
      if (!payload || payload.status !== 'ready' || !isDrawableSource(source)) return
      const key = PageTextureCache.variantKey({ face, kind: sourceKind(source), role: payload.textureRole ?? 'full', quality: payload.textureQuality ?? 'base', anisotropy: this.#anisotropy(payload), version: payloadVersion(payload) })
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

  #cancelIdleTasks() {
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
    this.markSceneDirty()
  }

  // ---- turning (the animated turn between two spreads) --------------------------------

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    const forward = (toSpread?.displayPage ?? 0) > (fromSpread?.displayPage ?? 0)
    const duration = (options.duration ?? 900) / this.flipSpeed
    const physicalForward = this.#horizontalRtl() ? !forward : forward
    const card = this.pool.find((c) => !c.busy)
    const from = this.payloads ?? {}
    const to = payloads ?? {}
    if (!card || options.instant) {
      this.setSpread(toSpread, payloads)
      this.handlers.onAnimationComplete?.(toSpread)
      return Promise.resolve()
    }
    // The leaving page turns on a pool card; the pages below show the target spread.
    const turningFront = physicalForward ? from.right : to.right
    const turningBack = physicalForward ? to.left : from.left
    this.spread = toSpread
    this.payloads = to
    this.#layoutStatic()
    card.busy = true
    card.placeOnSide('right', { z: card.restZ })
    card.group.visible = true
    this.#bindFace(card, 'front', turningFront ?? null)
    this.#bindFace(card, 'back', turningBack ?? null)
    card.setFlexible(true)
    const profile = bendProfileOf(resolveFlipProfile(fromSpread, toSpread, { singleSpread: this.pageSpreadMode === 'single', totalPages: this.totalPages }))
    this.isAnimating = true
    return new Promise((resolve) => {
      this.activeAutoFlips.push({
        card, start: performance.now(), duration, forward: physicalForward, profile,
        done: () => {
          card.busy = false
          card.group.visible = false
          this.#releaseFaces(card)
          resolve()
        },
      })
      this.markSceneDirty()
    })
  }

  #advanceAnimations(now) {
    if (!this.activeAutoFlips.length) return false
    for (const flip of [...this.activeAutoFlips]) {
      const raw = Math.min(1, (now - flip.start) / flip.duration)
      const p = smoothstep(raw)
      const angle = flip.forward ? -Math.PI * p : -Math.PI * (1 - p)
      flip.card.group.rotation.y = angle
      flip.card.applyBend(computeBendState(p, { profile: flip.profile, flexibility: this.flexibility, direction: flip.forward ? 'forward' : 'backward' }))
      if (raw >= 1) {
        this.activeAutoFlips.splice(this.activeAutoFlips.indexOf(flip), 1)
        flip.done()
      }
    }
    this.sceneDirty = true
    if (!this.activeAutoFlips.length) {
      this.isAnimating = false
      this.#layoutStatic()
      this.#scheduleReadyCommit()
      this.handlers.onAnimationComplete?.(this.spread)
    }
    return true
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
    this.skippedTinyResize = false
    this.resizeSignature = signature
    this.viewportWidth = w
    this.viewportHeight = h
    this.activePixelRatio = Math.min(dpr, this.readingPixelRatioCap)
    this.renderer.setPixelRatio(this.activePixelRatio)
    this.renderer.setSize(w, h, false)
    this.camera.aspect = Math.max(0.1, w / h)
    this.camera.updateProjectionMatrix()
    this.#applyViewportTransform()
    this.lastVisiblePageFramesSignature = ''
    this.handlers.onViewportChange?.({ pixelRatio: this.activePixelRatio, zoom: this.zoom })
    this.markSceneDirty()
  }

  setRenderTilt(degrees) {
    this.renderTilt = clamp(num(degrees, 0), -35, 0)
    this.bookRoot.rotation.x = THREE.MathUtils.degToRad(this.renderTilt)
    this.#applyViewportTransform()
    this.markSceneDirty()
  }

  setFlipMotionOptions({ flipSpeed, flexibility } = {}) {
    if (flipSpeed !== undefined) this.flipSpeed = clamp(num(flipSpeed, 1) > 0 ? Number(flipSpeed) : 1, 0.25, 3)
    if (flexibility !== undefined) this.flexibility = clamp(num(flexibility, 8), 0, 20)
  }

  getZoom() {
    return this.zoom
  }

  // ---- frames and hits ---------------------------------------------------------------

  #framesSignature() {
    const c = this.renderer.domElement.getBoundingClientRect()
    const k = this.container.getBoundingClientRect()
    const slots = [this.slots.left, this.slots.right].map((s) => `${s.group.visible}:${s.group.position.z}:${s.faces.front.payload?.actualPage}:${s.faces.back.payload?.actualPage}`)
    return [this.currentMode, this.spread?.displayPage, c.left, c.top, c.width, c.height, k.left, k.top, this.viewportWidth, this.viewportHeight, this.fitScale, this.zoom, this.panX, this.panY, this.modeOffset, this.renderTilt, ...slots].join('|')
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
      return { x: canvasRect.left - containerRect.left + ((p.x + 1) / 2) * canvasRect.width, y: canvasRect.top - containerRect.top + ((1 - p.y) / 2) * canvasRect.height }
    }
    const camPos = this.camera.position
    for (const [slotName, slot] of [['left', this.slots.left], ['right', this.slots.right]]) {
      if (!slot.group.visible) continue
      for (const surface of ['front', 'back']) {
        const payload = slot.faces[surface].payload
        if (!(payload?.actualPage > 0)) continue
        const mesh = surface === 'front' ? slot.frontSurface : slot.backSurface
        const m = mesh.matrixWorld
        const W = this.pageWidth
        const H = this.pageHeight
        // Corners of the page as read: a back face is read mirrored.
        const local = surface === 'front'
          ? [[0, H / 2], [W, H / 2], [W, -H / 2], [0, -H / 2]]
          : [[W, H / 2], [0, H / 2], [0, -H / 2], [W, -H / 2]]
        const world = local.map(([x, y]) => new THREE.Vector3(x, y, 0).applyMatrix4(m))
        const centre = world.reduce((a, v) => a.add(v), new THREE.Vector3()).multiplyScalar(0.25)
        const normal = new THREE.Vector3(0, 0, 1).transformDirection(m)
        const toCamera = camPos.clone().sub(centre).normalize()
        const dot = normal.dot(toCamera)
        if (surface === 'front' ? dot <= 0.001 : dot >= -0.001) continue
        const quad = world.map(project)
        const xs = quad.map((q) => q.x)
        const ys = quad.map((q) => q.y)
        const rect = { left: Math.min(...xs), top: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) }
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

  #hitTest(clientX, clientY) {
    const rect = this.renderer.domElement.getBoundingClientRect()
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1)
    const ray = new THREE.Raycaster()
    ray.setFromCamera(ndc, this.camera)
    const meshes = []
    for (const slot of [this.slots.left, this.slots.right]) {
      if (!slot.group.visible) continue
      meshes.push({ mesh: slot.frontSurface, slot, surface: 'front' }, { mesh: slot.backSurface, slot, surface: 'back' })
    }
    const hits = ray.intersectObjects(meshes.map((m) => m.mesh), false)
    if (!hits.length) return null
    const hit = hits[0]
    const meta = meshes.find((m) => m.mesh === hit.object)
    let u = hit.uv?.x ?? 0
    const v = 1 - (hit.uv?.y ?? 0)
    if (meta.surface === 'back') u = 1 - u
    return { ...meta, u, v, payload: meta.slot.faces[meta.surface].payload }
  }

  #installPointer() {
    const canvas = this.renderer.domElement
    this.onPointerDown = (e) => {
      this.pointerState = { down: true, dragging: false, pageFlipActive: false, x: e.clientX, y: e.clientY }
    }
    this.onPointerUp = (e) => {
      const start = this.pointerState
      this.pointerState = { down: false, dragging: false, pageFlipActive: false }
      if (!start?.down || Math.hypot(e.clientX - start.x, e.clientY - start.y) > 8) return
      const hit = this.#hitTest(e.clientX, e.clientY)
      const rect = canvas.getBoundingClientRect()
      const fx = (e.clientX - rect.left) / rect.width
      if (hit) {
        const annotation = (hit.payload?.annotations ?? []).find((a) => hit.u >= a.left && hit.u <= a.left + a.width && hit.v >= a.top && hit.v <= a.top + a.height)
        if (annotation) {
          this.handlers.onAnnotation?.(annotation)
          return
        }
        if (this.zoom === 1 && fx < 0.42) this.handlers.onTapLeft?.()
        else if (this.zoom === 1 && fx > 0.58) this.handlers.onTapRight?.()
      } else if (this.zoom === 1) {
        if (fx < 0.5) this.handlers.onTapBackgroundLeft?.()
        else this.handlers.onTapBackgroundRight?.()
      }
    }
    canvas.addEventListener('pointerdown', this.onPointerDown)
    canvas.addEventListener('pointerup', this.onPointerUp)
  }

  // ---- viewport interface used by the reader core (thin until the viewport lands) --------

  setZoom(level, options = {}) {
    const z = clamp(num(level, 1), 1, 4)
    this.zoom = z
    this.#applyViewportTransform()
    this.lastVisiblePageFramesSignature = ''
    this.markSceneDirty()
    void options
    this.handlers.onZoomAnimationComplete?.()
  }

  setSpreadFocus(page, options = {}) {
    if (options.payloads) this.payloads = options.payloads
    if (this.spread) this.spread = { ...this.spread, focusLogicalPage: page }
    this.#layoutStatic()
    this.markSceneDirty()
  }

  setViewportInsets(insets = {}) {
    const next = ['top', 'right', 'bottom', 'left'].map((k) => Math.round(num(insets[k], 0)))
    const changed = next.join(',') !== (this.viewportInsets ?? []).join(',')
    this.viewportInsets = next
    return changed
  }

  setLayoutViewport(width, height) {
    this.layoutViewport = { width: num(width, 0), height: num(height, 0) }
  }

  isTouchPinchActive() {
    return false
  }

  isPanDragActive() {
    return false
  }

  getRuntimePerformanceStats() {
    return { ...this.stats, textureCacheEntries: this.textureCache.size }
  }

  destroy() {
    if (this.destroyed) return
    this.destroyed = true
    cancelAnimationFrame(this.frameRequest)
    clearTimeout(this.frameTimer)
    cancelAnimationFrame(this.resizeFrame)
    clearTimeout(this.resizeTimer)
    for (const t of this.readyCommitTimers) clearTimeout(t)
    this.#cancelIdleTasks()
    this.resizeObserver?.disconnect()
    const canvas = this.renderer.domElement
    canvas.removeEventListener('pointerdown', this.onPointerDown)
    canvas.removeEventListener('pointerup', this.onPointerUp)
    this.activeAutoFlips = []
    for (const slot of [...Object.values(this.slots), ...this.pool]) {
      this.#releaseFaces(slot)
      for (const face of Object.values(slot.faces)) face.washedTexture?.dispose()
      slot.dispose()
    }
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
