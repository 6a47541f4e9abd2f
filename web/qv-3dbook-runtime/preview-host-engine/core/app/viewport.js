// Size changes: window resizes, full screen, insets from panels, the renderer's
// own view moves and the studio's device preview, each absorbed once per frame.
// Mixed into PreviewBookApp.
import { refreshDynamicBackgroundLayering } from '../../shared/config.js'
import { refreshViewportControls } from '../host-features.js'

export class ViewportMethods {
  _onViewportInsetsChange(insets) {
    if (!this.renderer) return
    this.renderer.resize?.()
    this.renderer.setViewportInsets?.(insets)
    this._later(() => {
      this._dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    }, 120)
  }

  _onRendererViewportChange(event = {}) {
    // The link layer hides while the view moves and comes back once it has settled.
    this.text?.links.requestRefresh()
    // While a pinch, pan or zoom moves the book the queue holds the refresh until it ends.
    if (/start$/.test(String(event.reason ?? ''))) return
    this._dropSpreadCaches()
    void this.scheduleVisibleSpreadRefresh()
  }

  _onWindowResize() {
    // The corner code, tilt slider and page-mode control follow the new shape at once.
    refreshViewportControls(this)
    clearTimeout(this.resizeTimer)
    this.resizeTimer = this._later(() => this.scheduleViewportMetricsRefresh('resize', { delay: 180, maxPages: 6 }), 120)
  }

  _onFullscreenChange() {
    refreshDynamicBackgroundLayering()
    this.scheduleViewportMetricsRefresh('fullscreen', { delay: 200 })
  }

  /** Absorbs a size change: rebuild when the page mode changed, else re-fit and refresh. */
  scheduleViewportMetricsRefresh(reason = 'resize', options = {}) {
    if (!this.renderer || !this.model) return
    // Requests merge into one per frame; the state before the first one is what changed.
    const pending = this.viewportRequest
    this.viewportRequest = {
      reason,
      options: { ...(pending?.options ?? {}), ...options },
      wasPortrait: pending ? pending.wasPortrait : this.currentSpread?.focusLogicalPage != null,
      modeSignature: pending ? pending.modeSignature : this.model.pageSpreadMode,
    }
    if (pending) return
    const run = () => {
      cancelAnimationFrame(this.viewportFrame)
      clearTimeout(this.viewportTimer)
      const request = this.viewportRequest
      this.viewportRequest = null
      if (request) this._applyViewportMetrics(request)
      this.text?.links.requestRefresh()
    }
    this.viewportFrame = requestAnimationFrame(run)
    this.viewportTimer = this._later(run, 120)
  }

  _applyViewportMetrics({ reason, options, wasPortrait, modeSignature }) {
    if (!this.renderer || !this.model) return
    const delay = Number.isFinite(options.delay) ? options.delay : null
    if (reason === 'fullscreen') {
      const now = performance.now()
      if (now - (this.lastFullscreenRefreshAt ?? -Infinity) < 140) {
        this._later(() => this.scheduleViewportMetricsRefresh('fullscreen-retry', options), Math.max(150, delay ?? 180))
        return
      }
      this.lastFullscreenRefreshAt = now
    }
    if (modeSignature !== this._effectiveSpreadMode()) {
      if (reason === 'resize') this._later(() => void this.rebuildRuntimeStructure(), Math.max(340, delay ?? 360))
      else {
        void this.rebuildRuntimeStructure()
        return
      }
    }
    const insets = this.shell.applyViewportInsetsToStage()
    const stage = this.shell.getStageElement()
    if (stage && (stage.clientWidth <= 32 || stage.clientHeight <= 32) && (stage.clientWidth || stage.clientHeight)) {
      // Too small to draw (a hidden or collapsing frame): try again shortly.
      this._later(() => this.scheduleViewportMetricsRefresh(reason, options), Math.max(120, delay ?? 180))
      return
    }
    const resized = this.renderer.resize?.()
    const insetsChanged = this.renderer.setViewportInsets?.(insets)
    const portrait = this.isPortraitBrowsing()
    this.configurePageSourceQualityProfile()
    if (resized || insetsChanged || portrait !== wasPortrait || options.forceSpreadReset) {
      this._dropSpreadCaches()
      this.settledRects = {}
    }
    if (portrait !== wasPortrait || options.forceSpreadReset) {
      // The page in view stays in view: page 3 read upright shows spread 2-3 lying down.
      const page = this.normalizeNavigationPage(this.currentDisplayPage)
      const spread = this.spreadOf(page)
      this._setState(page, spread, this.buildSpreadPayloadSnapshot(spread))
      this.renderer.setSpread(spread, this.currentPayloads, { suppressViewportTransition: true, preserveViewportTransition: true })
      this.updateUiState()
      void this.refreshDragTargets()
    }
    const settle = Math.max(180, delay ?? 220)
    // Detail pages around the spread are queued once the deferral ends.
    this.deferVisibleDetailUpgrade(settle + 120, { count: Number.isFinite(options.maxPages) ? options.maxPages : 6 })
    this._later(() => {
      // The settle step: the page quality for the new size, then the overlays.
      this.syncResponsivePageQualityPreference()
      this.text?.links.requestRefresh()
    }, settle)
    this._later(() => void this.scheduleVisibleSpreadRefresh(), settle + 96)
    this._later(() => {
      // Rebuild from fresh payloads and draw at once: a resized canvas may hold a stale frame.
      if (this.isRefreshBlocked() || !(this.renderer?.renderer?.domElement?.width > 0)) return
      this._dropSpreadCaches()
      const payloads = this.buildSpreadPayloads(this.currentSpread)
      this.currentPayloads = payloads
      this.renderer.setSpread(this.currentSpread, payloads, { suppressViewportTransition: true, preserveViewportTransition: true })
      this.renderer.renderFrame?.()
    }, settle + 140)
  }

  /** The studio's device preview: lay out for that device and re-decide the page mode. */
  applySimulatedViewport(viewport = {}) {
    if (!this.shell?.setSimulatedViewport?.(viewport)) return false
    const vp = this.shell.root.__qvLayoutViewport
    this.renderer?.setLayoutViewport?.(vp.width, vp.height)
    refreshViewportControls(this)
    this.scheduleViewportMetricsRefresh('simulated-viewport', { delay: 60 })
    return true
  }
}
