// The document strip's page payloads: which pages load at which quality,
// which are mounted near the viewport, and the bounded cache kept after a
// scroll. The state (pages, mounted set, stats) stays on the renderer.
import {
  KEEP_VIEWPORTS,
  PAGE_ZOOMED_ABOVE,
  RENDER_VIEWPORTS,
  RETAINED_READY_PAGES,
  RETAINED_READY_PAGES_TOUCH,
  keepSet,
  needsRequest,
  pageAspectOf,
  payloadsToDrop,
  renderSet,
} from './document-layout.js'
import { payloadFromRecord } from './document-pages.js'

export class DocumentPayloads {
  constructor(renderer) {
    this.r = renderer
  }

  /** Shows a payload on its page; an aspect change waits while the reader scrolls. */
  render(page, payload) {
    const r = this.r
    const node = r.node(page)
    if (!node || !node.accept(payload)) return false
    const aspect = pageAspectOf({ viewportWidth: payload.viewportWidth, viewportHeight: payload.viewportHeight }, node.aspect)
    if (Math.abs(aspect - node.aspect) > 0.001) {
      node.aspect = aspect
      if (r.scrolling) r.layoutPending = true
      else r.scroll.relayoutKeepingView()
    }
    if (node.mounted || this.mountWanted(page)) this.mount(node)
    return true
  }

  /** The page source's record for a page at the quality of the moment (what the app handed over is a hint). */
  recordPayload(page, quality) {
    const record = this.r.pageSource?.getRecord?.(page)
    return record ? payloadFromRecord(record, quality) : null
  }

  fromHost(payload) {
    if (!payload?.actualPage) return
    const own = this.recordPayload(payload.actualPage, 'detail')
    if (own?.status === 'ready' || payload.status === 'error')
      this.render(payload.actualPage, own?.status === 'ready' ? own : { ...own, status: 'error', quality: 'detail' })
  }

  /** Loads a page at a quality unless it already has it (or better), failed at it, or waits for it. */
  ensurePage(page, quality, mountWindow = null) {
    const r = this.r
    const node = r.node(page)
    if (!node || !r.pageSource) return
    node.access = ++r.accessSequence
    if (!node.mounted && (mountWindow ? mountWindow.has(page) : this.mountWanted(page))) this.mount(node)
    const state = {
      payloadStatus: node.payload?.status,
      payloadQuality: node.payload?.quality,
      pendingQuality: node.pendingQuality,
      failedQualities: [...node.failed],
    }
    if (!needsRequest(state, quality)) return
    node.pendingQuality = quality
    r.stats.requests += 1
    r.stats.requestedPages.add(page)
    Promise.resolve(r.pageSource.ensurePage(page, { quality }))
      .then((record) => {
        if (r.destroyed) return
        if (node.pendingQuality === quality) node.pendingQuality = null
        const payload = payloadFromRecord(record ?? r.pageSource.getRecord(page), quality)
        if (payload.status === 'error') node.failed.add(quality)
        this.render(page, payload)
      })
      .catch(() => {
        // A failed request leaves the page as it was.
        if (node.pendingQuality === quality) node.pendingQuality = null
      })
  }

  mountWanted(page) {
    if (!this.r.metrics.length) return false
    return this.keep(RENDER_VIEWPORTS).has(page)
  }

  mount(node) {
    const r = this.r
    const was = node.mounted
    node.mount(r.texts, (link) => r.handlers.onAnnotation?.(link))
    if (!was) {
      r.mountedPages.add(node.page)
      r.stats.mounted += 1
      r.stats.peakMounted = Math.max(r.stats.peakMounted, r.mountedPages.size)
    }
  }

  /** Pages leave the screen as soon as they leave the mount window, also mid-scroll. */
  unmountOutside(keep = this.keep(RENDER_VIEWPORTS)) {
    const r = this.r
    for (const page of [...r.mountedPages]) {
      if (keep.has(page)) continue
      r.node(page).unmount()
      r.mountedPages.delete(page)
    }
  }

  payloadCount() {
    let n = 0
    for (const node of this.r.pages) if (node.ready) n += 1
    return n
  }

  keep(viewports) {
    const r = this.r
    return keepSet(r.metrics, r.scrollPos(), r.viewSize(), {
      viewports,
      zoomedPage: r.pageZoom.scale > PAGE_ZOOMED_ABOVE ? r.pageZoom.page : 0,
      currentPage: r.currentPage,
      total: r.totalPages,
    })
  }

  ensureRenderSet(quality) {
    const r = this.r
    const mountWindow = this.keep(RENDER_VIEWPORTS)
    for (const page of renderSet(r.metrics, r.scrollPos(), r.viewSize())) r.ensurePage(page, quality, mountWindow)
  }

  /** The retained-page limit: touch devices keep fewer. */
  retainLimit() {
    return this.r.touchFirst ? RETAINED_READY_PAGES_TOUCH : RETAINED_READY_PAGES
  }

  /** After scrolling stops: unmount what left the keep set, keep a bounded cache, release the rest. */
  trimCache() {
    const r = this.r
    r.lastTrimAt = performance.now()
    this.unmountOutside()
    const kept = this.keep(KEEP_VIEWPORTS)
    const limit = this.retainLimit()
    const nodes = r.pages
      .filter((n) => n.payload || n.pendingQuality)
      .map((n) => ({ page: n.page, ready: n.ready, loading: !!n.pendingQuality, access: n.access }))
    for (const page of payloadsToDrop(nodes, kept, limit)) {
      r.node(page).drop()
      r.mountedPages.delete(page)
    }
    const retained = r.pages.filter((n) => n.payload || n.pendingQuality).map((n) => n.page)
    r.pageSource?.trimLoadedVariants?.(retained, { qualities: ['base', 'detail'], pruneQueued: true })
    r.stats.peakPayloads = Math.max(r.stats.peakPayloads, r.payloadCount())
  }
}
