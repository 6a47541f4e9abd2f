// The shell's texts in the reader language: button labels and tooltips, the
// document's language and direction, switching the language.
// Mixed into PreviewHostShell.
import { getUiLanguageDirection, normalizeUiLanguage } from './ui-texts.js'
import { BUTTONS } from './shell-toolbar.js'

export class ShellTextMethods {
  _applyTexts() {
    const s = this.state
    const rtl = s.toolbarRtl
    for (const [id, [icon, labelKey, tipKey]] of Object.entries(BUTTONS)) {
      let label = this.t(labelKey)
      let tip = this.t(tipKey)
      let iconName = icon
      if (rtl && ['first', 'prev', 'next', 'last'].includes(id)) tip = this.t(`${id}TitleRtl`)
      if (id === 'zoomToggle' && s.zoomLevel > 1.001) [label, tip, iconName] = [this.t('zoomOut'), this.t('zoomOut'), 'zoomOut']
      if (id === 'autoplay' && s.autoplayEnabled) [label, tip, iconName] = [this.t('pauseAutoplay'), this.t('pauseAutoplay'), 'pause']
      if (id === 'sound') [tip, iconName] = s.soundEnabled ? [this.t('soundOffTitle'), 'sound'] : [this.t('soundOnTitle'), 'soundOff']
      if (id === 'home' && !this.homeUrl) tip = this.t('homeUnsetTitle')
      if (id === 'fullscreen' && this.isFullscreenActive()) [label, tip] = [this.t('exitFullscreen'), this.t('exitFullscreen')]
      this._setButtonText(this.nodes[id], label, tip, iconName)
    }
    this._setButtonText(this.edgePrev, this.nodes.prev.dataset.buttonLabel, this.nodes.prev.dataset.tooltip)
    this._setButtonText(this.edgeNext, this.nodes.next.dataset.buttonLabel, this.nodes.next.dataset.tooltip)
    this._setButtonText(this.moreButton, this.t('more'), this.t('moreTitle'))
    this.pageInput.setAttribute('aria-label', this.t('currentPage'))
    this.nodes.home.disabled = !this.homeUrl
    this._renderOverflowMenu()
    // The pointer still rests on a button whose action changed its text (zoom in → zoom out).
    if (this.tooltipTarget && !this.tooltip.hidden) this._showTooltip(this.tooltipTarget)
  }

  _applyDocumentLanguage() {
    document.documentElement.setAttribute('lang', this.language)
    document.documentElement.setAttribute('dir', getUiLanguageDirection(this.language))
    this.root.dataset.language = this.language
  }

  /** Switches the reader language (the language menu and theme updates call this). */
  setLanguage(language, source = 'menu') {
    const id = normalizeUiLanguage(language)
    const changed = id !== this.language
    this.language = id
    this._applyDocumentLanguage()
    this._applyTexts()
    this._applyExtraTexts()
    this._queueLayoutRefresh()
    if (changed || source === 'theme')
      window.dispatchEvent(new CustomEvent('qv-preview-language-change', { detail: { language: id, source } }))
    return changed
  }

  getLanguage() {
    return this.language
  }
}
