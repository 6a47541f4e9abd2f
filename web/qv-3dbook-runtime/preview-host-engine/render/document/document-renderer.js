// The document reader: the book as one long scrolling strip of pages. Every
// page is laid out at once as a sized placeholder; images are loaded and
// mounted only near the viewport (low resolution while scrolling, sharp at
// rest) and a bounded cache keeps the rest. It answers the same calls as the
// book renderer where they apply, and talks to the page source itself.
import {
  KEEP_VIEWPORTS,
  PAGE_ZOOM_TOGGLE,
  PAGE_ZOOMED_ABOVE,
  RENDER_VIEWPORTS,
  RETAINED_READY_PAGES,
  RETAINED_READY_PAGES_TOUCH,
  SCROLL_SETTLE_MS,
  FRAME_VIEWPORTS,
  clampDocumentZoom,
  clampPageZoom,
  computeDocumentLayout,
  easeInOutCubic,
  externalWheelScroll,
  keepSet,
  layoutHold,
  lockCheckpoints,
  nearestPage,
  needsRequest,
  normalizeDocumentOptions,
  pageAspectOf,
  pagesWithin,
  payloadsToDrop,
  renderSet,
  scrollTargetOf,
  spreadScrollDuration,
  wheelPixels,
} from './document-layout.js'
import { DocumentPage, payloadFromRecord } from './document-pages.js'
import { DocumentPointer } from './document-pointer.js'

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
    this.#listen(this.scroller, 'scroll', () => this.#onScroll(), { passive: true })
    this.#listen(this.scroller, 'wheel', (e) => this.#onWheel(e), { passive: false })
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
    this.#scheduleSync()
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
    this.#resetPageZoom()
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
    this.#scheduleSync()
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

  /** Shows a payload on its page; an aspect change waits while the reader scrolls. */
  #render(page, payload) {
    const node = this.node(page)
    if (!node || !node.accept(payload)) return false
    const aspect = pageAspectOf({ viewportWidth: payload.viewportWidth, viewportHeight: payload.viewportHeight }, node.aspect)
    if (Math.abs(aspect - node.aspect) > 0.001) {
      node.aspect = aspect
      if (this.scrolling) this.layoutPending = true
      else this.#relayoutKeepingView()
    }
    if (node.mounted || this.#mountWanted(page)) this.#mount(node)
    return true
  }

  #relayoutKeepingView() {
    const anchor = this.currentPage || this.primaryPage
    const m = this.metrics[anchor - 1]
    const offset = m ? this.scrollPos() - m.start : 0
    this.updateLayout()
    const n = this.metrics[anchor - 1]
    if (n && !this.lock) this.#setScroll(n.start + offset)
  }

  /** The page source's record for a page at the quality of the moment (what the app handed over is a hint). */
  #recordPayload(page, quality) {
    const record = this.pageSource?.getRecord?.(page)
    return record ? payloadFromRecord(record, quality) : null
  }

  #fromHost(payload) {
    if (!payload?.actualPage) return
    const own = this.#recordPayload(payload.actualPage, 'detail')
    if (own?.status === 'ready' || payload.status === 'error')
      this.#render(payload.actualPage, own?.status === 'ready' ? own : { ...own, status: 'error', quality: 'detail' })
  }

  /** Loads a page at a quality unless it already has it (or better), failed at it, or waits for it. */
  ensurePage(page, quality, mountWindow = null) {
    const node = this.node(page)
    if (!node || !this.pageSource) return
    node.access = ++this.accessSequence
    if (!node.mounted && (mountWindow ? mountWindow.has(page) : this.#mountWanted(page))) this.#mount(node)
    const state = {
      payloadStatus: node.payload?.status,
      payloadQuality: node.payload?.quality,
      pendingQuality: node.pendingQuality,
      failedQualities: [...node.failed],
    }
    if (!needsRequest(state, quality)) return
    node.pendingQuality = quality
    this.stats.requests += 1
    this.stats.requestedPages.add(page)
    Promise.resolve(this.pageSource.ensurePage(page, { quality }))
      .then((record) => {
        if (this.destroyed) return
        if (node.pendingQuality === quality) node.pendingQuality = null
        const payload = payloadFromRecord(record ?? this.pageSource.getRecord(page), quality)
        if (payload.status === 'error') node.failed.add(quality)
        this.#render(page, payload)
      })
      .catch(() => {
        // A failed request leaves the page as it was.
        if (node.pendingQuality === quality) node.pendingQuality = null
      })
  }

  #mountWanted(page) {
    if (!this.metrics.length) return false
    return this.#keep(RENDER_VIEWPORTS).has(page)
  }

  #mount(node) {
    const was = node.mounted
    node.mount(this.texts, (link) => this.handlers.onAnnotation?.(link))
    if (!was) {
      this.mountedPages.add(node.page)
      this.stats.mounted += 1
      this.stats.peakMounted = Math.max(this.stats.peakMounted, this.mountedPages.size)
    }
  }

  /** Pages leave the screen as soon as they leave the mount window, also mid-scroll. */
  #unmountOutside(keep = this.#keep(RENDER_VIEWPORTS)) {
    for (const page of [...this.mountedPages]) {
      if (keep.has(page)) continue
      this.node(page).unmount()
      this.mountedPages.delete(page)
    }
  }

  mountedCount() {
    return this.mountedPages.size
  }

  payloadCount() {
    let n = 0
    for (const node of this.pages) if (node.ready) n += 1
    return n
  }

  #keep(viewports) {
    return keepSet(this.metrics, this.scrollPos(), this.viewSize(), {
      viewports,
      zoomedPage: this.pageZoom.scale > PAGE_ZOOMED_ABOVE ? this.pageZoom.page : 0,
      currentPage: this.currentPage,
      total: this.totalPages,
    })
  }

  #ensureRenderSet(quality) {
    const mountWindow = this.#keep(RENDER_VIEWPORTS)
    for (const page of renderSet(this.metrics, this.scrollPos(), this.viewSize())) this.ensurePage(page, quality, mountWindow)
  }

  /** After scrolling stops: unmount what left the keep set, keep a bounded cache, release the rest. */
  trimCache() {
    this.lastTrimAt = performance.now()
    this.#unmountOutside()
    const kept = this.#keep(KEEP_VIEWPORTS)
    const limit = this.touchFirst ? RETAINED_READY_PAGES_TOUCH : RETAINED_READY_PAGES
    const nodes = this.pages
      .filter((n) => n.payload || n.pendingQuality)
      .map((n) => ({ page: n.page, ready: n.ready, loading: !!n.pendingQuality, access: n.access }))
    for (const page of payloadsToDrop(nodes, kept, limit)) {
      this.node(page).drop()
      this.mountedPages.delete(page)
    }
    const retained = this.pages.filter((n) => n.payload || n.pendingQuality).map((n) => n.page)
    this.pageSource?.trimLoadedVariants?.(retained, { qualities: ['base', 'detail'], pruneQueued: true })
    this.stats.peakPayloads = Math.max(this.stats.peakPayloads, this.payloadCount())
  }

  setSpread(spread, payloads = null) {
    for (const payload of Object.values(payloads ?? {})) this.#fromHost(payload)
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
    for (const payload of Object.values(payloads ?? {})) this.#fromHost(payload)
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
    if (payload) this.#fromHost({ ...payload, actualPage: page })
    this.#scheduleSync()
    return true
  }

  // ---- scrolling -------------------------------------------------------------------------

  #setScroll(along, across = null) {
    if (this.vertical) {
      this.scroller.scrollTop = along
      if (across !== null) this.scroller.scrollLeft = across
    } else {
      this.scroller.scrollLeft = along
      if (across !== null) this.scroller.scrollTop = across
    }
  }

  /** Scrolls to a page: "auto" jumps, otherwise eases over `duration`. */
  scrollToPage(page, { behavior = 'auto', duration = 0, onComplete } = {}) {
    if (this.pageZoom.scale !== 1) this.#resetPageZoom()
    this.#cancelScrollAnimation()
    const m = this.metrics[Math.min(this.totalPages, Math.max(1, Math.round(page))) - 1]
    const target = scrollTargetOf(m)
    const across = this.vertical && this.zoom <= 1.001 ? 0 : null
    const from = this.scrollPos()
    // Where the app sent the strip is not the reader's choice of page: do not report it back.
    this.programmaticTarget = target
    if (behavior === 'auto' || !(duration > 0) || Math.abs(target - from) < 0.5) {
      this.#setScroll(target, across)
      this.#scheduleSync()
      onComplete?.()
      return
    }
    const started = performance.now()
    const step = (now) => {
      const t = Math.min(1, (now - started) / duration)
      this.#setScroll(from + (target - from) * easeInOutCubic(t), t >= 1 ? across : null)
      if (t < 1) this.scrollAnimation = { frame: this.frame(step), onComplete }
      else {
        this.scrollAnimation = null
        onComplete?.()
      }
    }
    this.scrollAnimation = { frame: this.frame(step), onComplete }
  }

  #cancelScrollAnimation() {
    const a = this.scrollAnimation
    if (!a) return
    cancelAnimationFrame(a.frame)
    this.frames.delete(a.frame)
    this.scrollAnimation = null
    a.onComplete?.()
  }

  /** Keeps the opening page in place while page sizes settle, unless the reader moves. */
  lockInitialPage(page, { durationMs = 1300 } = {}) {
    this.cancelInitialLock(false)
    const lock = { page, timers: [] }
    this.lock = lock
    for (const at of lockCheckpoints(durationMs)) {
      lock.timers.push(
        this.later(() => {
          if (this.lock !== lock || this.pointerState.down || this.pointer.pinchActive) return
          this.scrollToPage(page, { behavior: 'auto' })
        }, at),
      )
    }
    lock.timers.push(this.later(() => this.lock === lock && (this.lock = null), Math.min(2200, durationMs) + 120))
  }

  cancelInitialLock(byReader = true) {
    if (!this.lock) return
    for (const t of this.lock.timers) clearTimeout(t)
    this.lock = null
    if (byReader) this.handlers.onDocumentInitialPageAnchorCancel?.()
  }

  /** Something the reader did takes over: the lock, scroll animations and inertia end. */
  readerMoved() {
    this.programmaticTarget = null
    this.cancelInitialLock(true)
    this.#cancelScrollAnimation()
    this.pointer.stopInertia()
  }

  #onScroll() {
    if (!this.scrolling) {
      this.scrolling = true
      this.handlers.onDocumentViewportChange?.({ isScrolling: true })
    }
    if (!this.scrollFrame) {
      this.scrollFrame = this.frame(() => {
        this.scrollFrame = 0
        this.#ensureRenderSet('base')
        this.#unmountOutside()
        // A scroll that never stops (a long fling through a big book) still keeps the cache bounded.
        const limit = this.touchFirst ? RETAINED_READY_PAGES_TOUCH : RETAINED_READY_PAGES
        if (performance.now() - this.lastTrimAt > 150 && this.payloadCount() > limit + 8) this.trimCache()
      })
    }
    clearTimeout(this.settleTimer)
    this.timers.delete(this.settleTimer)
    this.settleTimer = this.later(() => this.#settle(), SCROLL_SETTLE_MS)
  }

  #scheduleSync() {
    if (this.syncFrame) return
    this.syncFrame = this.frame(() => {
      this.syncFrame = 0
      this.#ensureRenderSet(this.scrolling ? 'base' : 'detail')
      if (!this.scrolling) this.#settle()
    })
  }

  #settle() {
    this.scrolling = false
    if (this.layoutPending) this.#relayoutKeepingView()
    this.#ensureRenderSet('detail')
    this.trimCache()
    const page = nearestPage(this.metrics, this.scrollPos(), this.viewSize())
    const sentThere = Math.abs(this.scrollPos() - (this.programmaticTarget ?? -1)) < 1
    if (page && page !== this.currentPage && !this.isAnimating && !sentThere) {
      this.currentPage = page
      this.primaryPage = page
      this.handlers.onDocumentCurrentPageChange?.(page)
    }
    this.handlers.onDocumentViewportChange?.({ isScrolling: false })
  }

  #onWheel(e) {
    this.readerMoved()
    if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return
    if (this.vertical || this.zoom > 1.001) return
    const { dx, dy } = wheelPixels(e, this.scroller.clientWidth, this.scroller.clientHeight)
    this.scroller.scrollLeft += Math.abs(dx) > Math.abs(dy) ? dx : dy
    e.preventDefault()
  }

  /** A wheel the host captured (over an overlay); answers whether it was used. */
  handleExternalWheel(e) {
    if (!e || e.ctrlKey || e.metaKey || e.altKey) return false
    this.readerMoved()
    const px = wheelPixels(e, this.scroller.clientWidth, this.scroller.clientHeight)
    const { left, top } = externalWheelScroll(px, { axis: this.axis, zoom: this.zoom })
    this.scroller.scrollLeft += left
    this.scroller.scrollTop += top
    return true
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

  /** The page under a client point (nearest along the axis) and the point's place on it. */
  pageAt(clientX, clientY) {
    const c = this.scroller.getBoundingClientRect()
    if (clientX < c.left || clientX > c.right || clientY < c.top || clientY > c.bottom) return 0
    const visible = pagesWithin(this.metrics, this.scrollPos(), this.viewSize(), 0.5)
    let best = 0
    let bestDistance = Infinity
    for (const p of visible) {
      const r = this.node(p).el.getBoundingClientRect()
      const d = this.vertical ? Math.max(0, r.top - clientY, clientY - r.bottom) : Math.max(0, r.left - clientX, clientX - r.right)
      if (d < bestDistance) {
        bestDistance = d
        best = p
      }
    }
    return best
  }

  #anchorAt(clientX, clientY) {
    const c = this.scroller.getBoundingClientRect()
    const x = Number.isFinite(clientX) ? clientX : c.left + c.width / 2
    const y = Number.isFinite(clientY) ? clientY : c.top + c.height / 2
    const page = this.pageAt(x, y) || this.currentPage
    const node = this.node(page)
    if (!node) return null
    const r = node.el.getBoundingClientRect()
    return { page, x, y, fx: r.width ? (x - r.left) / r.width : 0.5, fy: r.height ? (y - r.top) / r.height : 0.5 }
  }

  /** Scrolls so that the anchor's point on its page is under the same client point again. */
  #holdAnchor(anchor) {
    const node = anchor && this.node(anchor.page)
    if (!node) return
    const r = node.el.getBoundingClientRect()
    const dx = r.left + anchor.fx * r.width - anchor.x
    const dy = r.top + anchor.fy * r.height - anchor.y
    if (Math.abs(dx) >= 0.35) this.scroller.scrollLeft += dx
    if (Math.abs(dy) >= 0.35) this.scroller.scrollTop += dy
  }

  #animateAnchor(anchor, ms, done) {
    const until = performance.now() + ms
    cancelAnimationFrame(this.zoomAnimationFrame)
    const step = () => {
      this.#holdAnchor(anchor)
      if (performance.now() < until) this.zoomAnimationFrame = this.frame(step)
      else {
        this.zoomAnimationFrame = 0
        done?.()
      }
    }
    this.zoomAnimationFrame = this.frame(step)
  }

  setZoom(value, { animate = true, duration, anchorClientX, anchorClientY } = {}) {
    if (this.pageZoom.scale !== 1) this.#resetPageZoom()
    const zoom = clampDocumentZoom(value)
    const anchor = this.#anchorAt(anchorClientX, anchorClientY)
    this.zoom = zoom
    this.root.classList.toggle('is-zoomed', zoom > 1.001)
    const ms = animate === false ? 0 : Math.max(120, Number(duration) || 320)
    this.root.style.setProperty('--qv-document-zoom', String(zoom))
    this.root.style.setProperty('--qv-document-zoom-duration', `${ms}ms`)
    if (ms > 0) {
      this.root.classList.add('is-zoom-animating')
      this.track.style.transition = `gap ${ms}ms cubic-bezier(0.22, 1, 0.36, 1)`
      void this.root.offsetWidth
    }
    this.updateLayout()
    if (ms === 0) {
      this.#holdAnchor(anchor)
      this.#scheduleSync()
      return zoom
    }
    this.#animateAnchor(anchor, Math.max(80, ms) + 120, () => this.#scheduleSync())
    this.later(() => {
      this.root.classList.remove('is-zoom-animating')
      this.track.style.transition = ''
    }, ms + 30)
    return zoom
  }

  togglePageZoom(page) {
    const zoomed = this.pageZoom.page === page && this.pageZoom.scale > PAGE_ZOOMED_ABOVE
    this.setPageZoom(page, zoomed ? 1 : Math.max(PAGE_ZOOM_TOGGLE, this.pageZoom.page === page ? this.pageZoom.scale : 1), {
      duration: 220,
      anchor: 'centre',
    })
  }

  /**
   * Zooms one page (1..4). anchor: "centre" brings the page's centre to the centre of the
   * safe area; a client point { x, y } keeps that point of the page under it.
   */
  setPageZoom(page, scale, { duration = 0, anchor = null } = {}) {
    const previous = this.pageZoom
    const clamped = clampPageZoom(scale)
    const next = { page: clamped > 1 ? page : 0, scale: clamped }
    if (previous.page === next.page && previous.scale === next.scale) return
    const ms = Math.max(0, duration)
    const wasZoomed = previous.scale > PAGE_ZOOMED_ABOVE
    const zoomedNow = next.scale > PAGE_ZOOMED_ABOVE
    const c = this.scroller.getBoundingClientRect()
    let hold = null
    if (anchor === 'centre') {
      hold = {
        page,
        x: c.left + this.insets.left + (c.width - this.insets.left - this.insets.right) / 2,
        y: c.top + this.insets.top + (c.height - this.insets.top - this.insets.bottom) / 2,
        fx: 0.5,
        fy: 0.5,
      }
    } else if (anchor && Number.isFinite(anchor.x)) {
      const r = this.node(page)?.el.getBoundingClientRect()
      if (r?.width && r.height)
        hold = { page, x: anchor.x, y: anchor.y, fx: (anchor.x - r.left) / r.width, fy: (anchor.y - r.top) / r.height }
    }
    // Switching between zoomed and not zoomed: the neighbours (and, on the way back, the page's
    // own wrapper) keep their sizes while the page animates, so nothing around it jumps.
    if (ms && wasZoomed !== zoomedNow && this.layout) {
      this.layoutHeld = layoutHold(this.layout, zoomedNow ? page : 0)
      clearTimeout(this.holdTimer)
      this.timers.delete(this.holdTimer)
      this.holdTimer = this.later(() => {
        this.layoutHeld = null
        this.updateLayout()
        if (!zoomedNow && hold) {
          // The settle after returning to 1: a short re-anchor, then the final one.
          this.#animateAnchor(hold, 120, () => this.later(() => this.#holdAnchor(hold), 30))
        }
      }, ms + 30)
    }
    for (const p of new Set([previous.page, page])) {
      const node = this.node(p)
      if (!node) continue
      const on = p === next.page && zoomedNow
      node.el.classList.toggle('is-local-page-zoomed', on)
      node.wrap.classList.toggle('is-local-page-zoomed', on)
      node.el.style.setProperty('--qv-document-local-page-zoom', String(on ? next.scale : 1))
    }
    this.pageZoom = next
    this.root.classList.toggle('is-local-page-zoomed', zoomedNow)
    this.root.style.setProperty('--qv-document-local-page-zoom-duration', `${ms}ms`)
    if (ms) {
      this.root.classList.add('is-local-page-zoom-animating')
      clearTimeout(this.pageZoomClassTimer)
      this.timers.delete(this.pageZoomClassTimer)
      this.pageZoomClassTimer = this.later(() => this.root.classList.remove('is-local-page-zoom-animating'), ms + 30)
    }
    this.updateLayout()
    if (hold && ms) this.#animateAnchor(hold, ms + 120, () => this.handlers.onDocumentViewportChange?.())
    else {
      if (hold) this.#holdAnchor(hold)
      if (ms) this.handlers.onDocumentViewportChange?.()
    }
  }

  /** After a pinch: the page keeps its scale; overlays and loads catch up. */
  settlePageZoom() {
    this.handlers.onDocumentViewportChange?.()
    this.#scheduleSync()
  }

  #resetPageZoom() {
    this.layoutHeld = null
    clearTimeout(this.holdTimer)
    this.timers.delete(this.holdTimer)
    this.setPageZoom(this.pageZoom.page, 1)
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
