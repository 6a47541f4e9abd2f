// The document strip's zoom: the whole strip's zoom and one page's local zoom,
// each keeping the point under the reader's finger (or the page's centre) in
// place while it animates. The state (zoom, pageZoom, layout hold) stays on
// the renderer.
import { PAGE_ZOOM_TOGGLE, PAGE_ZOOMED_ABOVE, clampDocumentZoom, clampPageZoom, layoutHold, pagesWithin } from './document-layout.js'

export class DocumentZoom {
  constructor(renderer) {
    this.r = renderer
  }

  /** The page under a client point (nearest along the axis) and the point's place on it. */
  pageAt(clientX, clientY) {
    const r = this.r
    const c = r.scroller.getBoundingClientRect()
    if (clientX < c.left || clientX > c.right || clientY < c.top || clientY > c.bottom) return 0
    const visible = pagesWithin(r.metrics, r.scrollPos(), r.viewSize(), 0.5)
    let best = 0
    let bestDistance = Infinity
    for (const p of visible) {
      const rect = r.node(p).el.getBoundingClientRect()
      const d = r.vertical ? Math.max(0, rect.top - clientY, clientY - rect.bottom) : Math.max(0, rect.left - clientX, clientX - rect.right)
      if (d < bestDistance) {
        bestDistance = d
        best = p
      }
    }
    return best
  }

  anchorAt(clientX, clientY) {
    const r = this.r
    const c = r.scroller.getBoundingClientRect()
    const x = Number.isFinite(clientX) ? clientX : c.left + c.width / 2
    const y = Number.isFinite(clientY) ? clientY : c.top + c.height / 2
    const page = r.pageAt(x, y) || r.currentPage
    const node = r.node(page)
    if (!node) return null
    const rect = node.el.getBoundingClientRect()
    return { page, x, y, fx: rect.width ? (x - rect.left) / rect.width : 0.5, fy: rect.height ? (y - rect.top) / rect.height : 0.5 }
  }

  /** Scrolls so that the anchor's point on its page is under the same client point again. */
  holdAnchor(anchor) {
    const r = this.r
    const node = anchor && r.node(anchor.page)
    if (!node) return
    const rect = node.el.getBoundingClientRect()
    const dx = rect.left + anchor.fx * rect.width - anchor.x
    const dy = rect.top + anchor.fy * rect.height - anchor.y
    if (Math.abs(dx) >= 0.35) r.scroller.scrollLeft += dx
    if (Math.abs(dy) >= 0.35) r.scroller.scrollTop += dy
  }

  animateAnchor(anchor, ms, done) {
    const r = this.r
    const until = performance.now() + ms
    cancelAnimationFrame(r.zoomAnimationFrame)
    const step = () => {
      this.holdAnchor(anchor)
      if (performance.now() < until) r.zoomAnimationFrame = r.frame(step)
      else {
        r.zoomAnimationFrame = 0
        done?.()
      }
    }
    r.zoomAnimationFrame = r.frame(step)
  }

  setZoom(value, { animate = true, duration, anchorClientX, anchorClientY } = {}) {
    const r = this.r
    if (r.pageZoom.scale !== 1) this.resetPageZoom()
    const zoom = clampDocumentZoom(value)
    const anchor = this.anchorAt(anchorClientX, anchorClientY)
    r.zoom = zoom
    r.root.classList.toggle('is-zoomed', zoom > 1.001)
    const ms = animate === false ? 0 : Math.max(120, Number(duration) || 320)
    r.root.style.setProperty('--qv-document-zoom', String(zoom))
    r.root.style.setProperty('--qv-document-zoom-duration', `${ms}ms`)
    if (ms > 0) {
      r.root.classList.add('is-zoom-animating')
      r.track.style.transition = `gap ${ms}ms cubic-bezier(0.22, 1, 0.36, 1)`
      void r.root.offsetWidth
    }
    r.updateLayout()
    if (ms === 0) {
      this.holdAnchor(anchor)
      r.scroll.scheduleSync()
      return zoom
    }
    this.animateAnchor(anchor, Math.max(80, ms) + 120, () => r.scroll.scheduleSync())
    r.later(() => {
      r.root.classList.remove('is-zoom-animating')
      r.track.style.transition = ''
    }, ms + 30)
    return zoom
  }

  togglePageZoom(page) {
    const r = this.r
    const zoomed = r.pageZoom.page === page && r.pageZoom.scale > PAGE_ZOOMED_ABOVE
    r.setPageZoom(page, zoomed ? 1 : Math.max(PAGE_ZOOM_TOGGLE, r.pageZoom.page === page ? r.pageZoom.scale : 1), {
      duration: 220,
      anchor: 'centre',
    })
  }

  /**
   * Zooms one page (1..4). anchor: "centre" brings the page's centre to the centre of the
   * safe area; a client point { x, y } keeps that point of the page under it.
   */
  setPageZoom(page, scale, { duration = 0, anchor = null } = {}) {
    const r = this.r
    const previous = r.pageZoom
    const clamped = clampPageZoom(scale)
    const next = { page: clamped > 1 ? page : 0, scale: clamped }
    if (previous.page === next.page && previous.scale === next.scale) return
    const ms = Math.max(0, duration)
    const wasZoomed = previous.scale > PAGE_ZOOMED_ABOVE
    const zoomedNow = next.scale > PAGE_ZOOMED_ABOVE
    const c = r.scroller.getBoundingClientRect()
    let hold = null
    if (anchor === 'centre') {
      hold = {
        page,
        x: c.left + r.insets.left + (c.width - r.insets.left - r.insets.right) / 2,
        y: c.top + r.insets.top + (c.height - r.insets.top - r.insets.bottom) / 2,
        fx: 0.5,
        fy: 0.5,
      }
    } else if (anchor && Number.isFinite(anchor.x)) {
      const rect = r.node(page)?.el.getBoundingClientRect()
      if (rect?.width && rect.height)
        hold = { page, x: anchor.x, y: anchor.y, fx: (anchor.x - rect.left) / rect.width, fy: (anchor.y - rect.top) / rect.height }
    }
    // Switching between zoomed and not zoomed: the neighbours (and, on the way back, the page's
    // own wrapper) keep their sizes while the page animates, so nothing around it jumps.
    if (ms && wasZoomed !== zoomedNow && r.layout) {
      r.layoutHeld = layoutHold(r.layout, zoomedNow ? page : 0)
      clearTimeout(r.holdTimer)
      r.timers.delete(r.holdTimer)
      r.holdTimer = r.later(() => {
        r.layoutHeld = null
        r.updateLayout()
        if (!zoomedNow && hold) {
          // The settle after returning to 1: a short re-anchor, then the final one.
          this.animateAnchor(hold, 120, () => r.later(() => this.holdAnchor(hold), 30))
        }
      }, ms + 30)
    }
    for (const p of new Set([previous.page, page])) {
      const node = r.node(p)
      if (!node) continue
      const on = p === next.page && zoomedNow
      node.el.classList.toggle('is-local-page-zoomed', on)
      node.wrap.classList.toggle('is-local-page-zoomed', on)
      node.el.style.setProperty('--qv-document-local-page-zoom', String(on ? next.scale : 1))
    }
    r.pageZoom = next
    r.root.classList.toggle('is-local-page-zoomed', zoomedNow)
    r.root.style.setProperty('--qv-document-local-page-zoom-duration', `${ms}ms`)
    if (ms) {
      r.root.classList.add('is-local-page-zoom-animating')
      clearTimeout(r.pageZoomClassTimer)
      r.timers.delete(r.pageZoomClassTimer)
      r.pageZoomClassTimer = r.later(() => r.root.classList.remove('is-local-page-zoom-animating'), ms + 30)
    }
    r.updateLayout()
    if (hold && ms) this.animateAnchor(hold, ms + 120, () => r.handlers.onDocumentViewportChange?.())
    else {
      if (hold) this.holdAnchor(hold)
      if (ms) r.handlers.onDocumentViewportChange?.()
    }
  }

  resetPageZoom() {
    const r = this.r
    r.layoutHeld = null
    clearTimeout(r.holdTimer)
    r.timers.delete(r.holdTimer)
    r.setPageZoom(r.pageZoom.page, 1)
  }
}
