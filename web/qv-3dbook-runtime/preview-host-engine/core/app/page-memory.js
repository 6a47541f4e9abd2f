// Loading ahead and letting go: pages warmed around the current spread, the
// memory budget of kept images, and the page sizes asked of the page source.
// Mixed into PreviewBookApp.
import { computeQualityProfile } from '../../data/quality-profile.js'
import { getNearbyActualPages, isSmallTouchViewport, keptPagesAround, retainedBaseImageLimit, thumbPagesInUse } from '../page-retention.js'

export class PageMemoryMethods {
  _warmAround(spread, direction = null, count = 6, background = false) {
    const nearby = getNearbyActualPages(spread, this.totalPages, count, direction)
    if (background) this.pageSource.warmPages(nearby, { priority: 'high' })
    else {
      void this.pageSource.primePages(nearby.slice(0, 4))
      this.pageSource.warmPages(nearby.slice(4), { priority: 'high' })
    }
    this._scheduleCacheTrim()
  }

  _keptPages() {
    if (!this.currentSpread || !this.model) return []
    return keptPagesAround(this.currentSpread, this.totalPages, isSmallTouchViewport(1800, this.shell?.root?.__qvLayoutViewport))
  }

  /** The page source keeps the memory budget as pages arrive, not only when a trim runs. */
  _installRetentionBudget() {
    this.pageSource.setThumbnailBudget?.({
      inUse: () => thumbPagesInUse(this._keptPages(), this.stepContext, this.renderer?.thumbnailPagesInUse?.()),
    })
    if (this.config.readingMode !== 'book' || typeof this.pageSource.setRetentionBudget !== 'function') return
    this.pageSource.setRetentionBudget({
      limits: () => {
        const mobile = isSmallTouchViewport(1800, this.shell?.root?.__qvLayoutViewport)
        return { base: retainedBaseImageLimit(this.pageSource.getRenderLongEdge('base'), mobile), detail: mobile ? 8 : 12 }
      },
      keptPages: () => this._keptPages(),
    })
  }

  _scheduleCacheTrim(delay = 720) {
    clearTimeout(this.trimTimer)
    this.trimTimer = this._later(() => this.trimPageCache(), Math.max(240, delay))
  }

  /** Releases page variants away from the current spread within the memory budget. */
  trimPageCache() {
    if (!this.renderer || this.config.readingMode !== 'book' || !this.currentSpread || this.printing) return 0
    if (this.isTurnActive()) {
      this._scheduleCacheTrim(480)
      return 0
    }
    const mobile = isSmallTouchViewport(1800, this.shell?.root?.__qvLayoutViewport)
    const limit = retainedBaseImageLimit(this.pageSource.getRenderLongEdge('base'), mobile)
    return this.pageSource.trimLoadedVariants(this._keptPages(), {
      qualities: ['base', 'detail'],
      pruneQueued: true,
      retainedReadyImageLimits: { base: limit },
    })
  }

  /** The thumbnail panel's pages in view, widened by two pages each way, loaded ahead at base quality. */
  warmThumbnailPages(pages) {
    if (!this.pageSource || !Array.isArray(pages)) return
    const wanted = new Set()
    for (const raw of pages) {
      const page = Math.round(Number(raw))
      if (!Number.isFinite(page)) continue
      for (let p = page - 2; p <= page + 2; p += 1) if (p >= 1 && p <= this.totalPages) wanted.add(p)
    }
    if (wanted.size) this.pageSource.warmPages([...wanted], { quality: 'base', priority: 'high' })
  }

  /** The pages that take their detail images first: the focused pages and those one step away. */
  preferredDetailPages() {
    const s = this.currentSpread
    if (!s || !this.model) return []
    if (this.isPortraitBrowsing()) return [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean)
    const pages = new Set(this.currentActualPages())
    for (const direction of ['backward', 'forward']) {
      if (!this._canGo(direction)) continue
      const next = this.spreadOf(this._neighbour(this.currentDisplayPage, direction))
      for (const p of [next.leftLogicalPage, next.rightLogicalPage]) if (p) pages.add(p)
    }
    return [...pages]
  }

  /**
   * The opening warm-up when loading is not deferred: the first five pages
   * and the last, their detail images when those are in use, then detail
   * pages around the spread in view.
   */
  warmInitialPages() {
    const c = this.config
    if (!this.pageSource || c.readingMode === 'document' || c.deferNonCriticalPageLoading !== false) return []
    const total = this.totalPages
    const pages = Array.from({ length: Math.min(5, total) }, (_, i) => i + 1)
    if (total > 5) pages.push(total)
    void this.pageSource.primePages(pages)
    if (c.readingMode === 'book' && this.isDetailInUse()) {
      void this.pageSource.primePages([...new Set([...pages.slice(0, 4), ...this.preferredDetailPages()])], { quality: 'detail' })
      this.queueDetailPreloadAroundSpread(this.currentSpread, { count: 8, priority: 'high' })
    }
    return pages
  }

  /**
   * Detail images of the pages near a spread, queued in the background while
   * detail is in use at rest; the same preload for the same view is queued once.
   */
  queueDetailPreloadAroundSpread(spread = this.currentSpread, { count = 6, priority = 'normal', direction = null } = {}) {
    if (!spread || !this.pageSource || this.config.readingMode !== 'book') return false
    if (!this.isDetailInUse() || this.isTurnActive() || this.renderer?.isTouchPinchActive?.() === true) return false
    const pages = getNearbyActualPages(spread, this.totalPages, count, direction)
    const r = this.renderer ?? {}
    const signature = [
      spread.displayPage,
      spread.leftLogicalPage,
      spread.rightLogicalPage,
      spread.focusLogicalPage,
      'detail',
      priority,
      spread.focusLogicalPage ?? spread.rightLogicalPage ?? spread.leftLogicalPage,
      direction,
      r.currentMode,
      Math.round(this.zoomLevel * 1000),
      Math.round((r.fitScale ?? 1) * 10000),
      r.viewportWidth,
      r.viewportHeight,
      pages.join(','),
    ].join('|')
    if (signature === this.lastDetailPreloadSignature) return false
    this.lastDetailPreloadSignature = signature
    this.pageSource.warmPages(pages, { quality: 'detail', priority: priority === 'high' ? 'high' : 'normal' })
    return true
  }

  /**
   * Holds detail upgrades of the visible pages (and background loading) for
   * `delay` ms; a newer deferral replaces this one. When it ends, detail pages
   * around the spread are queued and the spread refreshed.
   */
  deferVisibleDetailUpgrade(delay, { count = 6 } = {}) {
    this.detailUpgradeDeadline = performance.now() + Math.max(0, delay)
    this.pageSource?.setBackgroundSuspended(true)
    clearTimeout(this.detailUpgradeTimer)
    this.detailUpgradeTimer = this._later(
      () => {
        if (this.destroyed || !this.pageSource) return
        this.queueDetailPreloadAroundSpread(this.currentSpread, { count })
        this.syncInteractionPriority()
        this.scheduleVisibleSpreadRefreshAfter(96)
        this.text?.links.requestRefresh()
      },
      Math.max(0, delay),
    )
  }

  /** The long edge of the largest page on screen, 0 when the renderer reports none. */
  _visiblePageLongEdge() {
    let edge = 0
    for (const f of this.renderer?.getVisiblePageFrames?.() ?? []) {
      if (f?.rect) edge = Math.max(edge, f.rect.width || 0, f.rect.height || 0)
    }
    return edge
  }

  /**
   * After a viewport change: when the base size of the pages moved by more
   * than 14 % (at least 140 pixels), rendered base pages that no longer fit
   * are let go and the visible ones rendered again; a smaller drift of the
   * page rectangles only refits the textures.
   */
  refreshReadingQualityProfile() {
    if (!this.pageSource || !this.renderer || this.config.readingMode !== 'book') return false
    if (this.zoomLevel > 1.05) return false
    // A change that lands while refreshes are held (a turn, a load) is checked again shortly, a bounded
    // number of times: skipped outright, a book resized mid-turn stayed blurred or oversized.
    if (this.isRefreshBlocked()) {
      this.qualityRecheckTries = (this.qualityRecheckTries ?? 0) + 1
      if (this.qualityRecheckTries <= 40) this._later?.(() => this.refreshReadingQualityProfile(), 250)
      return false
    }
    this.qualityRecheckTries = 0
    const before = this.checkedBaseLongEdge ?? this.pageSource.getRenderLongEdge('base')
    const { base } = this.configurePageSourceQualityProfile()
    if (Math.abs(base - before) > Math.max(140, 0.14 * before)) {
      this.checkedBaseLongEdge = base
      // Page images of fixed files decode to the same size again; only rendered pages gain from a release.
      const released = this.pageSource.renderMode === 'pdf' ? (this.pageSource.releaseUndersizedBaseCanvases?.(base, base * 1.35) ?? 0) : 0
      if (released > 0) {
        this._dropSpreadCaches()
        const pages = Object.values(this._slotPages(this.currentSpread ?? {})).filter(Boolean)
        void this.pageSource.primePages(pages, { quality: 'base' }).then(() => void this.scheduleVisibleSpreadRefresh())
        void this.scheduleVisibleSpreadRefresh()
      }
      return released > 0
    }
    if (this._settledRectsDrifted(0.12)) {
      this._dropSpreadCaches()
      this.settledRects = {}
      void this.scheduleVisibleSpreadRefresh()
      return true
    }
    return false
  }

  _settledRectsDrifted(limit) {
    const frames = this.renderer?.getVisiblePageFrames?.() ?? []
    const slots = this._slotPages(this.currentSpread ?? {})
    for (const [slot, page] of Object.entries(slots)) {
      const made = this.settledRects?.[slot]
      const frame = page && frames.find((f) => f?.actualPage === page && f.rect)
      if (!made || !frame || !(made.width > 0) || !(made.height > 0)) continue
      if (Math.abs(frame.rect.width - made.width) > limit * made.width || Math.abs(frame.rect.height - made.height) > limit * made.height)
        return true
    }
    return false
  }

  /**
   * The quality of the visible pages follows the zoom: the profile re-check,
   * then (at rest) the spread refreshed and pages around it warmed at that quality.
   */
  syncResponsivePageQualityPreference() {
    if (!this.pageSource || !this.renderer) return
    this.refreshReadingQualityProfile()
    if (performance.now() < (this.detailUpgradeDeadline ?? 0)) return
    if (this.isRefreshBlocked()) {
      void this.scheduleVisibleSpreadRefresh()
      return
    }
    // The document strip loads its pages itself, by scroll position; slideshows keep the quality their zoom set.
    if (this.config.readingMode !== 'book') return
    const target = this.qualityForZoom(Math.max(1, this.zoomLevel))
    this._dropSpreadCaches()
    void this.scheduleVisibleSpreadRefresh()
    if (target === 'detail') this.queueDetailPreloadAroundSpread(this.currentSpread)
    else if (this.currentSpread)
      this.pageSource.warmPages(getNearbyActualPages(this.currentSpread, this.totalPages, 6), { quality: target, priority: 'high' })
    this.text?.links.requestRefresh()
  }

  /** Target long edges of the page variants for this viewport. */
  configurePageSourceQualityProfile() {
    const c = this.config
    const vp = this.shell?.root?.__qvLayoutViewport ?? null
    const size = this._viewportSize()
    const profile = computeQualityProfile({
      visiblePageLongEdge: this._visiblePageLongEdge(),
      readingMode: c.readingMode,
      renderMode: this.pageSource.renderMode,
      smallTouch: isSmallTouchViewport(1600, vp),
      viewportWidth: size.width,
      viewportHeight: size.height,
      devicePixelRatio: window.devicePixelRatio,
      desktopTextureScale: c.desktopBookTextureScale,
      mobileTextureScale: c.mobileBookTextureScale,
    })
    if (this.pageSource.renderMode === 'pdf') {
      if (!c.pageSharpenExplicit) c.pageSharpen = 0
      if (!c.zoomedPageSharpenExplicit) c.zoomedPageSharpen = 0
    }
    this.pageSource.renderProfiles.base = profile.base
    this.pageSource.renderProfiles.detail = profile.detail
    return profile
  }
}
