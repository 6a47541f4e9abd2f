// The shell's three side panels: search, contents (toc) and thumbnails.
// One panel is open at a time; each reports through the shell's handlers.
import { createIcon, el, shieldFromBook } from './shell-dom.js'
import { classifyLayout } from './shell-layout.js'
import { mixMethods } from '../shared/mix-methods.js'
import { ThumbPanelMethods } from './panel-thumbs.js'
import { TocPanelMethods } from './panel-toc.js'

export { pickActiveTocEntry } from './panel-toc.js'

const KINDS = ['search', 'toc', 'thumbs']
const POSITIONS = ['left', 'right', 'top', 'bottom']

/** The search panel's status line for a state. */
export function searchStatusText(state, t, tf) {
  if (state.status === 'loading') return t('searchSearching')
  if (state.message) return state.message
  if (!state.query) return t('searchReady')
  if (!state.results?.length) return t('searchNoResults')
  return tf('searchResultCount', { count: state.results.length })
}

/**
 * Where a panel sits and how large it is, in root coordinates. root {width,
 * height}, bar the toolbar's {top, bottom} relative to the root (null when
 * hidden) and whether it is at the bottom, m the screen margin, layout the
 * shell's classification.
 */
export function panelGeometry({ kind, configured, root, bar, barAtBottom, m, layout }) {
  const W = root.width
  const H = root.height
  const portrait = layout.simulatedPortrait || (layout.compactSidePanels && layout.portrait)
  const mobilePortrait = portrait && W <= 560
  const search = kind === 'search'
  const position = layout.compactSidePanels || portrait ? 'bottom' : configured
  const gap = portrait ? m : 18
  const top = bar && !barAtBottom ? Math.max(gap, bar.bottom + gap) : gap
  let side = 18
  if (portrait) side = m
  else if (mobilePortrait) side = search ? Math.max(14, Math.min(20, W * 0.045)) : Math.max(22, Math.min(30, W * 0.065))
  else if (layout.mobileLandscape) side = 16
  else if (layout.compactSidePanels) side = 12
  let bottomGap = 18
  if (portrait) bottomGap = m
  else if (layout.compactSidePanels && search) bottomGap = Math.max(14, m)
  else if (layout.mobileLandscape || layout.compactSidePanels) bottomGap = 12
  const bottom = bar && barAtBottom ? Math.max(bottomGap, H - bar.top + 18) : bottomGap
  const width = Math.min(layout.mobileLandscape ? 248 : 286, W - 2 * side)
  const shortHeight = Math.min(248, Math.max(180, H - top - 48))
  const box = { position, left: 'auto', right: 'auto', top: 'auto', bottom: 'auto', width: 'auto', height: 'auto' }
  if (position === 'left' || position === 'right') Object.assign(box, { [position]: side, top, bottom, width })
  else if (position === 'top') Object.assign(box, { left: side, right: side, top, height: shortHeight })
  else if (portrait) Object.assign(box, { left: side, right: side, top, bottom })
  else if (layout.compactSidePanels) {
    const available = Math.max(180, H - top - bottom - 10)
    const height = mobilePortrait
      ? Math.min(available, Math.max(search ? 250 : 320, Math.min(search ? 430 : 560, H * (search ? 0.58 : 0.68))))
      : Math.max(260, Math.min(Math.max(260, available), H * (W <= 520 ? 0.78 : W <= 760 ? 0.72 : 0.64)))
    Object.assign(box, { left: side, right: side, bottom, height })
  } else Object.assign(box, { left: side, right: side, bottom, height: shortHeight })
  return box
}

export class SidePanels {
  constructor(shell) {
    this.shell = shell
    this.open = new Set()
    this.panels = {}
    this.thumbEntries = new Map()
    this.tocJson = ''
    this.tocEntries = []
    this.searchState = { query: '', status: 'idle', message: '', results: [] }
    this.positions = {
      thumbs: POSITIONS.includes(shell.options.thumbPanelPosition) ? shell.options.thumbPanelPosition : 'left',
      toc: POSITIONS.includes(shell.options.tocPanelPosition) ? shell.options.tocPanelPosition : 'left',
    }
    for (const kind of KINDS) this.panels[kind] = this.#buildPanel(kind)
    this.#buildSearchForm()
    this.panels.thumbs.body.addEventListener('scroll', () => this._reportVisibleThumbs(), { passive: true })
    this.place()
  }

  #buildPanel(kind) {
    const root = el('section', `qv-engine-sidepanel is-${kind}`)
    root.dataset.position = 'left'
    const header = el('div', 'qv-engine-sidepanel-header')
    const title = el('div', 'qv-engine-sidepanel-title')
    const accent = el('span', 'qv-engine-sidepanel-accent')
    accent.appendChild(createIcon(kind))
    const text = el('span', 'qv-engine-sidepanel-title-text')
    title.append(accent, text)
    const closeButton = el('button', 'qv-engine-sidepanel-close', { type: 'button' })
    closeButton.appendChild(createIcon('close'))
    closeButton.addEventListener('click', () => this.toggle(kind, false))
    header.append(title, closeButton)
    const body = el('div', 'qv-engine-sidepanel-body')
    root.append(header, body)
    shieldFromBook(root)
    this.shell.root.appendChild(root)
    return { root, header, body, closeButton, titleText: text }
  }

  #buildSearchForm() {
    const body = this.panels.search.body
    const form = el('form', 'qv-engine-search-form')
    const androidFile = this.shell.root.dataset.androidFileRuntime === 'true'
    this.searchInput = el('input', 'qv-engine-search-input', { type: androidFile ? 'text' : 'search', autocomplete: 'off' })
    this.searchSubmit = el('button', 'qv-engine-search-submit', { type: 'submit' })
    form.append(this.searchInput, this.searchSubmit)
    this.searchStatus = el('div', 'qv-engine-search-status', { role: 'status' })
    this.searchList = el('div', 'qv-engine-search-results')
    form.addEventListener('submit', (e) => {
      e.preventDefault()
      this.shell.handlers.onSearchSubmit?.(this.searchInput.value.trim())
    })
    body.append(form, this.searchStatus, this.searchList)
  }

  applyTexts() {
    const t = (k) => this.shell.t(k)
    for (const kind of KINDS) {
      this.panels[kind].titleText.textContent = t(kind)
      this.panels[kind].closeButton.setAttribute('aria-label', t('closePanel'))
    }
    this.searchInput.placeholder = t('searchPlaceholder')
    this.searchInput.setAttribute('aria-label', t('searchPlaceholder'))
    this.searchSubmit.textContent = t('searchSubmit')
    this.setSearchState(this.searchState)
    if (this.tocItems) this._renderToc(this.tocItems)
    for (const entry of this.thumbEntries.values()) this._fillThumb(entry, entry.item)
  }

  isAvailable(kind) {
    if (kind === 'thumbs') return this.shell.enableThumbPanel
    if (kind === 'toc') return this.shell.enableTocPanel
    return !!this.shell.visibility?.search
  }

  /** Opens the kind (closing the others) or closes it; answers whether it is open. */
  toggle(kind, wanted) {
    if (!KINDS.includes(kind) || (!this.isAvailable(kind) && wanted !== false)) return false
    const open = wanted ?? !this.open.has(kind)
    const h = this.shell.handlers
    const searchWasOpen = this.open.has('search')
    for (const other of KINDS) if (other !== kind && open) this.open.delete(other)
    if (open) this.open.add(kind)
    else this.open.delete(kind)
    this.#syncOpenClasses()
    h.onPanelToggle?.(kind, open)
    if (kind !== 'search' && open && searchWasOpen) h.onPanelToggle?.('search', false)
    this.shell.startPanelLayoutSync(360)
    if (kind === 'thumbs' && open) requestAnimationFrame(() => this._reportVisibleThumbs())
    if (kind === 'search' && open && this.shell.root.dataset.androidFileRuntime !== 'true')
      setTimeout(() => this.searchInput.focus({ preventScroll: true }), 60)
    return open
  }

  #syncOpenClasses() {
    for (const kind of KINDS) {
      this.panels[kind].root.classList.toggle('is-open', this.open.has(kind))
      this.shell.nodes[kind]?.classList.toggle('is-active', this.open.has(kind))
    }
  }

  /** After the availability changed: a disabled panel closes. */
  syncAvailability() {
    for (const kind of KINDS) if (this.open.has(kind) && !this.isAvailable(kind)) this.toggle(kind, false)
  }

  setPositions({ thumbPanelPosition, tocPanelPosition } = {}) {
    if (POSITIONS.includes(thumbPanelPosition)) this.positions.thumbs = thumbPanelPosition
    if (POSITIONS.includes(tocPanelPosition)) this.positions.toc = tocPanelPosition
    this.place()
  }

  /** Open side panels keep the resting book clear of them, except as compact drawers. */
  widenInsets(insets, root, m) {
    if (this.compact) return
    for (const kind of this.open) {
      const node = this.panels[kind].root
      const r = node.getBoundingClientRect()
      const position = node.dataset.position
      if (position === 'right') insets.right = Math.max(insets.right, root.right - r.left + 22 + m)
      else if (position === 'top') insets.top = Math.max(insets.top, r.bottom - root.top + 18 + m)
      else if (position === 'bottom') insets.bottom = Math.max(insets.bottom, root.bottom - r.top + 18 + m)
      else insets.left = Math.max(insets.left, r.right - root.left + 22 + m)
    }
  }

  /** Places the panels: the configured side, or a bottom drawer in portrait and compact layouts. */
  place() {
    const shell = this.shell
    const rootRect = shell.root.getBoundingClientRect()
    const vp = shell.simulatedViewport
    const size = {
      width: vp?.width ?? (rootRect.width || window.innerWidth),
      height: vp?.height ?? (rootRect.height || window.innerHeight),
    }
    const base = classifyLayout({ ...size, simulated: vp })
    const layout = { ...base, simulatedPortrait: vp?.orientation === 'portrait' }
    const toolbarShown = !shell.toolbar.hidden && shell.theme?.uiLayout !== 'none'
    const barRect = toolbarShown ? shell.toolbar.getBoundingClientRect() : null
    const bar = barRect && barRect.height > 0 ? { top: barRect.top - rootRect.top, bottom: barRect.bottom - rootRect.top } : null
    this.compact = layout.compactSidePanels
    for (const kind of KINDS) {
      const configured = kind === 'thumbs' ? this.positions.thumbs : this.positions.toc
      const box = panelGeometry({
        kind,
        configured,
        root: size,
        bar,
        barAtBottom: shell.theme?.uiLayout === 'bottom',
        m: shell.theme?.screenMargin ?? 0,
        layout,
      })
      const node = this.panels[kind].root
      if (kind === 'thumbs' && node.classList.contains('is-single-page') && (box.position === 'left' || box.position === 'right')) {
        // One thumbnail: only as tall as its content, within the room there is.
        const room = Math.max(180, size.height - box.top - box.bottom)
        Object.assign(box, { bottom: 'auto', height: Math.min(room, this.singleThumbHeight ?? 480) })
      }
      node.dataset.position = box.position
      for (const key of ['left', 'right', 'top', 'bottom', 'width', 'height']) {
        node.style.removeProperty(key)
        node.style.setProperty(key, typeof box[key] === 'number' ? `${Math.round(box[key])}px` : box[key])
      }
    }
  }

  // ---- contents ------------------------------------------------------------------------

  // ---- search --------------------------------------------------------------------------

  setSearchState(state) {
    const next = { ...this.searchState, ...(state ?? { query: '', status: 'idle', message: '', results: [] }) }
    if (!state || !('message' in state)) next.message = ''
    if (state && !Array.isArray(state.results)) next.results = this.searchState.results
    this.searchState = next
    if (document.activeElement !== this.searchInput) this.searchInput.value = next.query ?? ''
    this.searchStatus.textContent = searchStatusText(
      next,
      (k) => this.shell.t(k),
      (k, v) => this.shell.tf(k, v),
    )
    this.searchStatus.classList.toggle('is-loading', next.status === 'loading')
    this.searchList.replaceChildren()
    for (const result of next.results ?? []) {
      if (!(result?.page > 0)) continue
      const button = el('button', 'qv-engine-search-result', { type: 'button' })
      const page = el('span', 'qv-engine-search-result-page')
      page.textContent = this.shell.tf('searchResultPage', { page: result.page })
      const snippet = el('span', 'qv-engine-search-result-snippet')
      snippet.textContent = result.snippet ?? ''
      button.append(page, snippet)
      button.addEventListener('click', () => this.shell.handlers.onSearchResultSelect?.(result))
      this.searchList.appendChild(button)
    }
  }
}

// The thumbnail and contents panels' methods live in panel-*.js; the state stays on this one object.
mixMethods(SidePanels, ThumbPanelMethods, TocPanelMethods)
