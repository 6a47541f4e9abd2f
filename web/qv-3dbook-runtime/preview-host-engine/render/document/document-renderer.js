// The document reader: the book as one long scrolling strip of pages. Every
// page is laid out at once as a sized placeholder; images are loaded and
// mounted only near the viewport (low resolution while scrolling, sharp at
// rest) and a bounded cache keeps the rest. It answers the same calls as the
// book renderer where they apply, and talks to the page source itself.
import { FRAME_VIEWPORTS, computeDocumentLayout, normalizeDocumentOptions, pagesWithin, spreadScrollDuration } from './document-layout.js'
import { DocumentPage } from './document-pages.js'
import { DocumentPayloads } from './document-payloads.js'
import { DocumentPointer } from './document-pointer.js'
import { DocumentScroll } from './document-scroll.js'
import { DocumentZoom } from './document-zoom.js'

const el = (tag, className) => {
  const node = document.createElement(tag)
  node.className = className
  return node
}

function isTouchFirst() {
  if (typeof window === 'undefined') return false
  return window.matchMedia?.('(pointer: coarse)').matches === true || (navigator.maxTouchPoints ?? 0) > 0
}

export class PreviewDocumentRenderer {
  constructor(options = {}) {
    this.container = options.container
    this.pageSource = options.pageSource
    this.handlers = options.interactionHandlers ?? {}
    this.totalPages = Math.max(1, Number(options.totalPages) || 1)
    const o = normalizeDocumentOptions(options)
    this.axis = o.axis
    this.gap = o.gap
    this.inertiaEnabled = o.inertia
    this.flipSpeed = o.flipSpeed
    this.initialAspect = o.pageAspect
    this.texts = { loading: options.loadingText || 'Loading page', failed: options.loadFailedText || 'Failed to load page' }
    this.touchFirst = isTouchFirst()
    this.zoom = 1
    this.pageZoom = { page: 0, scale: 1 }
    this.insets = { top: 0, right: 0, bottom: 0, left: 0 }
    this.metrics = []
    this.primaryPage = 0
    this.currentPage = 0
    this.scrolling = false
    this.layoutPending = false
    this.accessSequence = 0
    this.mountedPages = new Set()
    this.lastTrimAt = 0
    this.isAnimating = false
    this.zoomAnimationFrame = 0
    this.pointerState = { down: false, dragging: false, pageFlipActive: false }
    this.timers = new Set()
    this.frames = new Set()
    this.offs = []
    this.scrollAnimation = null
    this.lock = null
    this.destroyed = false
    this.stats = { requests: 0, requestedPages: new Set(), mounted: 0, peakMounted: 0, peakPayloads: 0, layouts: 0 }

    this.root = el('div', 'qv-document-root')
    this.scroller = el('div', 'qv-document-scroller')
    this.track = el('div', 'qv-document-track')
    this.scroller.append(this.track)
    this.root.append(this.scroller)
    this.pages = []
    for (let p = 1; p <= this.totalPages; p += 1) {
      const page = new DocumentPage(p)
      this.pages.push(page)
      this.track.append(page.wrap)
    }
    this.#applyAxisClass()
    this.#setGap()
    this.container?.append(this.root)
    this.#seedAspects()
    this.pageLoads = new DocumentPayloads(this)
    this.scroll = new DocumentScroll(this)
    this.zoomControl = new DocumentZoom(this)
    this.#listen(this.scroller, 'scroll', () => this.scroll.onScroll(), { passive: true })
    this.#listen(this.scroller, 'wheel', (e) => this.scroll.onWheel(e), { passive: false })
    this.pointer = new DocumentPointer(this)
    this.updateLayout()
  }

  // ---- small helpers ---------------------------------------------------------------------

  #listen(target, type, fn, opts) {
    target.addEventListener(type, fn, opts)
    this.offs.push(() => target.removeEventListener(type, fn, opts))
  }

  later(fn, ms) {
    const id = setTimeout(() => {
      this.timers.delete(id)
      if (!this.destroyed) fn()
    }, ms)
    this.timers.add(id)
    return id
  }

  frame(fn) {
    const id = requestAnimationFrame((t) => {
      this.frames.delete(id)
      if (!this.destroyed) fn(t)
    })
    this.frames.add(id)
    return id
  }

  get vertical() {
    return this.axis !== 'horizontal'
  }

  node(page) {
    return this.pages[Math.round(page) - 1] ?? null
  }

  /** Scroll position along the axis, relative to the track start. */
  scrollPos() {
    return this.vertical ? this.scroller.scrollTop : this.scroller.scrollLeft
  }

  viewSize() {
    const port = this.vertical ? this.scroller.clientHeight : this.scroller.clientWidth
    const insets = this.vertical ? this.insets.top + this.insets.bottom : this.insets.left + this.insets.right
    return Math.max(1, port - insets)
  }

  #applyAxisClass() {
    this.root.classList.toggle('is-vertical', this.vertical)
    this.root.classList.toggle('is-horizontal', !this.vertical)
  }

  #setGap() {
    this.root.style.setProperty('--qv-document-gap', `${this.gap}px`)
  }

  #seedAspects() {
    for (const node of this.pages) {
      const r = this.pageSource?.getRecord?.(node.page)
      const w = r?.metadataViewportWidth || r?.viewportWidth
      const h = r?.metadataViewportHeight || r?.viewportHeight
      node.aspect = w > 0 && h > 0 ? w / h : this.initialAspect
    }
  }

  // ---- layout ----------------------------------------------------------------------------

  updateLayout() {
    if (this.destroyed) return
    this.layoutPending = false
    this.stats.layouts += 1
    const i = this.insets
    this.scroller.style.padding = `${i.top}px ${i.right}px ${i.bottom}px ${i.left}px`
    this.scroller.style.scrollPadding = `${i.top}px ${i.right}px ${i.bottom}px ${i.left}px`
    const availableWidth = Math.max(220, this.scroller.clientWidth - i.left - i.right)
    const availableHeight = Math.max(220, this.scroller.clientHeight - i.top - i.bottom)
    const layout = computeDocumentLayout({
      pages: this.pages.map((n) => ({ page: n.page, aspect: n.aspect, pageZoom: n.page === this.pageZoom.page ? this.pageZoom.scale : 1 })),
      axis: this.axis,
      gap: this.gap,
      zoom: this.zoom,
      availableWidth,
      availableHeight,
      held: this.layoutHeld,
    })
    this.layout = layout
    this.metrics = layout.metrics
    this.track.style.minWidth = `${layout.trackWidth}px`
    this.track.style.minHeight = `${layout.trackHeight}px`
    for (const m of layout.metrics) this.pages[m.page - 1].place(m, this.axis)
  }

  resize() {
    const size = `${this.scroller.clientWidth}x${this.scroller.clientHeight}`
    const changed = size !== this.lastSize
    this.lastSize = size
    this.updateLayout()
    this.scroll.scheduleSync()
    return changed
  }

  setViewportInsets(insets = {}) {
    const next = { top: 0, right: 0, bottom: 0, left: 0 }
    for (const k of Object.keys(next)) next[k] = Math.max(0, Number(insets[k]) || 0)
    const changed = Object.keys(next).some((k) => Math.abs(next[k] - this.insets[k]) > 0.5)
    this.insets = next
    this.updateLayout()
    return changed
  }

  setDocumentOptions({ documentAxis, documentPageGap, documentInertiaEnabled } = {}) {
    this.zoomControl.resetPageZoom()
    const o = normalizeDocumentOptions({
      documentAxis: documentAxis ?? this.axis,
      documentPageGap: documentPageGap ?? this.gap,
      documentInertiaEnabled: documentInertiaEnabled ?? this.inertiaEnabled,
    })
    const page = this.currentPage || this.primaryPage || 1
    Object.assign(this, { axis: o.axis, gap: o.gap, inertiaEnabled: o.inertia })
    this.#applyAxisClass()
    this.#setGap()
    this.updateLayout()
    this.scrollToPage(page, { behavior: 'auto' })
    this.scroll.scheduleSync()
    return true
  }

  setFlipMotionOptions({ flipSpeed } = {}) {
    if (flipSpeed !== undefined) this.flipSpeed = normalizeDocumentOptions({ flipSpeed }).flipSpeed
  }

  setLocalizedText({ loadingText, loadFailedText } = {}) {
    if (loadingText) this.texts.loading = loadingText
    if (loadFailedText) this.texts.failed = loadFailedText
    for (const node of this.pages) if (node.mounted && !node.ready) node.relabel(this.texts)
  }

  // The book's 3D options mean nothing to a flat strip.
  setDragTargets() {}
  setRenderTilt() {}
  setSpineShadow() {}
  setLightingOptions() {}
  setPageRadius() {}

  // ---- payloads --------------------------------------------------------------------------

  /** Loads a page at a quality unless it already has it (or better), failed at it, or waits for it. */
  ensurePage(page, quality, mountWindow = null) {
    this.pageLoads.ensurePage(page, quality, mountWindow)
  }

  mountedCount() {
    return this.mountedPages.size
  }

  payloadCount() {
    return this.pageLoads.payloadCount()
  }

  /** After scrolling stops: unmount what left the keep set, keep a bounded cache, release the rest. */
  trimCache() {
    this.pageLoads.trimCache()
  }

  setSpread(spread, payloads = null) {
    for (const payload of Object.values(payloads ?? {})) this.pageLoads.fromHost(payload)
    const primary =
      payloads?.right?.actualPage ??
      payloads?.left?.actualPage ??
      spread?.rightLogicalPage ??
      spread?.leftLogicalPage ??
      spread?.displayPage
    if (!(primary >= 1)) return
    this.ensurePage(primary, this.scrolling ? 'base' : 'detail')
    if (primary !== this.primaryPage) {
      this.primaryPage = primary
      this.currentPage = primary
      this.scrollToPage(primary, { behavior: 'auto' })
    }
  }

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    for (const payload of Object.values(payloads ?? {})) this.pageLoads.fromHost(payload)
    const primary = payloads?.right?.actualPage ?? payloads?.left?.actualPage ?? toSpread?.rightLogicalPage ?? toSpread?.leftLogicalPage
    if (!(primary >= 1)) return Promise.resolve()
    this.primaryPage = primary
    this.currentPage = primary
    this.isAnimating = true
    return new Promise((resolve) => {
      this.scrollToPage(primary, {
        behavior: 'smooth',
        duration: spreadScrollDuration(options.duration, this.flipSpeed),
        onComplete: () => {
          this.isAnimating = false
          this.handlers.onAnimationComplete?.()
          resolve()
        },
      })
    })
  }

  refreshActualPagePayload(page, payload) {
    if (payload) this.pageLoads.fromHost({ ...payload, actualPage: page })
    this.scroll.scheduleSync()
    return true
  }

  // ---- scrolling -------------------------------------------------------------------------

  /** Scrolls to a page: "auto" jumps, otherwise eases over `duration`. */
  scrollToPage(page, options = {}) {
    this.scroll.scrollToPage(page, options)
  }

  /** Keeps the opening page in place while page sizes settle, unless the reader moves. */
  lockInitialPage(page, options = {}) {
    this.scroll.lockInitialPage(page, options)
  }

  cancelInitialLock(byReader = true) {
    this.scroll.cancelInitialLock(byReader)
  }

  /** Something the reader did takes over: the lock, scroll animations and inertia end. */
  readerMoved() {
    this.programmaticTarget = null
    this.cancelInitialLock(true)
    this.scroll.cancelScrollAnimation()
    this.pointer.stopInertia()
  }

  /** A wheel the host captured (over an overlay); answers whether it was used. */
  handleExternalWheel(e) {
    return this.scroll.handleExternalWheel(e)
  }

  handleExternalPageDoubleTap(x, y) {
    const page = this.pageAt(x, y)
    if (!page) return false
    this.togglePageZoom(page)
    return true
  }

  // ---- zoom ------------------------------------------------------------------------------

  getZoom() {
    return this.zoom
  }

  /** The page under a client point (nearest along the axis). */
  pageAt(clientX, clientY) {
    return this.zoomControl.pageAt(clientX, clientY)
  }

  setZoom(value, options = {}) {
    return this.zoomControl.setZoom(value, options)
  }

  togglePageZoom(page) {
    this.zoomControl.togglePageZoom(page)
  }

  /**
   * Zooms one page (1..4). anchor: "centre" brings the page's centre to the centre of the
   * safe area; a client point { x, y } keeps that point of the page under it.
   */
  setPageZoom(page, scale, options = {}) {
    this.zoomControl.setPageZoom(page, scale, options)
  }

  /** After a pinch: the page keeps its scale; overlays and loads catch up. */
  settlePageZoom() {
    this.handlers.onDocumentViewportChange?.()
    this.scroll.scheduleSync()
  }

  isTouchPinchActive() {
    return this.pointer.pinchActive
  }

  isPanDragActive() {
    return this.pointerState.dragging
  }

  // ---- frames ----------------------------------------------------------------------------

  getVisiblePageFrames() {
    if (!this.container || !this.metrics.length) return []
    const c = this.container.getBoundingClientRect()
    const out = []
    for (const page of pagesWithin(this.metrics, this.scrollPos(), this.viewSize(), FRAME_VIEWPORTS)) {
      const r = this.node(page).el.getBoundingClientRect()
      if (r.right <= c.left || r.left >= c.right || r.bottom <= c.top || r.top >= c.bottom) continue
      const left = r.left - c.left
      const top = r.top - c.top
      out.push({
        actualPage: page,
        slot: 'right',
        surface: 'front',
        rect: { left, top, width: r.width, height: r.height },
        quad: [
          { x: left, y: top },
          { x: left + r.width, y: top },
          { x: left + r.width, y: top + r.height },
          { x: left, y: top + r.height },
        ],
      })
    }
    return out
  }

  destroy() {
    this.destroyed = true
    for (const t of this.timers) clearTimeout(t)
    this.timers.clear()
    for (const f of this.frames) cancelAnimationFrame(f)
    this.frames.clear()
    cancelAnimationFrame(this.zoomAnimationFrame)
    this.pointer.destroy()
    for (const off of this.offs.splice(0)) off()
    this.root.remove()
  }
}
