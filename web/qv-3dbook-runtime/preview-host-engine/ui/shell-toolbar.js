// The toolbar: what each button does, which buttons show and in what order,
// and the "more" menu that takes the ones that do not fit.
// Mixed into PreviewHostShell.
import { FIXED_TOOLBAR_IDS, resolveButtonOrder, resolveButtonVisibility } from './toolbar-order.js'
import { classifyLayout, overflowCandidates } from './shell-layout.js'
import { createIcon, el } from './shell-dom.js'

// id → [icon, label key, tooltip key]
export const BUTTONS = {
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

export class ShellToolbarMethods {
  _onButton(id) {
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

  _isHidden(id) {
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
    this._rebuildToolbar()
    return this.order
  }

  _rebuildToolbar() {
    const ids = [...this.order, ...Object.keys(this.nodes).filter((id) => !this.order.includes(id))]
    for (const id of ids) {
      const node = this.nodes[id]
      node.hidden = this._isHidden(id)
      this.toolbarMain.appendChild(node)
    }
    this.edgePrev.hidden = this._isHidden('prev')
    this.edgeNext.hidden = this._isHidden('next')
    this.overflowSignature = ''
    this._syncToolbarOverflow()
  }

  _visibleIds() {
    return this.order.filter((id) => !this._isHidden(id))
  }

  _layout() {
    const real = this.root.getBoundingClientRect()
    const vp = this.simulatedViewport
    return classifyLayout({
      width: vp ? vp.width : real.width || window.innerWidth,
      height: vp ? vp.height : real.height || window.innerHeight,
      simulated: vp,
    })
  }

  /** Hides items into the "more" menu until the toolbar fits the shell's real width. */
  _syncToolbarOverflow() {
    this._closeOverflow()
    const square = this.theme.buttonStyle === 'square'
    const realWidth = this.root.getBoundingClientRect().width || window.innerWidth
    const available = square ? Math.max(1, realWidth) : Math.max(96, realWidth - 12)
    const layout = this._layout()
    let density = layout.mobileLandscape
      ? 'tight-core-min'
      : layout.mobilePortrait
        ? available <= 220
          ? 'tight-core-min'
          : 'tight-core'
        : 'normal'
    const visible = this._visibleIds()
    for (const id of visible) this.nodes[id].classList.remove('is-overflowed')
    this.overflowed = []
    const fits = () => {
      this.root.dataset.toolbarDensity = density
      this._syncPageHolderWidth()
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
    this._renderOverflowMenu()
  }

  _renderOverflowMenu() {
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
        this._closeOverflow()
        if (id === 'currentPage') this.pageInput.focus()
        else if (id === 'language') this.openLanguageMenu(this.moreButton)
        else if (id === 'pageMode') this.openPageModeDialog()
        else real.click()
      })
      this.overflowMenu.appendChild(entry)
    }
  }

  _toggleOverflow() {
    this.overflowOpen = !this.overflowOpen
    this.overflowMenu.hidden = !this.overflowOpen
    this.root.classList.toggle('is-overflow-open', this.overflowOpen)
  }

  _closeOverflow() {
    this.overflowOpen = false
    if (this.overflowMenu) this.overflowMenu.hidden = true
    this.root?.classList.remove('is-overflow-open')
  }

  _syncPageHolderWidth() {
    const density = this.root.dataset.toolbarDensity ?? 'normal'
    const [minimum, margin] = density === 'tight-core-min' ? [72, 16] : density === 'tight-core' ? [84, 20] : [104, 28]
    const editing = this.pageHolder.classList.contains('is-editing')
    this.pageMeasure.textContent = editing ? this.pageInput.value || this.pageLabel.textContent : this.pageLabel.textContent
    const textWidth = this.pageMeasure.getBoundingClientRect().width || this.pageMeasure.textContent.length * 8
    this.pageHolder.style.width = `${Math.round(Math.max(minimum, textWidth + margin))}px`
  }
}
