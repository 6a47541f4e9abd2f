// The WebGL slideshow: page cards in a three.js scene that move through
// space between pages (star-gate, cinema reel) or stand on a ring or a
// track (ring-stage.js, track-stage.js). It answers the same calls as the
// element slideshow, so the core can hold either.
import { StageTaps } from './stage-taps.js'
import { bindCardPointer } from './card-pointer.js'
import { cardPageFrames, placeAnnotations } from './card-overlay.js'
import { CardPairDrags } from './card-pair-drags.js'
import { CardTextures } from './card-textures.js'
import { WebglCards } from './webgl-cards.js'
import { WEBGL_SLIDESHOW_EFFECTS } from '../../shared/slideshow-effects.js'
import { RingStage } from './ring-stage.js'
import { TrackStage } from './track-stage.js'
import { TRACK_EFFECTS } from './track-layout.js'
import * as THREE from '../../shared/three.js'
import { easeInOutCubic } from '../flip-motion.js'
import { payloadReady, primaryPayload, slideshowFlipSpeed } from './slideshow-transitions.js'
import { READING_STATE, blendSeed, cardFit, cardPairDuration, cardPairStates, stagePixelRatio } from './card-pair-effects.js'

const DEG = Math.PI / 180

export class PreviewSlideshowWebglRenderer {
  constructor(options = {}) {
    this.container = options.container
    this.handlers = options.interactionHandlers ?? {}
    this.taps = new StageTaps(() => this.handlers)
    this.pageAspect = Math.max(0.4, Number(options.pageAspect) || 0.707)
    this.flipSpeed = slideshowFlipSpeed(options.flipSpeed)
    this.loadingText = options.loadingText || 'Loading page'
    this.loadFailedText = options.loadFailedText || 'Failed to load page'
    this.axis = options.slideshowAxis === 'vertical' ? 'vertical' : 'horizontal'
    this.effect = WEBGL_SLIDESHOW_EFFECTS.includes(options.slideshowEffect) ? options.slideshowEffect : 'star-gate'
    const radius = Number(options.slideshowPageRadius)
    this.pageRadius = Number.isFinite(radius) ? Math.min(450, Math.max(0, radius)) : 24
    this.masks = new Map()
    this.textures = new CardTextures(() => Math.min(8, this.renderer?.capabilities.getMaxAnisotropy() ?? 1))
    this.cards = new WebglCards(this)
    this.currentMode = 'slideshow'
    this.zoom = 1
    this.displayZoom = 1
    this.panX = 0
    this.panY = 0
    this.tilt = 0
    this.insets = { top: 0, right: 0, bottom: 0, left: 0 }
    this.dragTargets = {}
    this.isAnimating = false
    this.zoomAnimationFrame = 0
    this.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.card = null
    this.step = null
    this.frame = 0

    this.root = document.createElement('div')
    this.root.className = 'qv-slideshow-root qv-slideshow-webgl-root'
    this.viewport = document.createElement('div')
    this.viewport.className = 'qv-slideshow-viewport qv-slideshow-webgl-viewport'
    this.annotations = document.createElement('div')
    this.annotations.className = 'qv-slideshow-annotations'
    this.effects = document.createElement('div')
    this.effects.className = 'qv-slideshow-effects'
    // Throws when no WebGL context can be made; the core decides what to show instead.
    this.renderer = new THREE.WebGLRenderer({ alpha: true, antialias: true, powerPreference: 'high-performance' })
    this.renderer.setClearColor(0x000000, 0)
    this.renderer.outputColorSpace = THREE.SRGBColorSpace
    this.renderer.domElement.className = 'qv-slideshow-webgl-canvas'
    this.viewport.append(this.renderer.domElement, this.annotations, this.effects)
    this.root.append(this.viewport)
    this.container?.append(this.root)

    this.scene = new THREE.Scene()
    this.camera = new THREE.PerspectiveCamera(34, 1, 0.1, 100)
    this.camera.position.set(0, 0, 8.2)
    this.stage = new THREE.Group()
    this.scene.add(this.stage)
    this.ambient = new THREE.AmbientLight(0xffffff, 1.72)
    this.key = new THREE.DirectionalLight(0xffffff, 2.08)
    this.fill = new THREE.DirectionalLight(0xeff5ff, 1.08)
    this.rim = new THREE.DirectionalLight(0xffffff, 0.48)
    this.scene.add(this.ambient, this.key, this.fill, this.rim)
    this.setLightingOptions(options)
    this.edgeMaterial = new THREE.MeshBasicMaterial({ colorWrite: false, depthWrite: false })
    // What the ring and track stages may do with cards and the drawing buffer.
    const kit = {
      THREE,
      stage: this.stage,
      effects: this.effects,
      camera: this.camera,
      root: this.root,
      handlers: () => this.handlers,
      flipSpeed: () => this.flipSpeed,
      axis: () => this.axis,
      build: (payload, share) => this.cards.buildCard(payload, share),
      dispose: (card) => this.cards.disposeCard(card),
      apply: (card, state) => this.cards.applyState(card, state),
      render: () => this.#render(),
      layout: () => this.#layout(),
      setPixelRatio: (lowered) => this.#setPixelRatio(lowered),
      swap: (card, payload) => this.cards.swapTexture(card, payload),
      thumbnail: (of) => this.cards.thumbnail(of),
      current: () => this.card,
      animating: (on) => {
        this.isAnimating = on
      },
      setCurrent: (card) => {
        this.card = card
      },
    }
    this.drags = new CardPairDrags(kit, {
      targets: () => this.dragTargets,
      pointer: () => this.pointerState,
      stepRunning: () => !!this.step,
      clearAnnotations: () => this.annotations.replaceChildren(),
      keepsCard: () => !!this.multi?.busy,
    })
    this.multi = TRACK_EFFECTS.includes(this.effect)
      ? new TrackStage(kit, this.effect)
      : this.effect === 'ring-focus-album'
        ? new RingStage(kit)
        : null
    bindCardPointer(this, () => this.#layout())
    this.resize()
  }

  // ---- interface ------------------------------------------------------------------------

  setSpread(spread, payloads = null) {
    this.multi?.end()
    this.#finishStep()
    this.drags.drop()
    this.drags.seed = null
    const payload = primaryPayload(payloads)
    const page = payload?.actualPage ?? 0
    if (this.card && this.card.actualPage === page && page > 0) {
      if (payloadReady(payload)) this.refreshActualPagePayload(page, payload, { force: true })
    } else {
      this.cards.disposeCard(this.card)
      this.card = this.cards.buildCard(payload)
    }
    this.cards.applyState(this.card, READING_STATE)
    this.#layout()
  }

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    this.#finishStep()
    this.drags.drop()
    if (this.multi && this.card) {
      this.annotations.replaceChildren()
      const turn = this.multi.step({ fromSpread, toSpread, payloads, ...options })
      return turn.then(() => this.#layout())
    }
    const incoming = this.cards.buildCard(primaryPayload(payloads))
    if (!this.card) {
      this.card = incoming
      this.#layout()
      this.handlers.onAnimationComplete?.()
      return Promise.resolve()
    }
    const direction = options.direction === 'backward' ? -1 : 1
    const duration = cardPairDuration(options.duration, this.flipSpeed)
    this.isAnimating = true
    this.annotations.replaceChildren()
    if (this.effect === 'star-gate') this.#setPixelRatio(true)
    return new Promise((resolve) => {
      this.step = { outgoing: this.card, incoming, direction, duration, start: performance.now(), resolve, seed: this.drags.seed }
      this.drags.seed = null
      this.card = incoming
      this.#layout()
      this.#tick()
    })
  }

  #tick() {
    cancelAnimationFrame(this.frame)
    this.frame = requestAnimationFrame((now) => {
      const s = this.step
      if (!s) return
      const t = Math.min(1, (now - s.start) / s.duration)
      const poses = cardPairStates(this.effect, s.direction, t, this.axis)
      this.cards.applyState(s.outgoing, blendSeed(poses.outgoing, s.seed, easeInOutCubic(t)))
      this.cards.applyState(s.incoming, poses.incoming)
      this.#render()
      if (t >= 1) this.#finishStep()
      else this.#tick()
    })
  }

  /** Ends a running step at once: the incoming card at rest, the outgoing one gone. */
  #finishStep() {
    const s = this.step
    if (!s) return
    this.step = null
    cancelAnimationFrame(this.frame)
    this.cards.disposeCard(s.outgoing)
    this.cards.applyState(s.incoming, READING_STATE)
    this.isAnimating = false
    this.#setPixelRatio(false)
    this.#layout()
    this.handlers.onAnimationComplete?.()
    s.resolve()
  }

  /** True while a ring or track stays zoomed out between the steps of a burst. */
  get burstViewActive() {
    return !!this.multi?.burstViewActive
  }

  /** Ends a burst: the current page comes to the reading position. */
  settleCurrentCardToFocus(duration) {
    return this.multi?.settle(duration) ?? Promise.resolve()
  }

  cancelPendingFocusSettleForBurst() {
    return this.multi?.cancelSettle() ?? false
  }

  refreshTimelineTrackPagePayload(page, payload) {
    return this.multi?.refreshThumb?.(page, payload) ?? false
  }

  /** The pages whose thumbnails the track's cards show (their page sources must keep them). */
  thumbnailPagesInUse() {
    return this.multi?.cardPages?.() ?? []
  }

  setDragTargets(targets = {}) {
    this.dragTargets = { prev: targets?.prev ?? null, next: targets?.next ?? null }
  }

  refreshActualPagePayload(page, payload, { force = false } = {}) {
    if (!force && (this.isAnimating || this.multi?.busy || this.zoomAnimationFrame)) return false
    const card = this.card
    if (!card || card.actualPage !== page || !payloadReady(payload)) return false
    if (!this.cards.swapTexture(card, payload)) return true
    this.#layout()
    return true
  }

  setFlipMotionOptions(options = {}) {
    this.flipSpeed = slideshowFlipSpeed(options.flipSpeed ?? options.speed ?? options)
  }

  resize() {
    const w = Math.max(1, this.root.clientWidth)
    const h = Math.max(1, this.root.clientHeight)
    this.renderer.setPixelRatio(stagePixelRatio(globalThis.devicePixelRatio, !!this.lowered))
    this.renderer.setSize(w, h)
    this.camera.aspect = w / h
    this.camera.updateProjectionMatrix()
    this.#layout()
  }

  updateLayout() {
    this.resize()
  }

  setViewportInsets(insets = {}) {
    this.insets = { top: +insets.top || 0, right: +insets.right || 0, bottom: +insets.bottom || 0, left: +insets.left || 0 }
    this.#layout()
  }

  /** Star-gate and track transitions draw at a lowered ratio; a resize keeps whichever is in force. */
  #setPixelRatio(lowered) {
    this.lowered = lowered
    const ratio = stagePixelRatio(globalThis.devicePixelRatio, lowered)
    if (ratio === this.renderer.getPixelRatio()) return
    this.renderer.setPixelRatio(ratio)
    this.renderer.setSize(Math.max(1, this.root.clientWidth), Math.max(1, this.root.clientHeight))
  }

  #layout() {
    const width = this.root.clientWidth
    const height = this.root.clientHeight
    const aspect = Math.max(this.card?.aspect ?? this.pageAspect, this.step?.outgoing?.aspect ?? 0)
    const fit = cardFit({ width, height, insets: this.insets, aspect })
    this.fit = fit
    this.stage.scale.setScalar(fit.scale * this.displayZoom)
    this.stage.position.set(fit.offsetX + this.panX, fit.offsetY + this.panY, 0)
    this.stage.rotation.x = this.tilt * DEG
    this.#render()
    if (!this.step) placeAnnotations(this.annotations, this.getVisiblePageFrames()[0], this.card, (a) => this.handlers.onAnnotation?.(a))
  }

  #render() {
    this.renderer.render(this.scene, this.camera)
  }

  setZoom(value, options = {}) {
    const target = Math.min(4, Math.max(1, Number(value) || 1))
    this.zoom = target
    const to = { zoom: target, x: target === 1 ? 0 : this.panX, y: target === 1 ? 0 : this.panY }
    cancelAnimationFrame(this.zoomAnimationFrame)
    this.zoomAnimationFrame = 0
    this.root.classList.toggle('is-zoomed', target > 1)
    const reduced = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.matches
    if (options.animate === false || reduced) {
      Object.assign(this, { displayZoom: to.zoom, panX: to.x, panY: to.y })
      this.#layout()
      this.handlers.onZoomAnimationComplete?.()
      return
    }
    const from = { zoom: this.displayZoom, x: this.panX, y: this.panY }
    const ms = Math.max(160, Number(options.duration) || 320)
    const start = performance.now()
    this.root.classList.add('is-zoom-animating')
    const step = (now) => {
      const t = Math.min(1, (now - start) / ms)
      const e = easeInOutCubic(t)
      this.displayZoom = from.zoom + (to.zoom - from.zoom) * e
      this.panX = from.x + (to.x - from.x) * e
      this.panY = from.y + (to.y - from.y) * e
      this.#layout()
      if (t < 1) this.zoomAnimationFrame = requestAnimationFrame(step)
      else {
        this.zoomAnimationFrame = 0
        this.root.classList.remove('is-zoom-animating')
        this.handlers.onZoomAnimationComplete?.()
      }
    }
    this.zoomAnimationFrame = requestAnimationFrame(step)
  }

  getZoom() {
    return this.zoom
  }

  setSpineShadow(percent) {
    this.spineShadow = Number(percent)
  }

  setPageRadius(radius) {
    const n = Number(radius)
    this.pageRadius = Number.isFinite(n) ? Math.min(450, Math.max(0, n)) : 24
    for (const tex of this.masks.values()) tex.dispose()
    this.masks.clear()
    for (const card of [this.card, this.step?.outgoing].filter(Boolean)) {
      this.cards.applyMask(card)
      for (const mat of [card.front, card.back]) mat.transparent = mat.opacity < 0.999 || card.masked
    }
    this.#layout()
  }

  setRenderTilt(degrees) {
    this.tilt = Number(degrees) || 0
    this.#layout()
  }

  setLightingOptions(options = {}) {
    const num = (v, d) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : d)
    const x = num(options.lightX, 5.8)
    const y = num(options.lightY, 4)
    const z = num(options.lightZ, 18)
    this.key.position.set(0.22 * x, 0.24 * y, 0.12 * z)
    this.fill.position.set(-0.14 * x, Math.max(0.6, 0.1 * y), Math.max(0.8, 0.06 * z))
    this.rim.position.set(0.08 * x, -Math.max(0.4, 0.06 * y), -Math.max(0.4, 0.04 * z))
    if (this.card) this.#render()
  }

  setLocalizedText({ loadingText, loadFailedText } = {}) {
    if (loadingText) this.loadingText = loadingText
    if (loadFailedText) this.loadFailedText = loadFailedText
    // A card still waiting for its page is redrawn with the new words.
    const card = this.card
    if (!card || card.source || this.step) return
    const old = card.front.map
    card.front.map = this.cards.texture({ status: card.failed ? 'error' : 'loading' }, card.aspect).tex
    card.front.needsUpdate = true
    requestAnimationFrame(() => this.textures.release(old))
    this.#render()
  }

  getVisiblePageFrames() {
    const card = this.card
    if (this.step || this.drags.active || this.multi?.busy || !card || !(card.actualPage > 0)) return []
    return cardPageFrames(card, this.camera, this.root.clientWidth, this.root.clientHeight)
  }

  destroy() {
    this.multi?.end()
    this.step = null
    cancelAnimationFrame(this.frame)
    cancelAnimationFrame(this.zoomAnimationFrame)
    this.taps.cancel()
    this.unbind?.()
    this.cards.disposeCard(this.card)
    this.edgeMaterial.dispose()
    for (const tex of this.masks.values()) tex.dispose()
    this.textures.dispose()
    this.renderer.dispose()
    this.root.remove()
  }
}
