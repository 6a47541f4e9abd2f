// The reader's switches: sound and background music, autoplay, text selection
// and search, full screen (the page's own and the host's). Mixed into PreviewBookApp.
import { refreshDynamicBackgroundLayering, installBackgroundMusic } from '../../shared/config.js'

export class ToggleMethods {
  toggleSound() {
    const music = !!this.config.backgroundMusicUrl
    if (music && !this.soundButtonMuted && !this.backgroundMusicPlaying) {
      installBackgroundMusic(this.config, { onStateChange: (s) => this._onMusicState(s) })
    } else {
      this.soundButtonMuted = !this.soundButtonMuted
      installBackgroundMusic(this.config, { onStateChange: (s) => this._onMusicState(s), disabled: this.soundButtonMuted })
    }
    this.updateUiState()
    return !this.soundButtonMuted
  }

  toggleAutoplay() {
    this.autoplay.toggle()
    return this.autoplay.enabled
  }

  setAutoplayEnabled(flag, options = {}) {
    return this.autoplay.setEnabled(flag, options)
  }

  toggleTextSelection() {
    this.setTextSelectionEnabled(!this.textSelectionEnabled)
  }

  setTextSelectionEnabled(flag) {
    this.textSelectionEnabled = flag === true
    this.text?.setTextSelectionEnabled(this.textSelectionEnabled)
    this.updateUiState()
  }

  performTextSearch(query) {
    return this.text ? this.text.performTextSearch(query) : Promise.resolve([])
  }

  openSearchResult(result) {
    return this.text ? this.text.openSearchResult(result) : Promise.resolve(false)
  }

  async toggleFullscreen() {
    const doc = document
    const active = doc.fullscreenElement ?? doc.webkitFullscreenElement ?? doc.mozFullScreenElement ?? doc.msFullscreenElement
    try {
      if (active) {
        await (doc.exitFullscreen ?? doc.webkitExitFullscreen ?? doc.mozCancelFullScreen ?? doc.msExitFullscreen)?.call(doc)
      } else {
        const target = document.getElementById('qv-preview-app') ?? this.shell?.root ?? document.documentElement
        await (
          target.requestFullscreen ??
          target.webkitRequestFullscreen ??
          target.mozRequestFullScreen ??
          target.msRequestFullscreen
        )?.call(target)
      }
    } catch (error) {
      console.warn('[qv-preview-engine] full screen refused', error)
    }
    refreshDynamicBackgroundLayering()
  }

  async exitFullscreen() {
    const doc = document
    if (doc.fullscreenElement ?? doc.webkitFullscreenElement) await (doc.exitFullscreen ?? doc.webkitExitFullscreen)?.call(doc)
  }

  setNativeFullscreenState(active) {
    window.__qvNativeFullscreenActive = active === true
    window.dispatchEvent(new CustomEvent('qv-native-fullscreenchange', { detail: { active: active === true } }))
    refreshDynamicBackgroundLayering()
  }
}
