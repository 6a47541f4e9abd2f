// Keys and touch swipes: each becomes a step, a jump, a zoom or a switch.
// Mixed into PreviewBookApp.
import { keyAction, tapsSwapped } from '../navigation.js'
import { installTouchSwipe } from '../touch-swipe.js'
import { EDITABLE_SELECTOR } from '../../shared/overlay-classes.js'

export function isEditableTarget(target) {
  if (!(target instanceof Element)) return false
  return !!target.closest(EDITABLE_SELECTOR)
}

export class KeyMethods {
  _onKeyDown(e) {
    if (!this.ready) return
    const action = keyAction(e.key, e.code, {
      repeat: e.repeat,
      ctrl: e.ctrlKey,
      meta: e.metaKey,
      alt: e.altKey,
      editable: isEditableTarget(e.target),
      dialogOpen: !!this.shell?.activeDialogKind,
    })
    if (!action) return
    if (action === 'escape') return this._onEscape(e)
    e.preventDefault()
    const run = {
      backward: () => this.requestStepFlip('backward', { source: 'keyboard' }),
      forward: () => this.requestStepFlip('forward', { source: 'keyboard' }),
      first: () => this.goToDisplayPage(1, { source: 'keyboard' }),
      last: () => this.goToDisplayPage(this._lastNavigationPage(), { source: 'keyboard' }),
      zoomIn: () => this.zoomIn(),
      zoomOut: () => this.zoomOut(),
      zoomReset: () => this.applyZoom(1),
      autoplay: () => this.toggleAutoplay(),
      sound: () => this.toggleSound(),
      fullscreen: () => this.toggleFullscreen(),
    }[action]
    void run?.()
  }

  _onEscape(e) {
    if (this.textSelectionEnabled) {
      e.stopPropagation()
      this.toggleTextSelection()
      return
    }
    if (document.fullscreenElement || document.webkitFullscreenElement || window.__qvNativeFullscreenActive) {
      void this.exitFullscreen()
      return
    }
    if (this.shell?.activeDialogKind) {
      this.shell.closeDialog()
      e.preventDefault()
    } else if (this.shell?.isThumbPanelOpen?.()) {
      this.shell.togglePanel('thumbs', false)
      e.preventDefault()
    } else if (this.shell?.openPanels?.has?.('toc')) {
      this.shell.togglePanel('toc', false)
      e.preventDefault()
    }
  }

  _installTouchSwipe() {
    if (this.config.readingMode === 'document') return
    const off = installTouchSwipe(this.shell.getStageElement(), {
      renderer: () => this.renderer,
      horizontal: () => this.config.pageFlipAxis !== 'vertical',
      zoom: () => this.zoomLevel,
      swapped: () =>
        tapsSwapped({ rtl: this.model.rtl, pageSpreadMode: this.model.pageSpreadMode, pageFlipAxis: this.config.pageFlipAxis }),
      step: (direction) => void this.requestStepFlip(direction, { source: 'android-touch-swipe' }),
    })
    this.listeners.push(off)
  }
}
