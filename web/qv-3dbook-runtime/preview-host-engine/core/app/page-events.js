// The page source's events: pages that became ready, and pages that failed
// (reported while on screen, retried a few times). Mixed into PreviewBookApp.
import { setLoadingStatus, hideLoadingOverlay } from '../../shared/loading-screen.js'
import { hideMessage, showMessage } from '../../shared/message.js'
import { formatUiText } from '../../ui/host-shell.js'
import { SLOTS } from '../spread-payloads.js'
import { getNearbyActualPages } from '../page-retention.js'

const FAILED_PAGE_RETRY_MS = [1500, 4000, 10000]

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
    this.failedRetries.delete(page)
    if (this.failedOnScreen.delete(page) && !this.failedOnScreen.size) hideMessage()
    if (event.quality === 'thumb') this._refreshTrackThumb(page)
    const onSpread = SLOTS.some((k) => this._slotPages(this.currentSpread ?? {})[k] === page)
    if (!onSpread) return
    this.text?.links.requestRefresh()
    this._dropSpreadCaches()
    if (this.isRefreshBlocked()) {
      // Pages still turning take the page at once, so a jump lands with it (the refresh after follows as ever).
      if (this.renderer.turns?.active) this.renderer.refreshActualPagePayload?.(page, this.payloadFor(page))
      void this.scheduleVisibleSpreadRefresh()
      return
    }
    const payload = this.payloadFor(page)
    const slot = SLOTS.find((k) => this._slotPages(this.currentSpread)[k] === page) ?? 'left'
    if (this.currentPayloads) this.currentPayloads = { ...this.currentPayloads, [slot]: payload }
    const changed = this.renderer.refreshActualPagePayload?.(page, payload)
    if (!changed || this._onScreenPages().includes(page)) void this.scheduleVisibleSpreadRefresh()
  }

  _onPageError(page, error) {
    const payload = this.payloadFor(page)
    this.renderer.refreshActualPagePayload?.(page, payload)
    const code = error?.code
    const message = code ? formatUiText(this.language, code, error.details ?? { page }) : this.t('pageRenderFailed')
    const text = formatUiText(this.language, 'pageRenderFailedDetail', { page, message })
    if (this._onScreenPages().includes(page)) {
      this._dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
      // Only a page the reader is looking at reports its failure; it stays until the
      // page recovers or leaves the screen.
      // A page that comes into view gets its retries afresh.
      if (!this.failedOnScreen.has(page)) this.failedRetries.delete(page)
      this.failedOnScreen.set(page, text)
      showMessage(text, { kind: 'toast', tone: 'error' })
      if (!this.ready) {
        setLoadingStatus(this.t('pageRenderFailed'))
        hideLoadingOverlay()
      }
    } else {
      console.warn(`[qv-preview-engine] ${text}`)
    }
    this._scheduleFailedRetry(page)
  }

  _scheduleFailedRetry(page) {
    const attempt = this.failedRetries.get(page) ?? 0
    if (attempt >= FAILED_PAGE_RETRY_MS.length) return
    this.failedRetries.set(page, attempt + 1)
    this._later(() => {
      const near = getNearbyActualPages(this.currentSpread, this.totalPages, 6)
      if (near.includes(page) && this.pageSource.getRecord(page).status === 'error') void this.pageSource.primePages([page])
    }, FAILED_PAGE_RETRY_MS[attempt])
  }

  _dismissOffscreenFailures(spread) {
    const shown = [spread.leftLogicalPage, spread.rightLogicalPage]
    let removed = false
    for (const page of [...this.failedOnScreen.keys()]) {
      if (!shown.includes(page)) {
        this.failedOnScreen.delete(page)
        this.failedRetries.delete(page)
        removed = true
      }
    }
    if (removed && !this.failedOnScreen.size) hideMessage()
  }
}
