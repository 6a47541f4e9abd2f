// The slideshow reader: one page at a time, full size, with an element
// transition between pages instead of a page turn. It answers the same
// calls as the book renderer where they apply, so the core can hold either.
import { StageTaps, listenAll } from './stage-taps.js'
import {
  DRAGGABLE_EFFECTS,
  dragCancelDuration,
  dragCommitDuration,
  dragCommits,
  dragProgress,
  dragVisuals,
  easeOutBack,
  easeOutCubic,
  SETTLE_MS,
  composeTransform,
  cornerRadiusPx,
  easeInOutCubic,
  normalizePageRadius,
  pageBox,
  panBounds,
  payloadReady,
  plainEffect,
  primaryPayload,
  releaseDecision,
  shadowStrength,
  slideshowFlipSpeed,
  swipeThreshold,
  transitionCss,
  transitionDuration,
  transitionPlan,
} from './slideshow-transitions.js'

const el = (tag, className) => {
  const node = document.createElement(tag)
  node.className = className
  return node
}

export class PreviewSlideshowRenderer {
  constructor(options = {}) {
    this.container = options.container
    this.handlers = options.interactionHandlers ?? {}
    this.pageAspect = Math.max(0.4, Number(options.pageAspect) || 0.707)
    this.flipSpeed = slideshowFlipSpeed(options.flipSpeed)
    this.totalPages = options.totalPages ?? 0
    this.loadingText = options.loadingText || 'Loading page'
    this.loadFailedText = options.loadFailedText || 'Failed to load page'
    const spine = Number(options.spineShadow)
    this.spineShadow = Number.isFinite(spine) ? Math.min(500, Math.max(0, spine)) : 360
    this.axis = options.slideshowAxis === 'vertical' ? 'vertical' : 'horizontal'
    this.effect = plainEffect(options.slideshowEffect)
    this.pageRadius = normalizePageRadius(options.slideshowPageRadius)
    this.currentMode = 'slideshow'
    this.zoom = 1
    this.displayZoom = 1
    this.panX = 0
    this.panY = 0
    this.insets = { top: 0, right: 0, bottom: 0, left: 0 }
    this.currentSpread = null
    this.currentPayloads = null
    this.slide = null
    this.dragTargets = {}
    this.isAnimating = false
    this.animationToken = 0
    this.zoomAnimationFrame = 0
    this.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.taps = new StageTaps(() => this.handlers)
    this.drag = null
    this.timers = new Set()

    this.root = el('div', 'qv-slideshow-root')
    this.viewport = el('div', 'qv-slideshow-viewport')
    this.root.append(this.viewport)
    this.container?.append(this.root)
    this.#bindPointer()
  }

  // ---- slides ----------------------------------------------------------------------------

  #buildSlide(payload) {
    const slide = el('div', 'qv-slideshow-slide')
    const page = el('div', 'qv-slideshow-page')
    const surface = el('div', 'qv-slideshow-surface')
    const chrome = el('div', 'qv-slideshow-chrome')
    chrome.append(el('div', 'qv-slideshow-side-shade'), el('div', 'qv-slideshow-specular'))
    page.append(surface, chrome)
    slide.append(page)
    const info = {
      slide,
      page,
      surface,
      chrome,
      actualPage: payload?.actualPage ?? 0,
      source: null,
      role: '',
      quality: '',
      aspect: this.pageAspect,
    }
    slide.dataset.actualPage = String(info.actualPage)
    page.dataset.actualPage = String(info.actualPage)
    this.#fillSlide(info, payload)
    return info
  }

  #fillSlide(info, payload) {
    const { page, surface } = info
    page.dataset.status = payload?.status ?? 'loading'
    if (payloadReady(payload)) {
      const src = payload.canvas ?? payload.image
      const role = payload.textureRole ?? 'full'
      const quality = payload.quality ?? ''
      if (info.source !== src || info.role !== role || info.quality !== quality) {
        const w = src.naturalWidth ?? src.width
        const h = src.naturalHeight ?? src.height
        const canvas = el('canvas', 'qv-slideshow-canvas')
        canvas.width = w
        canvas.height = h
        const ctx = canvas.getContext('2d', { alpha: false })
        if (ctx) {
          ctx.globalCompositeOperation = 'copy'
          ctx.drawImage(src, 0, 0, w, h)
        }
        surface.replaceChildren(canvas)
        Object.assign(info, { source: src, role, quality, aspect: w / h })
      } else {
        surface.querySelector('.qv-slideshow-annotations')?.remove()
      }
      surface.append(this.#annotations(payload.annotations))
    } else {
      const loading = el('div', 'qv-slideshow-loading')
      const label = el('div', 'qv-slideshow-loading-label')
      label.textContent = payload?.status === 'error' ? this.loadFailedText : this.loadingText
      loading.append(el('div', 'qv-slideshow-loading-spinner'), label)
      surface.replaceChildren(loading)
      Object.assign(info, { source: null, role: '', quality: '', aspect: this.pageAspect })
    }
  }

  #annotations(list) {
    const layer = el('div', 'qv-slideshow-annotations')
    const frac = (v) => `${Math.min(1, Math.max(0, Number(v) || 0)) * 100}%`
    for (const a of Array.isArray(list) ? list : []) {
      const b = el('button', 'qv-slideshow-annotation')
      b.type = 'button'
      Object.assign(b.style, { left: frac(a.left), top: frac(a.top), width: frac(a.width), height: frac(a.height) })
      if (a.title) b.title = a.title
      b.addEventListener('click', (e) => {
        e.stopPropagation()
        this.handlers.onAnnotation?.(a)
      })
      layer.append(b)
    }
    return layer
  }

  /**
   * Leaves exactly these slides in the viewport, in this order. Slides already
   * there stay in place: WebKit shows a page canvas that was taken out of the
   * document and put back as blank paper while its slide moves.
   */
  #showSlides(...infos) {
    const wanted = infos.map((i) => i.slide)
    for (const node of [...this.viewport.children]) if (!wanted.includes(node)) node.remove()
    let before = this.viewport.firstChild
    for (const node of wanted) {
      if (node !== before) this.viewport.insertBefore(node, before)
      before = node.nextSibling
    }
  }

  #resetSlide(info) {
    const s = info.slide.style
    s.transition = ''
    s.transform = ''
    s.clipPath = ''
    s.filter = ''
    s.opacity = '1'
    s.transformOrigin = '50% 50%'
    s.zIndex = ''
    s.backfaceVisibility = ''
    info.page.style.boxShadow = ''
    this.#applyShade(info, null)
  }

  #applyShade(info, shade) {
    const p = info.page.style
    p.setProperty('--qv-slideshow-side-shade-opacity', String(shade?.side ?? 0))
    p.setProperty('--qv-slideshow-specular-opacity', String(shade?.specular ?? 0))
    p.setProperty('--qv-slideshow-side-shade-angle', `${shade?.sideAngle ?? 90}deg`)
    p.setProperty('--qv-slideshow-specular-angle', `${shade?.specularAngle ?? 270}deg`)
  }

  #applyState(info, state) {
    const s = info.slide.style
    s.transform = composeTransform(state.parts, this.axis)
    s.opacity = String(state.opacity)
    s.clipPath = state.clipPath || ''
    s.transformOrigin = state.origin
    info.page.style.boxShadow = state.shadow || ''
    this.#applyShade(info, state.shade)
  }

  // ---- the renderer interface ----------------------------------------------------------

  setSpread(spread, payloads = null) {
    this.#endTransition()
    this.#dropDrag()
    this.currentSpread = spread
    this.currentPayloads = payloads
    const payload = primaryPayload(payloads)
    const page = payload?.actualPage ?? 0
    if (this.slide && this.slide.actualPage === page && page > 0) this.#fillSlide(this.slide, payload)
    else {
      this.slide = this.#buildSlide(payload)
      this.#showSlides(this.slide)
    }
    this.updateLayout()
  }

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    this.#endTransition()
    this.#dropDrag()
    const d = options.direction === 'backward' ? -1 : 1
    const ms = transitionDuration(options.duration, this.flipSpeed)
    const outgoing = this.slide
    const incoming = this.#buildSlide(primaryPayload(payloads))
    this.currentSpread = toSpread
    this.currentPayloads = payloads
    this.slide = incoming
    if (!outgoing) {
      this.#showSlides(incoming)
      this.updateLayout()
      this.handlers.onAnimationComplete?.()
      return Promise.resolve()
    }
    const plan = transitionPlan(this.effect, d, this.axis)
    for (const info of [outgoing, incoming]) {
      this.#resetSlide(info)
      if (plan.backface) info.slide.style.backfaceVisibility = 'hidden'
    }
    outgoing.slide.style.zIndex = plan.incomingAbove ? '1' : '2'
    incoming.slide.style.zIndex = plan.incomingAbove ? '2' : '1'
    this.#showSlides(outgoing, incoming)
    this.#applyState(outgoing, plan.outStart)
    this.#applyState(incoming, plan.inStart)
    this.updateLayout()
    this.isAnimating = true
    const token = ++this.animationToken
    return new Promise((resolve) => {
      this.transition = { outgoing, incoming, resolve }
      this.#frame(() => {
        if (token !== this.animationToken) return
        // Read once so the start state is committed before the end state is set.
        void incoming.slide.offsetWidth
        const css = transitionCss(this.effect, ms)
        for (const info of [outgoing, incoming]) {
          info.slide.style.transition = css
          info.page.style.transition = css
        }
        this.#applyState(outgoing, plan.outEnd)
        this.#applyState(incoming, plan.inEnd)
      })
      this.#later(() => {
        if (token === this.animationToken) this.#endTransition()
      }, ms + SETTLE_MS)
    })
  }

  /** Ends a running transition at once, keeping only its incoming slide. */
  #endTransition() {
    const t = this.transition
    if (!t) return
    this.transition = null
    this.animationToken += 1
    this.isAnimating = false
    this.#resetSlide(t.incoming)
    t.incoming.page.style.transition = ''
    this.#showSlides(t.incoming)
    this.updateLayout()
    this.handlers.onAnimationComplete?.()
    t.resolve()
  }

  setDragTargets(targets = {}) {
    this.dragTargets = { prev: targets?.prev ?? null, next: targets?.next ?? null }
  }

  refreshActualPagePayload(page, payload) {
    if (this.isAnimating || !this.slide || this.slide.actualPage !== page || page <= 0) return false
    this.#fillSlide(this.slide, payload)
    this.updateLayout()
    return true
  }

  setFlipMotionOptions(options = {}) {
    this.flipSpeed = slideshowFlipSpeed(options.flipSpeed ?? options.speed ?? options)
  }

  resize() {
    this.updateLayout()
  }

  setViewportInsets(insets = {}) {
    this.insets = { top: +insets.top || 0, right: +insets.right || 0, bottom: +insets.bottom || 0, left: +insets.left || 0 }
    this.updateLayout()
  }

  updateLayout() {
    const width = this.root.clientWidth
    const height = this.root.clientHeight
    for (const node of this.viewport.children) {
      const info =
        node === this.slide?.slide
          ? this.slide
          : this.transition?.outgoing?.slide === node
            ? this.transition.outgoing
            : this.drag?.incoming?.slide === node
              ? this.drag.incoming
              : null
      if (!info) continue
      const box = pageBox({
        width,
        height,
        insets: this.insets,
        aspect: info.aspect,
        zoom: this.displayZoom,
        panX: this.panX,
        panY: this.panY,
      })
      const p = info.page.style
      p.width = `${box.width}px`
      p.height = `${box.height}px`
      p.left = `calc(50% + ${(this.insets.left - this.insets.right) / 2 + this.panX}px)`
      p.top = `calc(50% + ${(this.insets.top - this.insets.bottom) / 2 + this.panY}px)`
      p.marginLeft = `${-box.width / 2}px`
      p.marginTop = `${-box.height / 2}px`
      const radius = `${cornerRadiusPx(this.pageRadius, box.width, box.height)}px`
      p.borderRadius = radius
      p.setProperty('--qv-slideshow-page-radius', radius)
      p.setProperty('--qv-slideshow-aspect', String(info.aspect))
      p.setProperty('--qv-slideshow-shadow-strength', shadowStrength(this.spineShadow))
    }
  }

  setZoom(value, options = {}) {
    const target = Math.min(4, Math.max(1, Number(value) || 1))
    this.zoom = target
    const to = { zoom: target, x: target === 1 ? 0 : this.panX, y: target === 1 ? 0 : this.panY }
    cancelAnimationFrame(this.zoomAnimationFrame)
    this.zoomAnimationFrame = 0
    const reduced = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.matches
    this.root.classList.toggle('is-zoomed', target > 1)
    if (options.animate === false || reduced) {
      this.#setDisplayed(to.zoom, to.x, to.y)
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
      this.#setDisplayed(from.zoom + (to.zoom - from.zoom) * e, from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e)
      if (t < 1) this.zoomAnimationFrame = requestAnimationFrame(step)
      else {
        this.zoomAnimationFrame = 0
        this.root.classList.remove('is-zoom-animating')
        this.handlers.onZoomAnimationComplete?.()
      }
    }
    this.zoomAnimationFrame = requestAnimationFrame(step)
  }

  #setDisplayed(zoom, x, y) {
    this.displayZoom = zoom
    this.panX = x
    this.panY = y
    this.updateLayout()
  }

  getZoom() {
    return this.zoom
  }

  setSpineShadow(percent) {
    const n = Number(percent)
    this.spineShadow = Number.isFinite(n) ? Math.min(500, Math.max(0, n)) : 360
    this.updateLayout()
  }

  setPageRadius(radius) {
    this.pageRadius = normalizePageRadius(radius)
    this.updateLayout()
  }

  setRenderTilt() {}

  setLightingOptions() {}

  setLocalizedText({ loadingText, loadFailedText } = {}) {
    if (loadingText) this.loadingText = loadingText
    if (loadFailedText) this.loadFailedText = loadFailedText
    for (const page of this.root.querySelectorAll('.qv-slideshow-page')) {
      const label = page.querySelector('.qv-slideshow-loading-label')
      if (label) label.textContent = page.dataset.status === 'error' ? this.loadFailedText : this.loadingText
    }
  }

  getVisiblePageFrames() {
    if (this.isAnimating || this.drag || !this.slide || !(this.slide.actualPage > 0)) return []
    const c = this.container.getBoundingClientRect()
    const r = this.slide.page.getBoundingClientRect()
    if (r.width < 4 || r.height < 4) return []
    if (r.right <= c.left || r.left >= c.right || r.bottom <= c.top || r.top >= c.bottom) return []
    const left = r.left - c.left
    const top = r.top - c.top
    const rect = { left, top, width: r.width, height: r.height }
    const quad = [
      { x: left, y: top },
      { x: left + r.width, y: top },
      { x: left + r.width, y: top + r.height },
      { x: left, y: top + r.height },
    ]
    return [{ actualPage: this.slide.actualPage, slot: 'right', surface: 'front', rect, quad }]
  }

  destroy() {
    this.animationToken += 1
    for (const t of this.timers) clearTimeout(t)
    this.timers.clear()
    this.drag = null
    cancelAnimationFrame(this.zoomAnimationFrame)
    this.taps.cancel()
    this.unbind?.()
    this.root.remove()
  }

  // ---- pointer ---------------------------------------------------------------------------

  #bindPointer() {
    const down = (e) => {
      if (e.button !== 0) return
      this.pointerState = {
        down: true,
        dragging: false,
        pageFlipActive: false,
        x: e.clientX,
        y: e.clientY,
        panX: this.panX,
        panY: this.panY,
      }
      this.root.setPointerCapture?.(e.pointerId)
    }
    const move = (e) => {
      const p = this.pointerState
      if (!p.down) return
      const dx = e.clientX - p.x
      const dy = e.clientY - p.y
      if (this.zoom > 1) {
        if (!p.dragging && Math.max(Math.abs(dx), Math.abs(dy)) <= 1) return
        p.dragging = true
        this.root.classList.add('is-panning')
        const box = pageBox({
          width: this.root.clientWidth,
          height: this.root.clientHeight,
          insets: this.insets,
          aspect: this.slide?.aspect,
          zoom: this.displayZoom,
        })
        const b = panBounds(box)
        this.panX = Math.min(b.x, Math.max(-b.x, p.panX + dx))
        this.panY = Math.min(b.y, Math.max(-b.y, p.panY + dy))
        this.updateLayout()
      } else {
        if (Math.max(Math.abs(dx), Math.abs(dy)) > 10) p.dragging = true
        this.#dragMove(dx, dy)
      }
    }
    const up = (e) => {
      const p = this.pointerState
      if (!p.down) return
      this.pointerState = { down: false, dragging: false, pageFlipActive: false }
      this.root.classList.remove('is-panning')
      const dx = e.clientX - p.x
      const dy = e.clientY - p.y
      if (this.drag) {
        this.#dragRelease(dx, dy)
        return
      }
      const vertical = this.axis === 'vertical'
      const primary = vertical ? dy : dx
      const threshold = swipeThreshold(vertical ? this.root.clientHeight : this.root.clientWidth)
      const panned = this.zoom > 1 && p.dragging
      const decision = panned ? 'none' : releaseDecision({ primary, moved: p.dragging || Math.hypot(dx, dy) > 4, threshold })
      this.taps.release(decision, e, this.root.getBoundingClientRect())
    }
    const cancel = () => {
      this.pointerState = { down: false, dragging: false, pageFlipActive: false }
      if (this.drag) this.#dragSettle(false)
    }
    this.unbind = listenAll(this.root, { pointerdown: down, pointermove: move, pointerup: up, pointercancel: cancel })
  }

  // ---- interactive drag -----------------------------------------------------------------

  #dragMove(dx, dy) {
    if (this.isAnimating || this.zoom > 1 || !DRAGGABLE_EFFECTS.includes(this.effect) || !this.slide) return
    if (Math.max(Math.abs(dx), Math.abs(dy)) < 4) return
    const vertical = this.axis === 'vertical'
    const primary = vertical ? dy : dx
    const secondary = vertical ? dx : dy
    const d = primary > 0 ? -1 : 1
    const target = d < 0 ? this.dragTargets.prev : this.dragTargets.next
    const activation = this.effect === 'reverse' ? 8 : 10
    if (Math.abs(primary) >= activation && target && (!this.drag || this.drag.d !== d || this.drag.target !== target)) {
      this.#dropDrag()
      const incoming = this.#buildSlide(primaryPayload(target.payloads))
      for (const info of [this.slide, incoming]) this.#resetSlide(info)
      this.#showSlides(this.slide, incoming)
      this.drag = { target, d, outgoing: this.slide, incoming, progress: 0, drift: 0, primary: 0 }
      this.pointerState.pageFlipActive = true
      this.updateLayout()
    }
    if (!this.drag) return
    const { progress, drift } = dragProgress({
      effect: this.effect,
      primary,
      secondary,
      along: vertical ? this.root.clientHeight : this.root.clientWidth,
      across: vertical ? this.root.clientWidth : this.root.clientHeight,
    })
    Object.assign(this.drag, { progress, drift, primary })
    this.#drawDrag(progress, drift)
  }

  #drawDrag(p, c) {
    const { outgoing, incoming, d } = this.drag
    const look = dragVisuals(this.effect, d, p, c, this.axis)
    const cross = this.axis === 'vertical' ? 'translateX' : 'translateY'
    for (const [info, state, above] of [
      [outgoing, look.out, !look.incomingAbove],
      [incoming, look.inc, look.incomingAbove],
    ]) {
      info.slide.style.transform = composeTransform(state.parts, this.axis)
      info.slide.style.opacity = String(state.opacity)
      info.slide.style.zIndex = above ? '2' : '1'
      info.slide.style.backfaceVisibility = this.effect === 'reverse' ? 'hidden' : ''
      info.surface.style.transform = state.surfaceShift ? `${cross}(${state.surfaceShift}%)` : ''
      this.#applyShade(info, state.shade)
    }
  }

  #dropDrag() {
    if (!this.drag) return
    this.drag.incoming.slide.remove()
    this.#resetSlide(this.drag.outgoing)
    this.drag.outgoing.surface.style.transform = ''
    this.drag = null
  }

  #dragRelease(dx, dy) {
    const vertical = this.axis === 'vertical'
    const threshold = swipeThreshold(vertical ? this.root.clientHeight : this.root.clientWidth)
    const commit = dragCommits({ effect: this.effect, progress: this.drag.progress, primary: vertical ? dy : dx, threshold })
    this.#dragSettle(commit)
  }

  /** Animates a released drag to its end (commit) or back (cancel). */
  #dragSettle(commit) {
    const drag = this.drag
    const from = { p: drag.progress, c: drag.drift }
    const ms = commit ? dragCommitDuration(drag.progress, this.flipSpeed) : dragCancelDuration(this.flipSpeed)
    const ease = commit ? easeOutCubic : easeOutBack
    const start = performance.now()
    const token = ++this.animationToken
    this.isAnimating = true
    const step = (now) => {
      if (token !== this.animationToken) return
      const t = Math.min(1, (now - start) / ms)
      const e = ease(t)
      this.#drawDrag(from.p + ((commit ? 1 : 0) - from.p) * e, from.c * (1 - e))
      if (t < 1) {
        requestAnimationFrame(step)
        return
      }
      this.isAnimating = false
      this.pointerState.pageFlipActive = false
      const keep = commit ? drag.incoming : drag.outgoing
      this.drag = null
      this.#resetSlide(keep)
      keep.surface.style.transform = ''
      this.#showSlides(keep)
      this.slide = keep
      if (commit) {
        this.currentSpread = drag.target.spread
        this.currentPayloads = drag.target.payloads
      }
      this.updateLayout()
      if (commit) {
        this.handlers.onDragFlipCommit?.(drag.target)
        this.handlers.onAnimationComplete?.()
      }
    }
    requestAnimationFrame(step)
  }

  #frame(fn) {
    requestAnimationFrame(fn)
  }

  #later(fn, ms) {
    const t = setTimeout(() => {
      this.timers.delete(t)
      fn()
    }, ms)
    this.timers.add(t)
  }
}
