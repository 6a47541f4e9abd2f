// The reader shell: the frame around the renderers' stage — toolbar with its
// page field and overflow menu, edge buttons, themes, tooltips and toasts.
// It owns no book state: the application pushes state in and the shell
// calls a handler for every user action. Panels, menus and dialogs attach
// through the hooks marked below.
import { create as createAppIcon } from '../shared/app-icon-runtime.js'
import {
  getUiLanguageDirection,
  normalizeUiLanguage,
  registerPreviewLanguagePacks,
  resolveEnabledLanguages,
  translateUi,
  formatUiText,
} from './ui-texts.js'
import { FIXED_TOOLBAR_IDS, resolveButtonOrder, resolveButtonVisibility } from './toolbar-order.js'
import { classifyLayout, computeToolbarTheme, normalizeUiTheme, overflowCandidates } from './shell-layout.js'
import { SidePanels } from './side-panels.js'
import { FloatingControls, progressPageLabel } from './floating-controls.js'
import { ShellDialogs } from './dialogs.js'
import { ShellMenus } from './menus.js'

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

/** An icon of the icon set at 18 pixels, styled as an interface icon. */
export function createIcon(name) {
  return createAppIcon(name, { size: 18, className: 'qv-engine-icon' })
}

const WHEEL_THRESHOLD = 68
const WHEEL_STEP_GAP_MS = 92
const WHEEL_PAUSE_RESET_MS = 220
const TOAST_VISIBLE_MS = 1700
const TOAST_FADE_MS = 240

// id → [icon, label key, tooltip key]
const BUTTONS = {
  search: ['search', 'search', 'searchTitle'],
  home: ['home', 'home', 'homeTitle'],
  textSelect: ['textSelect', 'textSelect', 'textSelectTitle'],
  thumbs: ['thumbs', 'thumbs', 'thumbsTitle'],
  toc: ['toc', 'toc', 'tocTitle'],
  autoplay: ['autoplay', 'autoplay', 'autoplayTitle'],
  zoomToggle: ['zoomIn', 'zoomIn', 'zoomIn'],
  language: ['language', 'language', 'languageTitle'],
  first: ['first', 'first', 'firstTitle'],
  prev: ['prev', 'prev', 'prevTitle'],
  next: ['next', 'next', 'nextTitle'],
  last: ['last', 'last', 'lastTitle'],
  sound: ['sound', 'sound', 'soundOffTitle'],
  pageMode: ['pageMode', 'pageMode', 'pageModeTitle'],
  share: ['share', 'share', 'shareTitle'],
  download: ['download', 'download', 'downloadTitle'],
  about: ['about', 'about', 'aboutTitle'],
  print: ['print', 'print', 'printTitle'],
  fullscreen: ['fullscreen', 'fullscreen', 'fullscreenTitle'],
}

function el(tag, className, attrs = {}) {
  const node = document.createElement(tag)
  if (className) node.className = className
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v)
  return node
}

function fullscreenElement() {
  return (
    document.fullscreenElement ?? document.webkitFullscreenElement ?? document.mozFullScreenElement ?? document.msFullscreenElement ?? null
  )
}

function hoverCapable() {
  try {
    return window.matchMedia?.('(hover: hover) and (pointer: fine)').matches === true
  } catch {
    return false
  }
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
    this.#build()
    this.applyManagedButtonItems(options.buttonItems)
    this.#applyTheme()
    this.#applyTexts()
    this.#installListeners()
    this.#attachExtras()
    this.#applyDocumentLanguage()
    this.#queueLayoutRefresh()
  }

  t(key) {
    return translateUi(this.language, key)
  }

  tf(key, values) {
    return formatUiText(this.language, key, values)
  }

  // ---- element tree --------------------------------------------------------------------

  #build() {
    const root = el('div', 'qv-engine-shell')
    root.dataset.language = this.language
    root.dataset.androidFileRuntime = String(location.protocol === 'file:' && /Android/i.test(navigator.userAgent))
    root.__qvLayoutViewport = null
    this.root = root
    this.stage = el('div', 'qv-engine-stage')
    root.appendChild(this.stage)
    this.edgePrev = this.#button('prev', 'qv-engine-edge-nav qv-engine-edge-nav-prev', () => this.handlers.onPrev?.())
    this.edgeNext = this.#button('next', 'qv-engine-edge-nav qv-engine-edge-nav-next', () => this.handlers.onNext?.())
    root.append(this.edgePrev, this.edgeNext)

    this.toolbar = el('div', 'qv-engine-toolbar', { role: 'toolbar' })
    this.toolbarBody = el('div', 'qv-engine-toolbar-body')
    this.toolbarMain = el('div', 'qv-engine-toolbar-main')
    this.overflow = el('div', 'qv-engine-toolbar-overflow')
    this.moreButton = this.#button('more', 'qv-engine-toolbar-button qv-engine-more-button', () => this.#toggleOverflow())
    this.moreButton.hidden = true
    this.overflowMenu = el('div', 'qv-engine-overflow-menu', { role: 'menu' })
    this.overflowMenu.hidden = true
    this.overflow.append(this.moreButton, this.overflowMenu)
    this.toolbarBody.append(this.toolbarMain, this.overflow)
    this.toolbar.appendChild(this.toolbarBody)
    root.appendChild(this.toolbar)

    for (const id of Object.keys(BUTTONS)) this.nodes[id] = this.#button(id, 'qv-engine-toolbar-button', () => this.#onButton(id))
    this.nodes.currentPage = this.#buildPageForm()

    this.toast = el('div', 'qv-engine-toast', { role: 'status', 'aria-live': 'polite' })
    this.toast.hidden = true
    this.tooltip = el('div', 'qv-engine-tooltip', { role: 'tooltip' })
    this.tooltip.innerHTML = '<span class="qv-engine-tooltip-label"></span><span class="qv-engine-tooltip-arrow"></span>'
    this.tooltip.hidden = true
    root.append(this.toast, this.tooltip)
    this.container.appendChild(root)
  }

  #button(id, className, onClick) {
    const button = el('button', className, { type: 'button' })
    button.dataset.buttonId = id
    const icon = id === 'more' ? 'more' : (BUTTONS[id]?.[0] ?? id)
    button.appendChild(createIcon(icon))
    const label = el('span', 'qv-engine-sr-only')
    button.appendChild(label)
    button.addEventListener('click', (event) => {
      event.stopPropagation()
      if (!button.disabled) onClick()
    })
    return button
  }

  #setButtonText(button, labelText, tooltip, icon = null) {
    button.dataset.buttonLabel = labelText
    button.querySelector('.qv-engine-sr-only').textContent = labelText
    button.dataset.tooltip = tooltip
    button.setAttribute('aria-label', tooltip)
    if (icon && button.dataset.icon !== icon) {
      button.dataset.icon = icon
      button.querySelector('svg')?.replaceWith(createIcon(icon))
    }
  }

  #buildPageForm() {
    const form = el('form', 'qv-engine-page-form')
    form.dataset.buttonId = 'currentPage'
    const holder = el('div', 'qv-engine-page-holder')
    this.pageLabel = el('span', 'qv-engine-page-label')
    this.pageLabel.textContent = '1 / 1'
    this.pageInput = el('input', 'qv-engine-page-input', { type: 'text', inputmode: 'numeric', maxlength: '6', autocomplete: 'off' })
    this.pageMeasure = el('span', 'qv-engine-page-measure', { 'aria-hidden': 'true' })
    holder.append(this.pageInput, this.pageLabel, this.pageMeasure)
    form.appendChild(holder)
    this.pageHolder = holder
    let submitting = false
    // WebKit places the caret where the focusing click lands, after the focus
    // handler ran: the selected page number would lose its selection and a
    // typed "7" would read "71". The click that focused the field keeps it.
    let keepSelection = false
    const submit = () => {
      const digits = this.pageInput.value.replace(/\D+/g, '')
      if (digits) this.handlers.onPageSubmit?.(Number.parseInt(digits, 10))
    }
    this.pageInput.addEventListener('mousedown', () => {
      keepSelection = document.activeElement !== this.pageInput
    })
    this.pageInput.addEventListener('mouseup', (event) => {
      if (!keepSelection) return
      keepSelection = false
      event.preventDefault()
      this.pageInput.select()
    })
    this.pageInput.addEventListener('focus', () => {
      this.#closeOverflow()
      holder.classList.add('is-editing')
      this.pageInput.value = this.pageInput.dataset.pageValue ?? String(this.state.displayPage)
      this.pageInput.select()
      this.#syncPageHolderWidth()
    })
    this.pageInput.addEventListener('input', () => this.#syncPageHolderWidth())
    this.pageInput.addEventListener('blur', () => {
      if (!submitting) submit()
      submitting = false
      holder.classList.remove('is-editing')
      this.pageInput.value = ''
      this.#syncPageHolderWidth()
    })
    form.addEventListener('submit', (event) => {
      event.preventDefault()
      submit()
      submitting = true
      this.pageInput.blur()
      submitting = false
    })
    return form
  }

  // ---- toolbar -------------------------------------------------------------------------

  #onButton(id) {
    const h = this.handlers
    const zoomed = this.state.zoomLevel > 1.001
    const actions = {
      search: () => this.togglePanel('search'),
      home: () => h.onOpenHome?.(),
      textSelect: () => h.onToggleTextSelection?.(),
      thumbs: () => this.togglePanel('thumbs'),
      toc: () => this.togglePanel('toc'),
      autoplay: () => h.onToggleAutoplay?.(),
      zoomToggle: () => (zoomed ? h.onZoomOut?.() : h.onZoomIn?.()),
      language: () => this.openLanguageMenu(),
      first: () => h.onFirst?.(),
      prev: () => h.onPrev?.(),
      next: () => h.onNext?.(),
      last: () => h.onLast?.(),
      sound: () => h.onToggleSound?.(),
      pageMode: () => this.openPageModeDialog(),
      share: () => h.onOpenShare?.(),
      download: () => h.onOpenDownload?.(),
      about: () => h.onOpenAbout?.(),
      print: () => h.onOpenPrint?.(),
      fullscreen: () => h.onToggleFullscreen?.(),
    }
    actions[id]?.()
  }

  #isHidden(id) {
    if (!this.visibility[id]) return true
    if (id === 'pageMode' && !this.pageModeEnabled) return true
    if (id === 'thumbs' && !this.enableThumbPanel) return true
    if (id === 'toc' && !this.enableTocPanel) return true
    return false
  }

  /** Recomputes visibility and order from a button list and rebuilds the toolbar. */
  applyManagedButtonItems(items) {
    this.visibility = resolveButtonVisibility(items)
    this.order = resolveButtonOrder(items)
    console.info('[QV-TOOLBAR-ORDER] ' + this.order.join('>'))
    this.#rebuildToolbar()
    return this.order
  }

  #rebuildToolbar() {
    const ids = [...this.order, ...Object.keys(this.nodes).filter((id) => !this.order.includes(id))]
    for (const id of ids) {
      const node = this.nodes[id]
      node.hidden = this.#isHidden(id)
      this.toolbarMain.appendChild(node)
    }
    this.edgePrev.hidden = this.#isHidden('prev')
    this.edgeNext.hidden = this.#isHidden('next')
    this.overflowSignature = ''
    this.#syncToolbarOverflow()
  }

  #visibleIds() {
    return this.order.filter((id) => !this.#isHidden(id))
  }

  #layout() {
    const real = this.root.getBoundingClientRect()
    const vp = this.simulatedViewport
    return classifyLayout({
      width: vp ? vp.width : real.width || window.innerWidth,
      height: vp ? vp.height : real.height || window.innerHeight,
      simulated: vp,
    })
  }

  /** Hides items into the "more" menu until the toolbar fits the shell's real width. */
  #syncToolbarOverflow() {
    this.#closeOverflow()
    const square = this.theme.buttonStyle === 'square'
    const realWidth = this.root.getBoundingClientRect().width || window.innerWidth
    const available = square ? Math.max(1, realWidth) : Math.max(96, realWidth - 12)
    const layout = this.#layout()
    let density = layout.mobileLandscape
      ? 'tight-core-min'
      : layout.mobilePortrait
        ? available <= 220
          ? 'tight-core-min'
          : 'tight-core'
        : 'normal'
    const visible = this.#visibleIds()
    for (const id of visible) this.nodes[id].classList.remove('is-overflowed')
    this.overflowed = []
    const fits = () => {
      this.root.dataset.toolbarDensity = density
      this.#syncPageHolderWidth()
      return this.toolbarBody.scrollWidth <= available + 0.5
    }
    this.toolbarBody.style.transform = ''
    this.moreButton.hidden = true
    if (!fits()) {
      const candidates = overflowCandidates(visible, { mobilePortrait: layout.mobilePortrait, fixed: FIXED_TOOLBAR_IDS })
      this.moreButton.hidden = false
      for (const id of candidates) {
        this.nodes[id].classList.add('is-overflowed')
        this.overflowed.push(id)
        if (fits()) break
      }
      if (!this.overflowed.length) this.moreButton.hidden = true
      if (!fits() && !layout.mobilePortrait && !layout.mobileLandscape) {
        density = 'tight-core'
        if (!fits()) density = 'tight-core-min'
      }
      if (!fits()) {
        const scale = Math.max(0.94, Math.round((available / Math.max(1, this.toolbarBody.scrollWidth)) * 1000) / 1000)
        this.toolbarBody.style.transform = `scale(${scale})`
      }
    }
    this.root.dataset.toolbarDensity = density
    this.#renderOverflowMenu()
  }

  #renderOverflowMenu() {
    this.overflowMenu.replaceChildren()
    for (const id of this.overflowed ?? []) {
      const real = this.nodes[id]
      const entry = el('button', 'qv-engine-overflow-item', { type: 'button', role: 'menuitem' })
      const icon = id === 'currentPage' ? 'first' : (real.dataset.icon ?? BUTTONS[id]?.[0] ?? id)
      entry.appendChild(createIcon(icon))
      const label = el('span', 'qv-engine-overflow-label')
      label.textContent = id === 'currentPage' ? this.t('currentPage') : (real.dataset.buttonLabel ?? id)
      entry.appendChild(label)
      if (real.disabled) entry.disabled = true
      for (const cls of ['is-active', 'is-muted']) entry.classList.toggle(cls, real.classList.contains(cls))
      if (real.hasAttribute('aria-pressed')) entry.setAttribute('aria-pressed', real.getAttribute('aria-pressed'))
      entry.addEventListener('click', (event) => {
        event.stopPropagation()
        this.#closeOverflow()
        if (id === 'currentPage') this.pageInput.focus()
        else if (id === 'language') this.openLanguageMenu(this.moreButton)
        else if (id === 'pageMode') this.openPageModeDialog()
        else real.click()
      })
      this.overflowMenu.appendChild(entry)
    }
  }

  #toggleOverflow() {
    this.overflowOpen = !this.overflowOpen
    this.overflowMenu.hidden = !this.overflowOpen
    this.root.classList.toggle('is-overflow-open', this.overflowOpen)
  }

  #closeOverflow() {
    this.overflowOpen = false
    if (this.overflowMenu) this.overflowMenu.hidden = true
    this.root?.classList.remove('is-overflow-open')
  }

  #syncPageHolderWidth() {
    const density = this.root.dataset.toolbarDensity ?? 'normal'
    const [minimum, margin] = density === 'tight-core-min' ? [72, 16] : density === 'tight-core' ? [84, 20] : [104, 28]
    const editing = this.pageHolder.classList.contains('is-editing')
    this.pageMeasure.textContent = editing ? this.pageInput.value || this.pageLabel.textContent : this.pageLabel.textContent
    const textWidth = this.pageMeasure.getBoundingClientRect().width || this.pageMeasure.textContent.length * 8
    this.pageHolder.style.width = `${Math.round(Math.max(minimum, textWidth + margin))}px`
  }

  // ---- texts and language ----------------------------------------------------------------

  #applyTexts() {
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
      this.#setButtonText(this.nodes[id], label, tip, iconName)
    }
    this.#setButtonText(this.edgePrev, this.nodes.prev.dataset.buttonLabel, this.nodes.prev.dataset.tooltip)
    this.#setButtonText(this.edgeNext, this.nodes.next.dataset.buttonLabel, this.nodes.next.dataset.tooltip)
    this.#setButtonText(this.moreButton, this.t('more'), this.t('moreTitle'))
    this.pageInput.setAttribute('aria-label', this.t('currentPage'))
    this.nodes.home.disabled = !this.homeUrl
    this.#renderOverflowMenu()
    // The pointer still rests on a button whose action changed its text (zoom in → zoom out).
    if (this.tooltipTarget && !this.tooltip.hidden) this.#showTooltip(this.tooltipTarget)
  }

  #applyDocumentLanguage() {
    document.documentElement.setAttribute('lang', this.language)
    document.documentElement.setAttribute('dir', getUiLanguageDirection(this.language))
    this.root.dataset.language = this.language
  }

  /** Switches the reader language (the language menu and theme updates call this). */
  setLanguage(language, source = 'menu') {
    const id = normalizeUiLanguage(language)
    const changed = id !== this.language
    this.language = id
    this.#applyDocumentLanguage()
    this.#applyTexts()
    this.#applyExtraTexts()
    this.#queueLayoutRefresh()
    if (changed || source === 'theme')
      window.dispatchEvent(new CustomEvent('qv-preview-language-change', { detail: { language: id, source } }))
    return changed
  }

  getLanguage() {
    return this.language
  }

  // ---- themes ----------------------------------------------------------------------------

  #applyTheme() {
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
    this.#applyTheme()
    if (options.defaultLanguage !== undefined || relanguage) {
      const wanted = normalizeUiLanguage(options.defaultLanguage ?? this.language)
      this.setLanguage(this.enabledLanguages.includes(wanted) ? wanted : this.enabledLanguages[0], 'theme')
    }
    this.overflowSignature = ''
    this.#queueLayoutRefresh()
  }

  setScreenMargin(value) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return false
    this.theme.screenMargin = Math.min(48, Math.max(0, value))
    this.root.dataset.screenMargin = String(this.theme.screenMargin)
    this.#queueLayoutRefresh()
    return true
  }

  setHomeUrl(url) {
    this.homeUrl = typeof url === 'string' ? url.trim() : ''
    this.#applyTexts()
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
    this.#rebuildToolbar()
    return before !== [this.pageModeEnabled, this.pageModeValue].join('|')
  }

  setPanelOptions({ enableThumbPanel, enableTocPanel, thumbPanelPosition, tocPanelPosition } = {}) {
    if (enableThumbPanel !== undefined) this.enableThumbPanel = enableThumbPanel !== false
    if (enableTocPanel !== undefined) this.enableTocPanel = enableTocPanel !== false
    this.#rebuildToolbar()
    this.panels?.setPositions({ thumbPanelPosition, tocPanelPosition })
    this.panels?.syncAvailability()
    this.startPanelLayoutSync(260)
    return true
  }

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
    this.#syncPageHolderWidth()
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
    this.#applyTexts()
    this.controls?.updateState(s)
    this.panels?.syncActiveToc(s.currentActualPages)
    return true
  }

  isFullscreenActive() {
    return !!fullscreenElement() || window.__qvNativeFullscreenActive === true
  }

  #syncFullscreenButton() {
    const active = this.isFullscreenActive()
    this.nodes.fullscreen.classList.toggle('is-active', active)
    this.nodes.fullscreen.setAttribute('aria-pressed', String(active))
    this.#applyTexts()
  }

  // ---- toast and tooltip -----------------------------------------------------------------

  showShellToast(message, kind = 'success') {
    const text = String(message ?? '').trim()
    if (!text) return false
    for (const t of this.toastTimers) clearTimeout(t)
    this.toast.replaceChildren(createIcon(kind === 'error' ? 'close' : 'check'))
    const label = el('span', 'qv-engine-toast-label')
    label.textContent = text
    this.toast.appendChild(label)
    this.toast.dataset.kind = kind === 'error' ? 'error' : 'success'
    this.toast.hidden = false
    this.toast.classList.remove('is-visible')
    const raf = requestAnimationFrame(() => this.toast.classList.add('is-visible'))
    this.toastTimers = [
      setTimeout(() => {
        cancelAnimationFrame(raf)
        this.toast.classList.remove('is-visible')
      }, TOAST_VISIBLE_MS),
      setTimeout(() => {
        this.toast.hidden = true
      }, TOAST_VISIBLE_MS + TOAST_FADE_MS),
    ]
    return true
  }

  #showTooltip(target) {
    const text = target?.dataset?.tooltip
    if (!text || !hoverCapable()) return
    const tip = this.tooltip
    tip.querySelector('.qv-engine-tooltip-label').textContent = text
    tip.hidden = false
    const rootRect = this.root.getBoundingClientRect()
    const r = target.getBoundingClientRect()
    const w = tip.offsetWidth
    const h = tip.offsetHeight
    const centre = r.left + r.width / 2 - rootRect.left
    const left = Math.min(Math.max(10, centre - w / 2), Math.max(10, rootRect.width - w - 10))
    const above = r.top - rootRect.top - 12 - h >= 10
    const top = above ? r.top - rootRect.top - 12 - h : r.bottom - rootRect.top + 12
    tip.style.left = `${Math.round(left)}px`
    tip.style.top = `${Math.round(top)}px`
    tip.dataset.place = above ? 'top' : 'bottom'
    tip.style.setProperty('--qv-tooltip-arrow-left', `${Math.round(Math.min(Math.max(15, centre - left), w - 15))}px`)
    this.tooltipTarget = target
  }

  #hideTooltip() {
    this.tooltip.hidden = true
    this.tooltipTarget = null
  }

  // ---- listeners -------------------------------------------------------------------------

  #installListeners() {
    const root = this.root
    root.addEventListener('pointerover', (e) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (target && root.contains(target) && e.pointerType !== 'touch') this.#showTooltip(target)
    })
    root.addEventListener('pointerout', (e) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (target && target === this.tooltipTarget && !target.contains(e.relatedTarget)) this.#hideTooltip()
    })
    root.addEventListener('focusin', (e) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (target) this.#showTooltip(target)
    })
    root.addEventListener('focusout', () => this.#hideTooltip())
    root.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'touch' || e.pointerType === 'pen') {
        root.classList.add('is-touch-input')
        this.#hideTooltip()
        const button = e.target instanceof Element ? e.target.closest('button') : null
        if (button) {
          button.classList.add('is-touch-pressing')
          const release = () =>
            setTimeout(() => {
              button.classList.remove('is-touch-pressing')
              if (document.activeElement === button) button.blur()
            }, 90)
          window.addEventListener('pointerup', release, { once: true })
          window.addEventListener('pointercancel', release, { once: true })
        }
      }
      if (this.overflowOpen && !this.overflow.contains(e.target)) this.#closeOverflow()
    })
    this.stage.addEventListener('wheel', (e) => this.#onWheel(e), { passive: false })
    const onFullscreen = () => this.#syncFullscreenButton()
    for (const name of ['fullscreenchange', 'webkitfullscreenchange', 'mozfullscreenchange', 'MSFullscreenChange'])
      document.addEventListener(name, onFullscreen)
    window.addEventListener('qv-native-fullscreenchange', onFullscreen)
    window.addEventListener('resize', () => this.#queueLayoutRefresh())
    if (typeof ResizeObserver === 'function') {
      this.resizeObserver = new ResizeObserver(() => this.#queueLayoutRefresh())
      this.resizeObserver.observe(root)
      this.resizeObserver.observe(this.stage)
    }
  }

  #onWheel(e) {
    const s = this.state
    if (s.textSelectionEnabled || e.ctrlKey || e.metaKey || e.altKey) return
    const primary = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY
    if (Math.abs(primary) < 1) return
    const now = performance.now()
    if ((s.zoomLevel > 1.001 || now < (s.wheelZoomLockUntil || 0)) && this.handlers.onWheelZoom) {
      e.preventDefault()
      this.wheel.sum = 0
      const scale = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? this.stage.clientHeight || 800 : 1
      this.handlers.onWheelZoom(primary * scale)
      return
    }
    if (s.readingMode === 'document') return
    e.preventDefault()
    const w = this.wheel
    if (now - w.lastAt > WHEEL_PAUSE_RESET_MS) w.sum = 0
    w.lastAt = now
    if (w.sum !== 0 && Math.sign(w.sum) !== Math.sign(primary)) w.sum = primary
    else w.sum += primary
    if (Math.abs(w.sum) >= WHEEL_THRESHOLD) this.#flushWheel()
  }

  #flushWheel() {
    const w = this.wheel
    clearTimeout(w.timer)
    w.timer = 0
    if (Math.abs(w.sum) < WHEEL_THRESHOLD) {
      w.sum = 0
      return
    }
    const now = performance.now()
    if (now < w.lockUntil) {
      w.timer = setTimeout(() => this.#flushWheel(), w.lockUntil - now)
      return
    }
    const direction = w.sum > 0 ? 'forward' : 'backward'
    w.sum -= Math.sign(w.sum) * WHEEL_THRESHOLD
    if (Math.abs(w.sum) < 2) w.sum = 0
    w.lockUntil = now + WHEEL_STEP_GAP_MS
    this.handlers.onWheelStep?.(direction)
    if (Math.abs(w.sum) >= WHEEL_THRESHOLD) w.timer = setTimeout(() => this.#flushWheel(), WHEEL_STEP_GAP_MS)
  }

  // ---- layout, insets and the simulated viewport -----------------------------------------

  #queueLayoutRefresh() {
    if (this.layoutFrame) return
    const run = () => {
      cancelAnimationFrame(this.layoutFrame)
      clearTimeout(this.layoutTimer)
      this.layoutFrame = 0
      this.layoutTimer = 0
      this.#refreshLayout()
    }
    this.layoutFrame = requestAnimationFrame(run)
    this.layoutTimer = setTimeout(run, 120)
  }

  #refreshLayout() {
    const layout = this.#layout()
    this.panels?.place()
    this.controls?.syncPlacement()
    const edgeAllowed = !layout.portrait || this.showMobilePortraitEdgeNav
    this.edgePrev.hidden = !edgeAllowed || this.#isHidden('prev')
    this.edgeNext.hidden = !edgeAllowed || this.#isHidden('next')
    const rect = this.root.getBoundingClientRect()
    const signature = [
      Math.round(rect.width),
      Math.round(rect.height),
      layout.mobilePortrait,
      layout.mobileLandscape,
      this.theme.buttonStyle,
      this.theme.toolbarSize,
      this.order.join(','),
      this.#visibleIds().length,
      this.pageLabel.textContent,
      this.language,
    ].join('|')
    if (signature !== this.overflowSignature) {
      this.overflowSignature = signature
      this.#syncToolbarOverflow()
    }
    this.emitViewportInsetsChange()
  }

  getViewportInsets() {
    const m = this.theme.screenMargin
    const rootRect = this.root.getBoundingClientRect()
    const insets = { top: m, right: m, bottom: m, left: m }
    if (!this.toolbar.hidden && this.theme.uiLayout !== 'none') {
      const bar = this.toolbar.getBoundingClientRect()
      if (this.theme.uiLayout === 'bottom') insets.bottom = Math.max(insets.bottom, rootRect.bottom - bar.top + 14 + m)
      else insets.top = Math.max(insets.top, bar.bottom - rootRect.top + 14 + m)
    }
    this.controls?.widenInsets(insets, rootRect, m)
    this.panels?.widenInsets(insets, rootRect, m)
    return insets
  }

  /** A trace line for tall compact portrait layouts, where insets are easiest to get wrong. */
  #traceInsets(insets, rect) {
    if (!this.#layout().compactSidePanels || rect.height <= rect.width * 1.35) return
    const line = `[qv-inset] root=${Math.round(rect.width)}x${Math.round(rect.height)} margin=${this.theme.screenMargin} layout=${this.theme.uiLayout} insets=${[insets.top, insets.right, insets.bottom, insets.left].map(Math.round).join(',')} panels=${[...(this.openPanels ?? [])].join(',') || 'none'}`
    const now = performance.now()
    if (line === this.lastInsetTrace && now - this.lastInsetTraceAt < 240) return
    this.lastInsetTrace = line
    this.lastInsetTraceAt = now
    console.info(line)
  }

  /** Repeats the insets notification every frame while panels animate. */
  startPanelLayoutSync(duration = 320) {
    const until = performance.now() + Math.max(260, duration)
    const step = () => {
      this.insetsSignature = ''
      this.emitViewportInsetsChange()
      if (performance.now() < until) requestAnimationFrame(step)
    }
    requestAnimationFrame(step)
  }

  applyViewportInsetsToStage() {
    Object.assign(this.stage.style, { top: '0px', right: '0px', bottom: '0px', left: '0px' })
    return this.getViewportInsets()
  }

  emitViewportInsetsChange() {
    if (this.insetsFrame) return
    this.insetsFrame = requestAnimationFrame(() => {
      this.insetsFrame = 0
      const insets = this.getViewportInsets()
      const rect = this.root.getBoundingClientRect()
      const signature = [insets.top, insets.right, insets.bottom, insets.left, rect.width, rect.height, this.theme.screenMargin]
        .map((v) => Math.round(v))
        .join('|')
      if (signature === this.insetsSignature) return
      this.insetsSignature = signature
      const free = rect.height - insets.top - insets.bottom
      const centre = free > 0 ? insets.top + free / 2 : rect.height / 2
      for (const edge of [this.edgePrev, this.edgeNext]) edge.style.top = `${Math.round(centre)}px`
      if (this.tooltipTarget) this.#showTooltip(this.tooltipTarget)
      this.#traceInsets(insets, rect)
      this.handlers.onViewportInsetsChange?.(insets)
    })
  }

  setSimulatedViewport({ device, orientation, viewportWidth, viewportHeight } = {}) {
    const w = Math.round(Number(viewportWidth))
    const h = Math.round(Number(viewportHeight))
    if (!(w >= 1) || !(h >= 1)) return false
    const vp = {
      width: w,
      height: h,
      device: ['pc', 'tablet', 'phone'].includes(device) ? device : 'pc',
      orientation: orientation === 'portrait' || orientation === 'landscape' ? orientation : h > w * 1.02 ? 'portrait' : 'landscape',
    }
    this.simulatedViewport = vp
    this.root.__qvLayoutViewport = vp
    const d = this.root.dataset
    d.previewDevice = vp.device
    d.previewOrientation = vp.orientation
    d.previewPortraitDevice = String(vp.orientation === 'portrait')
    d.previewMedium = String(w <= 900)
    d.previewSmall = String(w <= 760)
    d.previewNarrow = String(w <= 560)
    d.previewLowSpace = String(w <= 640 || h <= 540)
    d.previewCompactLandscape = String(w <= 1024 && h <= 560 && w > h * 1.02)
    this.root.style.setProperty('--qv-preview-layout-width', `${w}px`)
    this.root.style.setProperty('--qv-preview-layout-height', `${h}px`)
    this.overflowSignature = ''
    this.insetsSignature = ''
    this.#queueLayoutRefresh()
    return true
  }

  isMobileStyleDevice() {
    const vp = this.simulatedViewport
    if (vp?.device === 'phone' || vp?.device === 'tablet') return true
    if (vp?.device === 'pc') return false
    if (/Android|iPhone|iPad|iPod|Mobile|Tablet/i.test(navigator.userAgent)) return true
    const layout = this.#layout()
    let coarse = false
    try {
      coarse = window.matchMedia?.('(pointer: coarse)').matches === true
    } catch {
      coarse = false
    }
    return ((navigator.maxTouchPoints ?? 0) > 0 || coarse) && layout.width <= 900 && layout.portrait
  }

  getStageElement() {
    return this.stage
  }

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
    this.#applyExtraTexts()
  }

  #applyExtraTexts() {
    this.panels?.applyTexts()
    this.controls?.applyTexts()
    this.dialogs?.rerender()
    if (this.menus && !this.menus.context.hidden) this.menus.closeContext()
  }

  /** Runs what a toolbar button does (the context menu's entries reuse this). */
  runButtonAction(id) {
    this.#onButton(id)
  }

  closeOverflowMenu() {
    this.#closeOverflow()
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
