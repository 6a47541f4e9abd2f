// The reader shell: the frame around the renderers' stage — toolbar with its
// page field and overflow menu, edge buttons, themes, tooltips and toasts.
// It owns no book state: the application pushes state in and the shell
// calls a handler for every user action. Panels, menus and dialogs attach
// through the hooks marked below.
import { normalizeUiLanguage, registerPreviewLanguagePacks, resolveEnabledLanguages, translateUi, formatUiText } from './ui-texts.js'
import { normalizeUiTheme } from './shell-layout.js'
import { SidePanels } from './side-panels.js'
import { FloatingControls, progressPageLabel } from './floating-controls.js'
import { ShellDialogs } from './dialogs.js'
import { ShellMenus } from './menus.js'
import { mixMethods } from '../shared/mix-methods.js'
import { ShellBuildMethods } from './shell-build.js'
import { ShellToolbarMethods } from './shell-toolbar.js'
import { ShellTextMethods } from './shell-texts.js'
import { ShellOptionMethods } from './shell-options.js'
import { ShellToastMethods } from './shell-toast.js'
import { ShellInputMethods } from './shell-input.js'
import { ShellViewportMethods } from './shell-viewport.js'

export {
  PREVIEW_UI_LANGUAGE_IDS,
  PREVIEW_UI_TEXT_KEYS,
  translateUi,
  formatUiText,
  registerPreviewLanguagePacks,
  validatePreviewUiTranslations,
  normalizeUiLanguage,
  getUiLanguageDirection,
  getAvailableLanguages,
  resolveEnabledLanguages,
  resolveVisibleLanguages,
} from './ui-texts.js'

export { createIcon } from './shell-dom.js'

function fullscreenElement() {
  return (
    document.fullscreenElement ?? document.webkitFullscreenElement ?? document.mozFullScreenElement ?? document.msFullscreenElement ?? null
  )
}

export class PreviewHostShell {
  constructor(options = {}) {
    this.options = options
    this.handlers = options.handlers ?? {}
    this.container = options.container ?? document.body
    registerPreviewLanguagePacks(options.languagePacks ?? options.customLanguagePacks ?? [])
    this.enabledLanguages = resolveEnabledLanguages(options.enabledLanguages)
    const wanted = normalizeUiLanguage(options.defaultLanguage)
    this.language = this.enabledLanguages.includes(wanted) ? wanted : this.enabledLanguages[0]
    this.theme = normalizeUiTheme(options)
    this.enableThumbPanel = options.enableThumbPanel !== false
    this.enableTocPanel = options.enableTocPanel !== false
    this.showMobilePortraitEdgeNav = options.showMobilePortraitEdgeNav === true
    this.pageModeEnabled = options.pageModeEnabled !== false
    this.homeUrl = typeof options.homeUrl === 'string' ? options.homeUrl.trim() : ''
    this.state = {
      label: '1 / 1',
      displayPage: 1,
      totalPages: 1,
      currentActualPages: [],
      canPrev: false,
      canNext: false,
      toolbarRtl: false,
      soundEnabled: true,
      autoplayEnabled: false,
      textSelectionEnabled: false,
      zoomLevel: 1,
      wheelZoomLockUntil: 0,
      readingMode: 'book',
    }
    this.stateSignature = ''
    this.order = []
    this.visibility = {}
    this.nodes = {}
    this.overflowOpen = false
    this.activeDialogKind = ''
    this.dialogOverlay = null
    this.thumbPanel = null
    this.tocPanel = null
    this.searchState = null
    this.simulatedViewport = null
    this.insetsSignature = ''
    this.insetsFrame = 0
    this.layoutFrame = 0
    this.toastTimers = []
    this.wheel = { sum: 0, lastAt: 0, lockUntil: 0, timer: 0 }
    this._build()
    this.applyManagedButtonItems(options.buttonItems)
    this._applyTheme()
    this._applyTexts()
    this._installListeners()
    this.#attachExtras()
    this._applyDocumentLanguage()
    this._queueLayoutRefresh()
  }

  t(key) {
    return translateUi(this.language, key)
  }

  tf(key, values) {
    return formatUiText(this.language, key, values)
  }

  // ---- toolbar -------------------------------------------------------------------------

  // ---- themes ----------------------------------------------------------------------------

  // ---- state -----------------------------------------------------------------------------

  updateState(next = {}) {
    const s = { ...this.state, ...next }
    const signature = [
      s.label,
      s.displayPage,
      (s.currentActualPages ?? []).join(','),
      s.canPrev,
      s.canNext,
      s.toolbarRtl,
      s.soundEnabled,
      s.autoplayEnabled,
      s.textSelectionEnabled,
      Math.round(Number(s.zoomLevel) * 1000),
      s.wheelZoomLockUntil,
      s.readingMode,
      s.totalPages,
    ].join('|')
    if (signature === this.stateSignature) return false
    this.stateSignature = signature
    s.zoomLevel = Math.max(0.5, Number(s.zoomLevel) || 1)
    this.state = s
    this.pageLabel.textContent = s.label || '1 / 1'
    this.pageInput.dataset.pageValue = String(s.displayPage)
    if (!this.pageHolder.classList.contains('is-editing')) this.pageInput.value = ''
    this._syncPageHolderWidth()
    const [startDisabled, endDisabled] = s.toolbarRtl ? [!s.canNext, !s.canPrev] : [!s.canPrev, !s.canNext]
    this.nodes.first.disabled = startDisabled
    this.nodes.prev.disabled = startDisabled
    this.nodes.next.disabled = endDisabled
    this.nodes.last.disabled = endDisabled
    this.edgePrev.disabled = this.nodes.prev.disabled
    this.edgeNext.disabled = this.nodes.next.disabled
    this.nodes.sound.classList.toggle('is-muted', !s.soundEnabled)
    const zoomed = s.zoomLevel > 1.001
    this.stage.classList.toggle('is-zoomed', zoomed && !s.textSelectionEnabled)
    for (const node of [this.stage, this.root]) {
      node.classList.toggle('is-document-mode', s.readingMode === 'document')
      node.classList.toggle('is-text-selection-enabled', !!s.textSelectionEnabled)
    }
    this.nodes.textSelect.classList.toggle('is-active', !!s.textSelectionEnabled)
    this.nodes.textSelect.setAttribute('aria-pressed', String(!!s.textSelectionEnabled))
    this.nodes.autoplay.classList.toggle('is-active', !!s.autoplayEnabled)
    this.nodes.autoplay.setAttribute('aria-pressed', String(!!s.autoplayEnabled))
    this._applyTexts()
    this.controls?.updateState(s)
    this.panels?.syncActiveToc(s.currentActualPages)
    return true
  }

  isFullscreenActive() {
    return !!fullscreenElement() || window.__qvNativeFullscreenActive === true
  }

  _syncFullscreenButton() {
    const active = this.isFullscreenActive()
    this.nodes.fullscreen.classList.toggle('is-active', active)
    this.nodes.fullscreen.setAttribute('aria-pressed', String(active))
    this._applyTexts()
  }

  // ---- listeners -------------------------------------------------------------------------

  // ---- panels, menus and dialogs (each in its own module) ---------------------------------

  #attachExtras() {
    this.panels = new SidePanels(this)
    this.thumbPanel = this.panels.panels.thumbs
    this.tocPanel = this.panels.panels.toc
    this.openPanels = this.panels.open
    this.controls = new FloatingControls(this)
    this.dialogs = new ShellDialogs(this)
    this.dialogOverlay = this.dialogs.overlay
    this.menus = new ShellMenus(this)
    this._applyExtraTexts()
  }

  _applyExtraTexts() {
    this.panels?.applyTexts()
    this.controls?.applyTexts()
    this.dialogs?.rerender()
    if (this.menus && !this.menus.context.hidden) this.menus.closeContext()
  }

  /** Runs what a toolbar button does (the context menu's entries reuse this). */
  runButtonAction(id) {
    this._onButton(id)
  }

  closeOverflowMenu() {
    this._closeOverflow()
  }

  /** Compact layouts close a panel once a page was chosen in it. */
  closesPanelsOnSelect() {
    return this.root.dataset.previewNarrow === 'true' || this.root.getBoundingClientRect().width <= 560
  }

  /** Opens or closes a side panel ("search", "thumbs", "toc"). */
  togglePanel(kind, open) {
    return this.panels.toggle(kind, open)
  }

  isThumbPanelOpen() {
    return this.panels.open.has('thumbs')
  }

  openLanguageMenu(anchor) {
    return this.menus.openLanguage(anchor)
  }

  /** The language menu's choice: a hidden or the current language only closes the menu. */
  chooseLanguage(language) {
    const visible = this.menus ? [...this.menus.language.querySelectorAll('[data-language]')].map((n) => n.dataset.language) : []
    if (visible.includes(language) && language !== this.language) this.setLanguage(language, 'menu')
    this.menus.closeLanguage()
  }

  openPageModeDialog() {
    return this.dialogs.openPageMode()
  }

  openDialog(kind) {
    if (!this.dialogs.open(kind)) return false
    this.activeDialogKind = this.dialogs.activeKind
    return true
  }

  closeDialog() {
    this.dialogs.close()
    this.activeDialogKind = ''
  }

  showDialogBubble(message, kind) {
    return this.dialogs.showBubble(message, kind)
  }

  setThumbItems(items, current) {
    this.panels.setThumbItems(items, current)
  }

  setTocItems(items) {
    this.panels.setTocItems(items)
  }

  setSearchState(state) {
    this.searchState = state ?? null
    this.panels.setSearchState(state)
  }

  setContextMenuOptions(options) {
    return this.menus.setOptions(options)
  }

  setShareData(data) {
    this.dialogs.setShareData(data)
  }

  setQrCodeOptions(options) {
    return this.controls.setQrCodeOptions(options)
  }

  setTiltSliderOptions(options) {
    return this.controls.setTiltSliderOptions(options)
  }

  setTiltSliderValue(value) {
    return this.controls.setTiltSliderValue(value)
  }

  setProgressSliderOptions(options) {
    return this.controls.setProgressSliderOptions(options)
  }

  setDownloadItems(items) {
    this.dialogs.setDownloadItems(items)
  }

  setAboutData(data) {
    this.dialogs.setAboutData(data)
  }

  setPrintState(state) {
    return this.dialogs.setPrintState(state)
  }

  formatProgressSliderPageLabel(page) {
    return progressPageLabel(this.language, page)
  }
}

// Each concern's methods live in shell-*.js; the state stays on this one object.
mixMethods(
  PreviewHostShell,
  ShellBuildMethods,
  ShellToolbarMethods,
  ShellTextMethods,
  ShellOptionMethods,
  ShellToastMethods,
  ShellInputMethods,
  ShellViewportMethods,
)
