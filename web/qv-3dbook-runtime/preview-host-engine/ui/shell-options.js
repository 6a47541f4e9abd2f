// Options the host can change while the book is open: the toolbar theme and
// languages, the screen margin, the home link, the page-mode button and the
// panels. Mixed into PreviewHostShell.
import { normalizeUiLanguage, registerPreviewLanguagePacks, resolveEnabledLanguages } from './ui-texts.js'
import { computeToolbarTheme, normalizeUiTheme } from './shell-layout.js'

export class ShellOptionMethods {
  _applyTheme() {
    const th = this.theme
    const r = this.root
    r.dataset.toolbarLayout = th.uiLayout
    r.dataset.buttonStyle = th.buttonStyle
    r.dataset.toolbarSize = th.toolbarSize
    r.dataset.skinVariant = th.skinVariant
    r.dataset.screenMargin = String(th.screenMargin)
    for (const [name, value] of Object.entries(computeToolbarTheme(th))) r.style.setProperty(name, value)
    this.toolbar.hidden = th.uiLayout === 'none'
  }

  setUiTheme(options = {}) {
    this.theme = normalizeUiTheme({ ...this.theme, ...options })
    if (options.showMobilePortraitEdgeNav !== undefined) this.showMobilePortraitEdgeNav = options.showMobilePortraitEdgeNav === true
    const packs = options.languagePacks ?? options.customLanguagePacks
    let relanguage = false
    if (packs !== undefined) {
      registerPreviewLanguagePacks(packs)
      relanguage = true
    }
    if (options.enabledLanguages !== undefined || packs !== undefined)
      this.enabledLanguages = resolveEnabledLanguages(options.enabledLanguages ?? this.enabledLanguages)
    this._applyTheme()
    if (options.defaultLanguage !== undefined || relanguage) {
      const wanted = normalizeUiLanguage(options.defaultLanguage ?? this.language)
      this.setLanguage(this.enabledLanguages.includes(wanted) ? wanted : this.enabledLanguages[0], 'theme')
    }
    this.overflowSignature = ''
    this._queueLayoutRefresh()
  }

  setScreenMargin(value) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return false
    this.theme.screenMargin = Math.min(48, Math.max(0, value))
    this.root.dataset.screenMargin = String(this.theme.screenMargin)
    this._queueLayoutRefresh()
    return true
  }

  setHomeUrl(url) {
    this.homeUrl = typeof url === 'string' ? url.trim() : ''
    this._applyTexts()
  }

  setPageModeOptions({ enabled, value } = {}) {
    const before = [this.pageModeEnabled, this.pageModeValue].join('|')
    if (typeof enabled === 'boolean' && enabled !== this.pageModeEnabled) {
      this.pageModeEnabled = enabled
      if (!enabled) this.dialogs?.closePageMode()
    }
    if (['auto', 'single', 'double'].includes(value)) {
      this.pageModeValue = value
      this.dialogs?.setPageModeValue(value)
    }
    this._rebuildToolbar()
    return before !== [this.pageModeEnabled, this.pageModeValue].join('|')
  }

  setPanelOptions({ enableThumbPanel, enableTocPanel, thumbPanelPosition, tocPanelPosition } = {}) {
    if (enableThumbPanel !== undefined) this.enableThumbPanel = enableThumbPanel !== false
    if (enableTocPanel !== undefined) this.enableTocPanel = enableTocPanel !== false
    this._rebuildToolbar()
    this.panels?.setPositions({ thumbPanelPosition, tocPanelPosition })
    this.panels?.syncAvailability()
    this.startPanelLayoutSync(260)
    return true
  }
}
