// What the visible spread shows: page payloads at the right quality, fitted to
// their size on screen, and the coalesced refresh that hands them to the renderer.
// Mixed into PreviewBookApp.
import { formatUiText } from '../../ui/host-shell.js'
import { SLOTS, fitPayloadsToFrames, pagePayload, recordSignature, slotPages, visibleFrameContext } from '../spread-payloads.js'
import { isSmallTouchViewport } from '../page-retention.js'

export class SpreadDisplayMethods {
  isTurnActive() {
    const r = this.renderer
    if (!r) return false
    return !!(r.isAnimating || r.flipState || (r.activeAutoFlips && r.activeAutoFlips.length) || r.pointerState?.pageFlipActive)
  }

  isRefreshBlocked() {
    const r = this.renderer
    if (!r) return true
    return (
      this.isTurnActive() ||
      !!r.pointerState?.down ||
      !!r.pointerState?.dragging ||
      r.zoomAnimationFrame > 0 ||
      !!r.viewportTransformTransition ||
      !!r.pendingTouchPinchViewportState ||
      !!r.pendingPanDragTransform ||
      !!r.touchPanCssPreviewState ||
      r.isTouchPinchActive?.() === true
    )
  }

  _dropSpreadCaches() {
    this.payloadCache = { signature: '', payloads: null }
    this.refreshSignature = ''
    this.frameContext = null
  }

  createVisibleFrameContext() {
    const ctx = visibleFrameContext(this.renderer, this.zoomLevel)
    if (!ctx.frames.length && this.frameContext) return this.frameContext
    if (ctx.frames.length) this.frameContext = ctx
    return ctx
  }

  _annotationsOf(record) {
    return (record.annotations ?? []).map((a) => ({
      ...a,
      title:
        a.type === 'external'
          ? a.title || a.url || this.t('openLink')
          : a.title
            ? a.title
            : a.page
              ? formatUiText(this.language, 'jumpToPage', { page: a.page })
              : this.t('jumpPage'),
    }))
  }

  /** Page quality for a zoom level: detail when zoomed in at rest (document mode always). */
  qualityForZoom(zoom = this.zoomLevel) {
    if (this.config.readingMode === 'document') return 'detail'
    if (this.isTurnActive() || this.renderer?.isTouchPinchActive?.() === true) return 'base'
    const smallTouch = isSmallTouchViewport(1600, this.shell?.root?.__qvLayoutViewport)
    return zoom > (smallTouch ? 1.28 : 1.22) ? 'detail' : 'base'
  }

  /** Whether visible pages take their detail images now. */
  isDetailInUse() {
    if (this.config.readingMode === 'document') return true
    return this.qualityForZoom() === 'detail' && !this.isRefreshBlocked() && performance.now() >= (this.detailUpgradeDeadline ?? 0)
  }

  payloadFor(page, { preferDetail = false } = {}) {
    return pagePayload(this.pageSource, page, {
      preferDetail,
      total: this.totalPages,
      spreadMode: this.model?.pageSpreadMode,
      annotate: (record) => this._annotationsOf(record),
    })
  }

  _slotPages(spread) {
    return slotPages(spread, this.totalPages)
  }

  buildSpreadPayloadSnapshot(spread, { ensurePages = true } = {}) {
    const pages = this._slotPages(spread)
    if (ensurePages) void this.pageSource.primePages(Object.values(pages).filter(Boolean))
    return Object.fromEntries(SLOTS.map((k) => [k, this.payloadFor(pages[k])]))
  }

  _recordSignature(page) {
    return recordSignature(this.pageSource, page)
  }

  buildSpreadPayloads(spread, ctx = null) {
    const context = ctx ?? (spread === this.currentSpread ? this.createVisibleFrameContext() : null)
    const pages = this._slotPages(spread)
    const signature = [
      spread.leftLogicalPage,
      spread.rightLogicalPage,
      context?.signature ?? '0',
      this.pageSource.getActiveQuality(),
      this.isDetailInUse(),
      ...SLOTS.map((k) => this._recordSignature(pages[k])),
    ].join('#')
    if (signature === this.payloadCache.signature && this.payloadCache.payloads) return this.payloadCache.payloads
    const detail = spread === this.currentSpread && this.isDetailInUse()
    const active = new Set(this.currentActualPages())
    const payloads = Object.fromEntries(SLOTS.map((k) => [k, this.payloadFor(pages[k], { preferDetail: detail && active.has(pages[k]) })]))
    // The document strip shows the page source's own images at their size; nothing to fit.
    const fitted = context && this.config.readingMode !== 'document' ? this.applyVisibleFrameResampling(payloads, context) : payloads
    this.payloadCache = { signature, payloads: fitted }
    return fitted
  }

  /** Fits each page texture to its size on screen (resampled canvases of exactly that size). */
  applyVisibleFrameResampling(payloads, ctx) {
    if (!ctx?.frames?.length && !Object.keys(this.settledRects).length) return payloads
    const turning = this.isTurnActive()
    const fitted = fitPayloadsToFrames(payloads, ctx, {
      turning,
      settledRects: this.settledRects,
      pageAspect: this.pageAspect,
      maxTextureSize: this.renderer?.renderer?.capabilities?.maxTextureSize ?? 16384,
      pageSource: this.pageSource,
    })
    if (!turning && Object.keys(fitted.recorded).length) this.settledRects = { ...this.settledRects, ...fitted.recorded }
    return fitted.payloads
  }

  /** Asks for a refresh of the visible spread (coalesced; held while the renderer is busy). */
  scheduleVisibleSpreadRefresh() {
    return this.refreshQueue.request()
  }

  scheduleVisibleSpreadRefreshAfter(delay) {
    this._later(() => void this.scheduleVisibleSpreadRefresh(), Math.max(0, delay))
  }

  async refreshCurrentSpread({ rendererOptions = {} } = {}) {
    if (this.destroyed || !this.renderer || !this.currentSpread) return
    const spread = this.currentSpread
    const page = this.currentDisplayPage
    const ctx = this.createVisibleFrameContext()
    const signature = [
      page,
      spread.leftLogicalPage,
      spread.rightLogicalPage,
      spread.focusLogicalPage,
      this.pageSource.getActiveQuality(),
      this.isDetailInUse(),
      ctx.signature,
      ...SLOTS.map((k) => this._recordSignature(this._slotPages(spread)[k])),
    ].join('|')
    if (signature === this.refreshSignature && this.currentPayloads) return
    const payloads = this.buildSpreadPayloads(spread, ctx)
    if (page !== this.currentDisplayPage || spread !== this.currentSpread) return
    this.refreshSignature = signature
    this.currentPayloads = payloads
    this.renderer.setSpread(spread, payloads, { suppressViewportTransition: true, preserveViewportTransition: true, ...rendererOptions })
    this.updateUiState()
    this.text?.links.requestRefresh()
    this.syncInteractionPriority()
    await this.refreshDragTargets()
  }
}
