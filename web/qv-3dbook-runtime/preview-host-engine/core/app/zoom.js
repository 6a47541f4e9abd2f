// Zoom: buttons, keys, the wheel and double taps, with the page refresh once
// the zoom has settled. Mixed into PreviewBookApp.
import { clampZoom, doubleTapZoom, nextZoomStep, wheelZoomTarget, zoomDuration } from '../navigation.js'

export class ZoomMethods {
  applyZoom(level, { animate = true, duration, ease = 'ease-out-cubic', refreshDelay } = {}) {
    const mode = this.config.readingMode
    const target = clampZoom(level, mode)
    const ms = animate ? Math.max(120, duration ?? zoomDuration(mode)) : 0
    const token = ++this.zoomToken
    this.wheelZoomLockUntil = animate ? performance.now() + ms + 100 : this.wheelZoomLockUntil
    this.zoomLevel = target
    this.renderer?.setZoom?.(target, { animate, duration: ms, ease })
    if (animate) {
      this.pageSource.setBackgroundSuspended(true)
      this.detailUpgradeDeadline = performance.now() + ms + 120
    }
    this.updateUiState()
    const settle = refreshDelay ?? (animate ? ms + 240 : 0)
    this._later(() => {
      if (token !== this.zoomToken) return
      this.syncInteractionPriority()
      this._dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    }, settle)
    return target
  }

  zoomIn() {
    return this.applyZoom(nextZoomStep(this.zoomLevel, 'in', this.config.readingMode), { refreshDelay: 240 + 96 })
  }

  zoomOut() {
    return this.applyZoom(nextZoomStep(this.zoomLevel, 'out', this.config.readingMode), { refreshDelay: 240 + 180 })
  }

  handlePageDoubleTap() {
    if (this.isTurnActive()) return false
    this.applyZoom(doubleTapZoom(this.zoomLevel), { ease: 'ease-in-out-cubic', duration: 240 })
    return true
  }

  applyWheelZoom(delta) {
    const next = wheelZoomTarget(this.zoomLevel, delta, this.config.readingMode)
    if (next === null) return false
    this.applyZoom(next, { animate: false, refreshDelay: 180 })
    this.wheelZoomLockUntil = performance.now() + Math.max(220, 180 + 80)
    this.updateUiState()
    return true
  }
}
