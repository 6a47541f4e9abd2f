// The page source's events: pages that became ready reach the renderer (and
// the pages around them are warmed), pages that failed show their failure
// placeholder and the failure message. Mixed into PreviewBookApp.
import { setLoadingStatus, hideLoadingOverlay } from '../../shared/loading-screen.js'
import { showMessage } from '../../shared/message.js'
import { formatUiText } from '../../ui/host-shell.js'
import { SLOTS } from '../spread-payloads.js'

export class PageEventMethods {
  _onScreenPages() {
    const s = this.currentSpread
    return s ? [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean) : []
  }

  handlePageSourceEvent(event) {
    if (this.destroyed || !this.renderer || !event?.pageNumber) return
    const page = event.pageNumber
    if (event.type === 'page-ready' && this.shell?.isThumbPanelOpen?.()) this._queueThumbRefresh()
    if (event.type === 'page-state' && event.status === 'error') return this._onPageError(page, event.error)
    if (event.type !== 'page-ready' || event.thumbnailOnly) return
    if (event.quality === 'thumb') this._refreshTrackThumb(page)
    const onSpread = SLOTS.some((k) => this._slotPages(this.currentSpread ?? {})[k] === page)
    if (!onSpread) return
    this.text?.links.requestRefresh()
    this._dropSpreadCaches()
    if (this.isRefreshBlocked()) {
      // Pages still turning take the page at once, so a jump lands with it (the refresh after follows as ever).
      if (this.renderer.turns?.active) this.renderer.refreshActualPagePayload?.(page, this._turningPayloadFor(page))
      void this.scheduleVisibleSpreadRefresh()
      return
    }
    const payload = this.payloadFor(page)
    const slot = SLOTS.find((k) => this._slotPages(this.currentSpread)[k] === page) ?? 'left'
    if (this.currentPayloads) this.currentPayloads = { ...this.currentPayloads, [slot]: payload }
    const changed = this.renderer.refreshActualPagePayload?.(page, payload)
    const visible = this._onScreenPages().includes(page)
    if (!changed || visible) void this.scheduleVisibleSpreadRefresh()
    // A page in view has arrived: the pages around it are next.
    if (visible && this.config.readingMode !== 'document' && this.currentSpread) this._warmAround(this.currentSpread, null, 6, true)
  }

  /**
   * A page's payload for the cards in the air, fitted to the size its slot had at rest: a full-size
   * image would stall the turn while it uploads.
   */
  _turningPayloadFor(page) {
    const payload = this.payloadFor(page)
    // Only a book's cards have a size at rest; a slide show's slides take the page as it is.
    if (this.config.readingMode !== 'book') return payload
    const slot = SLOTS.find((k) => this._slotPages(this.currentSpread ?? {})[k] === page)
    if (!slot || payload?.status !== 'ready') return payload
    return this.applyVisibleFrameResampling({ [slot]: payload }, this.createVisibleFrameContext())[slot] ?? payload
  }

  /**
   * A page that failed: its failure placeholder replaces the loading one, and
   * the failure is reported in the message box whether the page is in view or
   * not (a page loaded ahead fails before it is seen). The message stays until
   * another one replaces it; a later request of the page loads it afresh.
   */
  _onPageError(page, error) {
    const payload = this.payloadFor(page)
    this.renderer.refreshActualPagePayload?.(page, payload)
    const onSpread = SLOTS.some((k) => this._slotPages(this.currentSpread ?? {})[k] === page)
    if (onSpread) {
      this._dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    }
    const code = error?.code
    const message = code ? formatUiText(this.language, code, error.details ?? { page }) : this.t('pageRenderFailed')
    showMessage(formatUiText(this.language, 'pageRenderFailedDetail', { page, message }))
    setLoadingStatus(this.t('pageRenderFailed'))
    hideLoadingOverlay()
  }
}
