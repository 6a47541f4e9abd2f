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

  /** Target long edges of the page variants for this viewport. */
  configurePageSourceQualityProfile() {
    const c = this.config
    const vp = this.shell?.root?.__qvLayoutViewport ?? null
    const size = this._viewportSize()
    const profile = computeQualityProfile({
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
