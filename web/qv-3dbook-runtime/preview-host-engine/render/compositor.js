// Zoom and pan on the browser's compositor: the drawn canvas (or a 2D
// snapshot of it) moves with CSS transforms while the scene is not redrawn;
// the scene is drawn once at the start and once at the end.
import { zoomLockRatio } from './pixel-ratio.js'
import { visibleSize } from './viewport-fit.js'

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const IDENTITY = 'translate3d(0px, 0px, 0px) scale(1)'

export function timingFunction(easing) {
  if (easing === 'back-out') return 'cubic-bezier(0.175, 0.885, 0.32, 1.275)'
  if (easing === 'ease-out-cubic') return 'cubic-bezier(0.215, 0.61, 0.355, 1)'
  return 'cubic-bezier(0.645, 0.045, 0.355, 1)'
}

/** CSS transform that moves a picture drawn at `from` onto where `to` draws it. */
export function compositorTransform(from, to, pixelsPerUnit) {
  const ratio = clamp(to.s / from.s, 0.04, 12)
  const tx = (to.x - ratio * from.x) * pixelsPerUnit
  const ty = -(to.y - ratio * from.y) * pixelsPerUnit
  return { ratio, tx, ty, css: `translate3d(${tx.toFixed(3)}px, ${ty.toFixed(3)}px, 0px) scale(${ratio.toFixed(6)})` }
}

/** Overscan of the pan surface on each side (pixels). */
export function panOverscan(w, h, smallTouch) {
  return smallTouch
    ? { x: clamp(0.46 * w, 96, 208), y: clamp(0.36 * h, 128, 300) }
    : { x: clamp(0.65 * w, 160, 520), y: clamp(0.5 * h, 180, 520) }
}

/** Overscans limited by the texture size and a pixel budget (10 bisection steps, at least 8 px). */
export function limitOverscan(over, { w, h, pixelRatio, maxTextureSize, smallTouch }) {
  const sideX = Math.max(8, (maxTextureSize / pixelRatio - 2 - w) / 2)
  const sideY = Math.max(8, (maxTextureSize / pixelRatio - 2 - h) / 2)
  let x = Math.min(over.x, sideX)
  let y = Math.min(over.y, sideY)
  const budget = smallTouch ? 9_800_000 : 15_000_000
  const pixels = (ox, oy) => (w + 2 * ox) * (h + 2 * oy) * pixelRatio * pixelRatio
  if (pixels(x, y) > budget) {
    let lo = 0
    let hi = 1
    for (let i = 0; i < 10; i += 1) {
      const mid = (lo + hi) / 2
      if (pixels(Math.max(8, x * mid), Math.max(8, y * mid)) <= budget) lo = mid
      else hi = mid
    }
    x = Math.max(8, x * lo)
    y = Math.max(8, y * lo)
  }
  return { x, y }
}

export class BookCompositor {
  constructor(renderer) {
    this.r = renderer
    this.zoomState = null
    this.panSurface = null
    this.focusPreview = null
    this.frames = 0
  }

  get canvas() {
    return this.r.renderer.domElement
  }

  pixelsPerUnit() {
    const { H } = visibleSize(this.r.viewportWidth, this.r.viewportHeight, 26)
    return this.r.viewportHeight / H
  }

  // ---- zoom --------------------------------------------------------------------------

  /** Starts a zoom on the compositor; answers false when the per-frame path must run instead. */
  startZoom(from, to, duration, easing, notify) {
    const r = this.r
    const canvas = this.canvas
    if (typeof document === 'undefined' || !canvas.isConnected) return false
    this.restorePanSurface()
    const k = this.pixelsPerUnit()
    const zoomIn = to.s >= from.s
    const state = { from, to, duration, easing, notify, zoomIn, surface: canvas, snapshot: null, drawnTarget: false, timer: 0 }
    try {
      if (zoomIn) {
        state.lockedPixelRatio = zoomLockRatio(r.maxPixelRatio, r.smallTouch)
        r.setDrawingPixelRatio(state.lockedPixelRatio)
        r.setWorldTransform(from)
        r.drawNow()
        state.transform = compositorTransform(from, to, k)
      } else {
        state.lockedPixelRatio = r.activePixelRatio
        Object.assign(canvas.style, { opacity: '0', visibility: 'hidden' })
        void canvas.offsetWidth
        r.setWorldTransform(to)
        r.drawNow()
        state.drawnTarget = true
        const snap = document.createElement('canvas')
        snap.width = canvas.width
        snap.height = canvas.height
        const ctx = snap.getContext('2d')
        if (!ctx) throw new Error('no 2d context')
        ctx.drawImage(canvas, 0, 0)
        const stage = r.container
        Object.assign(snap.style, {
          position: 'absolute',
          left: `${canvas.offsetLeft}px`,
          top: `${canvas.offsetTop}px`,
          width: `${canvas.clientWidth}px`,
          height: `${canvas.clientHeight}px`,
          pointerEvents: 'none',
          willChange: 'transform',
          transformOrigin: '50% 50%',
          zIndex: '1',
        })
        snap.className = 'qv-book-zoom-snapshot'
        const inverse = compositorTransform(to, from, k)
        snap.style.transform = inverse.css
        if (getComputedStyle(stage).position === 'static') stage.style.position = 'relative'
        stage.appendChild(snap)
        state.surface = snap
        state.snapshot = snap
        state.transform = { css: IDENTITY }
      }
    } catch {
      // Without a snapshot the live canvas takes the inverse transform instead.
      if (!zoomIn) {
        Object.assign(canvas.style, { opacity: '', visibility: '' })
        state.surface = canvas
        state.snapshot?.remove()
        state.snapshot = null
        canvas.style.transform = compositorTransform(to, from, k).css
        state.transform = { css: IDENTITY }
      } else {
        r.setWorldTransform(from)
        return false
      }
    }
    this.zoomState = state
    const surface = state.surface
    surface.style.transition = `transform ${duration}ms ${timingFunction(easing)}`
    const onEnd = (e) => {
      if (e.target === surface && e.propertyName === 'transform') this.finishZoom()
    }
    state.onEnd = onEnd
    surface.addEventListener('transitionend', onEnd)
    // The transition property is committed in one frame, the target transform in the next.
    requestAnimationFrame(() => {
      if (this.zoomState !== state) return
      void surface.offsetWidth
      requestAnimationFrame(() => {
        if (this.zoomState !== state) return
        surface.style.transform = state.transform.css
      })
    })
    state.timer = setTimeout(() => this.finishZoom(), duration + Math.max(96, Math.min(240, 0.65 * duration)) + 34)
    r.markSceneDirty()
    return true
  }

  /** A late fit change moves the zoom's end point. */
  retarget(to) {
    if (this.zoomState) this.zoomState.to = to
  }

  /** Hand-over: the scene takes the target transform and the CSS transform is dropped. */
  finishZoom() {
    const r = this.r
    const s = this.zoomState
    if (!s) return
    this.zoomState = null
    clearTimeout(s.timer)
    s.surface.removeEventListener('transitionend', s.onEnd)
    const canvas = this.canvas
    r.setWorldTransform(s.to)
    canvas.style.transition = 'none'
    canvas.style.transform = IDENTITY
    if (s.snapshot) {
      if (!s.drawnTarget) r.drawNow()
      Object.assign(canvas.style, { opacity: '', visibility: '' })
      const snap = s.snapshot
      requestAnimationFrame(() => snap.remove())
    } else {
      r.drawNow()
    }
    r.viewport.zoomFinished()
    if (s.notify) r.handlers.onViewportChange?.({ reason: s.notify })
    r.markSceneDirty()
  }

  // ---- pan surface -------------------------------------------------------------------

  /** Moves the pan surface to show `target`; answers false when the scene must be redrawn instead. */
  panTo(target) {
    const r = this.r
    if (!this.panSurface && !this.#preparePanSurface()) return false
    const s = this.panSurface
    clearTimeout(s.releaseTimer)
    const k = this.pixelsPerUnit()
    let dx = (target.x - s.drawnAt.x) * k
    let dy = -(target.y - s.drawnAt.y) * k
    const limitX = 0.992 * s.over.x
    const limitY = 0.992 * s.over.y
    const atEdge = Math.abs(dx) >= limitX || Math.abs(dy) >= limitY
    dx = clamp(dx, -limitX, limitX)
    dy = clamp(dy, -limitY, limitY)
    s.pending = { dx, dy }
    this.#applyPan()
    clearTimeout(s.recentreTimer)
    if (atEdge) this.#recentre(target)
    else if (Math.abs(dx) >= 0.9 * s.over.x || Math.abs(dy) >= 0.9 * s.over.y)
      s.recentreTimer = setTimeout(() => this.#recentre(r.viewport.target()), 58)
    return true
  }

  #applyPan() {
    const s = this.panSurface
    if (!s?.pending) return
    const { dx, dy } = s.pending
    s.pending = null
    s.translate = { dx, dy }
    this.canvas.style.transform = `translate3d(${dx.toFixed(2)}px, ${dy.toFixed(2)}px, 0px)`
    this.frames += 1
    this.r.stats.preview.record(this.r.now())
  }

  #preparePanSurface() {
    const r = this.r
    const canvas = this.canvas
    try {
      const w = r.viewportWidth
      const h = r.viewportHeight
      const upp = r.viewport.unitsPerPixel()
      const b = r.viewport.bounds()
      let over = panOverscan(w, h, r.smallTouch)
      if (r.pointerState.down) {
        const k = this.pixelsPerUnit()
        const range = (bound, pan, limitUnits) => (bound + Math.abs(pan) + limitUnits) * k + 12
        over = {
          x: Math.max(over.x, range(b.x, r.viewport.panX, 0.075 * r.viewport.area().W + 32 * upp.x)),
          y: Math.max(over.y, range(b.y, r.viewport.panY, 0.075 * r.viewport.area().H + 32 * upp.y)),
        }
      }
      over = limitOverscan(over, {
        w,
        h,
        pixelRatio: r.maxPixelRatio,
        maxTextureSize: r.renderer.capabilities.maxTextureSize || 4096,
        smallTouch: r.smallTouch,
      })
      const sw = w + 2 * over.x
      const sh = h + 2 * over.y
      Object.assign(canvas.style, {
        position: 'absolute',
        left: `${-over.x}px`,
        top: `${-over.y}px`,
        width: `${sw}px`,
        height: `${sh}px`,
        transition: 'none',
        transform: IDENTITY,
      })
      const { H } = visibleSize(w, h, 26)
      r.camera.fov = clamp((2 * Math.atan((H * sh) / h / (2 * 17.4)) * 180) / Math.PI, 1, 82)
      r.camera.aspect = sw / sh
      r.camera.updateProjectionMatrix()
      r.setDrawingPixelRatio(r.maxPixelRatio, { width: sw, height: sh })
      const drawnAt = r.viewport.target()
      r.setWorldTransform(drawnAt)
      r.drawNow()
      this.panSurface = { over, drawnAt, translate: { dx: 0, dy: 0 }, pending: null, recentreTimer: 0, releaseTimer: 0 }
      return true
    } catch {
      this.restorePanSurface()
      return false
    }
  }

  #recentre(target) {
    const r = this.r
    const s = this.panSurface
    if (!s) return
    clearTimeout(s.recentreTimer)
    s.drawnAt = target
    r.setWorldTransform(target)
    r.drawNow()
    s.translate = { dx: 0, dy: 0 }
    this.canvas.style.transform = IDENTITY
  }

  /** After release the surface waits a moment for a following drag. */
  panReleased() {
    const s = this.panSurface
    if (!s) return
    const mouse = this.r.lastPointerType === 'mouse'
    s.releaseTimer = setTimeout(() => this.restorePanSurface(), mouse ? 620 : 320)
  }

  restorePanSurface() {
    const r = this.r
    const s = this.panSurface
    if (!s) return
    this.panSurface = null
    clearTimeout(s.recentreTimer)
    clearTimeout(s.releaseTimer)
    const canvas = this.canvas
    Object.assign(canvas.style, { position: '', left: '', top: '', width: '100%', height: '100%', transform: IDENTITY })
    r.camera.fov = 26
    r.camera.aspect = Math.max(0.1, r.viewportWidth / Math.max(1, r.viewportHeight))
    r.camera.updateProjectionMatrix()
    r.setDrawingPixelRatio(r.activePixelRatio, { force: true })
    r.setWorldTransform(r.viewport.target())
    r.markSceneDirty()
  }

  // ---- focus drag preview (small touch screens) --------------------------------------

  /**
   * Widens the canvas on both sides, draws it once at the current focus, and
   * from then on shows focus changes as a CSS translation.
   */
  startFocusPreview(targetShiftWorld) {
    const r = this.r
    if (this.focusPreview) return true
    try {
      this.restorePanSurface()
      const w = r.viewportWidth
      const h = r.viewportHeight
      const k = this.pixelsPerUnit()
      const shiftPx = Math.abs(targetShiftWorld) * r.viewport.worldScale * k
      const side = Math.min(1.22 * w, Math.max(0.82 * w, shiftPx + 0.16 * w))
      const canvas = this.canvas
      Object.assign(canvas.style, {
        position: 'absolute',
        left: `${-side}px`,
        top: '0px',
        width: `${w + 2 * side}px`,
        height: `${h}px`,
        transition: 'none',
        transform: IDENTITY,
      })
      r.camera.aspect = (w + 2 * side) / h
      r.camera.updateProjectionMatrix()
      r.setDrawingPixelRatio(r.activePixelRatio, { width: w + 2 * side, height: h, force: true })
      const base = r.viewport.focusOffset
      r.setWorldTransform(r.viewport.target())
      r.drawNow()
      this.focusPreview = { side, base, translate: 0 }
      return true
    } catch {
      this.restoreFocusPreview()
      return false
    }
  }

  /** Shows the focus offset `offset` by moving the widened canvas. */
  moveFocusPreview(offset) {
    const f = this.focusPreview
    if (!f) return false
    const px = (offset - f.base) * this.r.viewport.worldScale * this.pixelsPerUnit()
    f.translate = Math.max(-f.side, Math.min(f.side, px))
    this.canvas.style.transform = `translate3d(${f.translate.toFixed(2)}px, 0px, 0px)`
    this.r.stats.preview.record(this.r.now())
    return true
  }

  /** Writes the shown offset into the world transform and restores the normal canvas. */
  restoreFocusPreview() {
    const r = this.r
    if (!this.focusPreview) return
    this.focusPreview = null
    const canvas = this.canvas
    Object.assign(canvas.style, { position: '', left: '', top: '', width: '100%', height: '100%', transform: IDENTITY })
    r.camera.aspect = Math.max(0.1, r.viewportWidth / Math.max(1, r.viewportHeight))
    r.camera.updateProjectionMatrix()
    r.setDrawingPixelRatio(r.activePixelRatio, { force: true })
    r.setWorldTransform(r.viewport.target())
    r.markSceneDirty()
  }

  /** Ends every preview at once (turns, pinches, resizes, pixel-ratio changes). */
  restoreAll() {
    if (this.zoomState) this.finishZoom()
    this.restorePanSurface()
    this.restoreFocusPreview()
  }

  get active() {
    return !!(this.zoomState || this.panSurface || this.focusPreview)
  }
}
