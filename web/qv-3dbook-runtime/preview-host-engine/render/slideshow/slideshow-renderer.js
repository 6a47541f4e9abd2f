// The slideshow reader: one page at a time, full size, with an element
// transition between pages instead of a page turn. It answers the same
// calls as the book renderer where they apply, so the core can hold either.
// Slides, the drag, the page's box and zoom, and pointer input live in
// slide-elements, slide-drag, slide-view and slide-pointer.
import { StageTaps } from './stage-taps.js'
import {
  SETTLE_MS,
  normalizePageRadius,
  plainEffect,
  primaryPayload,
  slideshowFlipSpeed,
  transitionCss,
  transitionDuration,
  transitionPlan,
} from './slideshow-transitions.js'
import { SlideElements, el } from './slide-elements.js'
import { SlideDrag } from './slide-drag.js'
import { SlideView } from './slide-view.js'
import { bindSlidePointer } from './slide-pointer.js'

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
    this.slides = new SlideElements(this)
    this.slideDrag = new SlideDrag(this)
    this.slideView = new SlideView(this)

    this.root = el('div', 'qv-slideshow-root')
    this.viewport = el('div', 'qv-slideshow-viewport')
    this.root.append(this.viewport)
    this.container?.append(this.root)
    bindSlidePointer(this)
  }

  // ---- the renderer interface ----------------------------------------------------------

  setSpread(spread, payloads = null) {
    this.#endTransition()
    this.slideDrag.dropDrag()
    this.currentSpread = spread
    this.currentPayloads = payloads
    const payload = primaryPayload(payloads)
    const page = payload?.actualPage ?? 0
    if (this.slide && this.slide.actualPage === page && page > 0) this.slides.fillSlide(this.slide, payload)
    else {
      this.slide = this.slides.buildSlide(payload)
      this.slides.showSlides(this.slide)
    }
    this.updateLayout()
  }

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    this.#endTransition()
    this.slideDrag.dropDrag()
    const d = options.direction === 'backward' ? -1 : 1
    const ms = transitionDuration(options.duration, this.flipSpeed)
    const outgoing = this.slide
    const incoming = this.slides.buildSlide(primaryPayload(payloads))
    this.currentSpread = toSpread
    this.currentPayloads = payloads
    this.slide = incoming
    if (!outgoing) {
      this.slides.showSlides(incoming)
      this.updateLayout()
      this.handlers.onAnimationComplete?.()
      return Promise.resolve()
    }
    const plan = transitionPlan(this.effect, d, this.axis)
    for (const info of [outgoing, incoming]) {
      this.slides.resetSlide(info)
      if (plan.backface) info.slide.style.backfaceVisibility = 'hidden'
    }
    outgoing.slide.style.zIndex = plan.incomingAbove ? '1' : '2'
    incoming.slide.style.zIndex = plan.incomingAbove ? '2' : '1'
    this.slides.showSlides(outgoing, incoming)
    this.slides.applyState(outgoing, plan.outStart)
    this.slides.applyState(incoming, plan.inStart)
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
        this.slides.applyState(outgoing, plan.outEnd)
        this.slides.applyState(incoming, plan.inEnd)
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
    this.slides.resetSlide(t.incoming)
    t.incoming.page.style.transition = ''
    this.slides.showSlides(t.incoming)
    this.updateLayout()
    this.handlers.onAnimationComplete?.()
    t.resolve()
  }

  setDragTargets(targets = {}) {
    this.dragTargets = { prev: targets?.prev ?? null, next: targets?.next ?? null }
  }

  refreshActualPagePayload(page, payload) {
    if (this.isAnimating || !this.slide || this.slide.actualPage !== page || page <= 0) return false
    this.slides.fillSlide(this.slide, payload)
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
    this.slideView.updateLayout()
  }

  setZoom(value, options = {}) {
    this.slideView.setZoom(value, options)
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

  // ---- timing ----------------------------------------------------------------------------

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
