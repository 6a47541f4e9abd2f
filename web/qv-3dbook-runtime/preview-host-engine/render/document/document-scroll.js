// The document strip's scrolling: jumps and eased scrolls to a page, the
// opening-page lock, the scroll/settle cycle that loads and trims pages and
// reports the reader's page, and wheels. The state stays on the renderer.
import {
  SCROLL_SETTLE_MS,
  easeInOutCubic,
  externalWheelScroll,
  lockCheckpoints,
  nearestPage,
  scrollTargetOf,
  wheelPixels,
} from './document-layout.js'

export class DocumentScroll {
  constructor(renderer) {
    this.r = renderer
  }

  relayoutKeepingView() {
    const r = this.r
    const anchor = r.currentPage || r.primaryPage
    const m = r.metrics[anchor - 1]
    const offset = m ? r.scrollPos() - m.start : 0
    r.updateLayout()
    const n = r.metrics[anchor - 1]
    if (n && !r.lock) this.setScroll(n.start + offset)
  }

  setScroll(along, across = null) {
    const r = this.r
    if (r.vertical) {
      r.scroller.scrollTop = along
      if (across !== null) r.scroller.scrollLeft = across
    } else {
      r.scroller.scrollLeft = along
      if (across !== null) r.scroller.scrollTop = across
    }
  }

  /** Scrolls to a page: "auto" jumps, otherwise eases over `duration`. */
  scrollToPage(page, { behavior = 'auto', duration = 0, onComplete } = {}) {
    const r = this.r
    if (r.pageZoom.scale !== 1) r.zoomControl.resetPageZoom()
    this.cancelScrollAnimation()
    const m = r.metrics[Math.min(r.totalPages, Math.max(1, Math.round(page))) - 1]
    const target = scrollTargetOf(m)
    const across = r.vertical && r.zoom <= 1.001 ? 0 : null
    const from = r.scrollPos()
    // Where the app sent the strip is not the reader's choice of page: do not report it back.
    r.programmaticTarget = target
    if (behavior === 'auto' || !(duration > 0) || Math.abs(target - from) < 0.5) {
      this.setScroll(target, across)
      this.scheduleSync()
      onComplete?.()
      return
    }
    const started = performance.now()
    const step = (now) => {
      const t = Math.min(1, (now - started) / duration)
      this.setScroll(from + (target - from) * easeInOutCubic(t), t >= 1 ? across : null)
      if (t < 1) r.scrollAnimation = { frame: r.frame(step), onComplete }
      else {
        r.scrollAnimation = null
        onComplete?.()
      }
    }
    r.scrollAnimation = { frame: r.frame(step), onComplete }
  }

  cancelScrollAnimation() {
    const r = this.r
    const a = r.scrollAnimation
    if (!a) return
    cancelAnimationFrame(a.frame)
    r.frames.delete(a.frame)
    r.scrollAnimation = null
    a.onComplete?.()
  }

  /** Keeps the opening page in place while page sizes settle, unless the reader moves. */
  lockInitialPage(page, { durationMs = 1300 } = {}) {
    const r = this.r
    r.cancelInitialLock(false)
    const lock = { page, timers: [] }
    r.lock = lock
    for (const at of lockCheckpoints(durationMs)) {
      lock.timers.push(
        r.later(() => {
          if (r.lock !== lock || r.pointerState.down || r.pointer.pinchActive) return
          r.scrollToPage(page, { behavior: 'auto' })
        }, at),
      )
    }
    lock.timers.push(r.later(() => r.lock === lock && (r.lock = null), Math.min(2200, durationMs) + 120))
  }

  cancelInitialLock(byReader = true) {
    const r = this.r
    if (!r.lock) return
    for (const t of r.lock.timers) clearTimeout(t)
    r.lock = null
    if (byReader) r.handlers.onDocumentInitialPageAnchorCancel?.()
  }

  onScroll() {
    const r = this.r
    if (!r.scrolling) {
      r.scrolling = true
      r.handlers.onDocumentViewportChange?.({ isScrolling: true })
    }
    if (!r.scrollFrame) {
      r.scrollFrame = r.frame(() => {
        r.scrollFrame = 0
        r.pageLoads.ensureRenderSet('base')
        r.pageLoads.unmountOutside()
        // A scroll that never stops (a long fling through a big book) still keeps the cache bounded.
        const limit = r.pageLoads.retainLimit()
        if (performance.now() - r.lastTrimAt > 150 && r.payloadCount() > limit + 8) r.trimCache()
      })
    }
    clearTimeout(r.settleTimer)
    r.timers.delete(r.settleTimer)
    this.seenPos = r.scrollPos()
    r.settleTimer = r.later(() => this.settleWhenStill(), SCROLL_SETTLE_MS)
  }

  /**
   * The settle after a scroll, unless the strip has moved since its last scroll event: on a busy page the
   * timer can run before the scroll event of a step already made, and the strip has not stopped then.
   */
  settleWhenStill() {
    const r = this.r
    const pos = r.scrollPos()
    if (pos === this.seenPos) return this.settle()
    this.seenPos = pos
    r.settleTimer = r.later(() => this.settleWhenStill(), SCROLL_SETTLE_MS)
  }

  scheduleSync() {
    const r = this.r
    if (r.syncFrame) return
    r.syncFrame = r.frame(() => {
      r.syncFrame = 0
      r.pageLoads.ensureRenderSet(r.scrolling ? 'base' : 'detail')
      if (!r.scrolling) this.settle()
    })
  }

  settle() {
    const r = this.r
    r.scrolling = false
    if (r.layoutPending) this.relayoutKeepingView()
    r.pageLoads.ensureRenderSet('detail')
    r.trimCache()
    const page = nearestPage(r.metrics, r.scrollPos(), r.viewSize())
    const sentThere = Math.abs(r.scrollPos() - (r.programmaticTarget ?? -1)) < 1
    if (page && page !== r.currentPage && !r.isAnimating && !sentThere) {
      r.currentPage = page
      r.primaryPage = page
      r.handlers.onDocumentCurrentPageChange?.(page)
    }
    r.handlers.onDocumentViewportChange?.({ isScrolling: false })
  }

  onWheel(e) {
    const r = this.r
    r.readerMoved()
    if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return
    if (r.vertical || r.zoom > 1.001) return
    const { dx, dy } = wheelPixels(e, r.scroller.clientWidth, r.scroller.clientHeight)
    r.scroller.scrollLeft += Math.abs(dx) > Math.abs(dy) ? dx : dy
    e.preventDefault()
  }

  /** A wheel the host captured (over an overlay); answers whether it was used. */
  handleExternalWheel(e) {
    const r = this.r
    if (!e || e.ctrlKey || e.metaKey || e.altKey) return false
    r.readerMoved()
    const px = wheelPixels(e, r.scroller.clientWidth, r.scroller.clientHeight)
    const { left, top } = externalWheelScroll(px, { axis: r.axis, zoom: r.zoom })
    r.scroller.scrollLeft += left
    r.scroller.scrollTop += top
    return true
  }
}
