// The reader application: the one object that owns the configuration, the
// page model and source, the shell and the renderer, and the only place that
// changes the current page. Every button, key, swipe, tap, drag and host
// call goes through goToDisplayPage or requestStepFlip.
import { applyBackgroundAppearance, refreshDynamicBackgroundLayering, installBackgroundMusic } from '../shared/config.js'
import { codedError } from '../shared/coded-error.js'
import { openExternalUrl } from '../shared/host-bridge.js'
import * as hostFeatures from './host-features.js'
import { releaseLoadingOverlay, setLoadingStatus } from '../shared/loading-screen.js'
import { hideMessage } from '../shared/message.js'
import { translateUi, formatUiText } from '../ui/host-shell.js'
import { BookModel } from './book-model.js'
import { ImagePageSource } from '../data/pdf-page-source.js'
import { PrintController } from './print/print-controller.js'
import { SlideshowBursts } from './slideshow-bursts.js'
import { AutoplayController, normalizeAutoplayInterval } from './autoplay.js'
import { SpreadRefreshQueue } from './spread-refresh.js'
import { installHostApis } from './host-apis.js'
import { ReaderText } from '../text/reader-text.js'
import { getNearbyActualPages, retainedBaseImageLimit } from './page-retention.js'
import { mixMethods } from '../shared/mix-methods.js'
import { nextFrame } from './next-frame.js'
import { releasePointerFocus } from './pointer-focus.js'
import { WiringMethods } from './app/wiring.js'
import { PageModeMethods } from './app/page-modes.js'
import { PageTurnMethods } from './app/page-turns.js'
import { SlideshowStepMethods } from './app/slideshow-steps.js'
import { DragTargetMethods } from './app/drag-targets.js'
import { SpreadDisplayMethods } from './app/spread-display.js'
import { PageEventMethods } from './app/page-events.js'
import { PageMemoryMethods } from './app/page-memory.js'
import { ZoomMethods } from './app/zoom.js'
import { PanelMethods } from './app/panels.js'
import { ToggleMethods } from './app/toggles.js'
import { KeyMethods } from './app/keys.js'
import { ViewportMethods } from './app/viewport.js'
import { StructureMethods } from './app/structure.js'

export { getNearbyActualPages, retainedBaseImageLimit }

export const PREVIEW_HOST_BUILD = 'preview-host-engine-v573-print-cancel-screen-guard'

export class PreviewBookApp {
  /**
   * options: config, language, engineStartedAt; for tests also createRenderer (options →
   * renderer), createShell (options → shell), createPageSource (config → source),
   * releaseLoading (async).
   */
  constructor(options = {}) {
    this.options = options
    this.config = options.config ?? {}
    this.language = options.language ?? 'zh-CN'
    this.engineStartedAt = options.engineStartedAt ?? 0
    this.model = null
    this.pageSource = null
    this.shell = null
    this.renderer = null
    this.currentDisplayPage = 1
    this.currentSpread = null
    this.currentPayloads = null
    this.pageAspect = 0.707
    this.zoomLevel = 1
    this.zoomToken = 0
    this.wheelZoomLockUntil = 0
    this.soundEnabled = this.config.enableSound !== false
    this.soundButtonMuted = false
    this.textSelectionEnabled = false
    this.ready = false
    this.navigationToken = 0
    this.dragTargetToken = 0
    this.rebuildToken = 0
    this.timers = new Set()
    this.listeners = []
    this.payloadCache = { signature: '', payloads: null }
    this.refreshSignature = ''
    this.frameContext = null
    this.settledRects = {}
    this.autoplay = new AutoplayController(
      {
        canGoForward: () => this._canGo('forward'),
        totalPages: () => this.model?.totalPages ?? 0,
        step: () => this.requestStepFlip('forward', { source: 'autoplay' }),
        jumpToFirst: () => this.goToDisplayPage(1, { source: 'autoplay-loop' }),
        onChange: () => this.updateUiState(),
      },
      { interval: this.config.autoplayInterval, loop: this.config.autoplayLoop },
    )
    this.refreshQueue = new SpreadRefreshQueue({
      isBlocked: () => this.isRefreshBlocked(),
      isBurst: () => this.renderer?.burstViewActive === true,
      run: () => this.refreshCurrentSpread(),
      onDeferredRetry: () => this._dropSpreadCaches(),
    })
    this.bursts = new SlideshowBursts()
  }

  get autoplayEnabled() {
    return this.autoplay.enabled
  }

  get currentPage() {
    return this.currentDisplayPage
  }

  get totalPages() {
    return this.model?.totalPages ?? 0
  }

  t(key) {
    return translateUi(this.language, key)
  }

  /** An interface text with its placeholders filled. */
  formatText(key, values) {
    return values ? formatUiText(this.language, key, values) : translateUi(this.language, key)
  }

  _later(fn, ms) {
    const id = setTimeout(() => {
      this.timers.delete(id)
      fn()
    }, ms)
    this.timers.add(id)
    return id
  }

  #listen(target, type, fn, opts) {
    target.addEventListener(type, fn, opts)
    this.listeners.push(() => target.removeEventListener(type, fn, opts))
  }

  // ---- start-up ------------------------------------------------------------------------

  async init() {
    const c = this.config
    window.__QV_PREVIEW_HOST_BUILD__ = PREVIEW_HOST_BUILD
    applyBackgroundAppearance(c)
    installBackgroundMusic(c, { onStateChange: (s) => this._onMusicState(s) })

    this.pageSource = this.options.createPageSource ? this.options.createPageSource(c) : new ImagePageSource(c)
    this.configurePageSourceQualityProfile()
    this.pageSource.subscribe((event) => this.handlePageSourceEvent(event))
    setLoadingStatus(this.t('loadingOpening'))
    let total
    try {
      total = await this.pageSource.open()
    } catch (error) {
      if (error?.code === 'pageSourceUnavailable' && !c.pdfUrl && !c.pdf_url && !c.pdfBase64) throw codedError('noPageImages')
      throw error
    }
    if (!(total >= 1)) throw codedError('noPageImages')
    this.configurePageSourceQualityProfile()
    // The base size the opening pages are made at: later viewport changes are measured against it.
    this.checkedBaseLongEdge = this.pageSource.getRenderLongEdge('base')
    this.pageSource.setActiveQuality('base')

    const rtl = c.readingMode === 'book' && c.rtl === true
    this.model = new BookModel({ totalPages: total, pageSpreadMode: this._effectiveSpreadMode(), rtl })
    c.rtl = this.model.rtl

    this.currentDisplayPage = this.normalizeNavigationPage(c.startPage)
    const spread = this.spreadOf(this.currentDisplayPage)
    const pages = [spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean)
    await this.pageSource.primePages(pages)
    let shown = pages.find((p) => this.#renderable(p))
    if (!shown) {
      const fallback = spread.rightLogicalPage ?? spread.leftLogicalPage ?? this.currentDisplayPage
      await this.pageSource.primePages([fallback])
      if (this.#renderable(fallback)) shown = fallback
    }
    if (!shown) {
      const first = pages[0] ?? this.currentDisplayPage
      const err = this.pageSource.getRecord(first).error
      const detail = err ? `: ${err.code ? formatUiText(this.language, err.code, err.details ?? { page: first }) : err.message}` : ''
      throw codedError('pageImageLoadFailed', { page: first, detail })
    }
    const rec = this.pageSource.getRecord(shown)
    if (rec.viewportWidth > 0 && rec.viewportHeight > 0) this.pageAspect = rec.viewportWidth / rec.viewportHeight
    this._installRetentionBudget()

    this.shell = this._createShell()
    refreshDynamicBackgroundLayering()
    this.renderer = this._createRenderer()
    this.text = new ReaderText(this)
    this.#listen(window, 'qv-preview-language-change', (e) => this.onLanguageChange(e?.detail?.language))
    window.__QV_PREVIEW_ENGINE_APP__ = this
    installHostApis(this)

    this.#listen(window, 'resize', () => this._onWindowResize())
    this.#listen(window, 'orientationchange', () => this._onWindowResize())
    for (const name of ['fullscreenchange', 'webkitfullscreenchange', 'mozfullscreenchange', 'MSFullscreenChange'])
      this.#listen(document, name, () => this._onFullscreenChange())
    this.#listen(window, 'qv-native-fullscreenchange', () => this._onFullscreenChange())
    hostFeatures.installHostFeatures(this)
    this._installTouchSwipe()

    const insets = this.shell.applyViewportInsetsToStage()
    this.renderer.setViewportInsets?.(insets)
    this.renderer.resize?.()
    this.currentSpread = spread
    this.currentPayloads = this.buildSpreadPayloadSnapshot(spread)
    this.renderer.setSpread(spread, this.currentPayloads)
    // Page sizes settle while the first images arrive; the opening page stays in view meanwhile.
    this.renderer.lockInitialPage?.(this.currentDisplayPage, { durationMs: 1300 })
    this.updateUiState()
    void this.scheduleVisibleSpreadRefresh()
    this._later(() => void this.scheduleVisibleSpreadRefresh(), 32)

    this.#listen(window, 'keydown', (e) => this._onKeyDown(e))
    // In the capture phase: the reader's own buttons stop their clicks from bubbling.
    this.#listen(document, 'click', (e) => releasePointerFocus(e), true)
    this.outlineTree = this.pageSource.getOutlineTree?.() ?? []
    this.shell.setTocItems?.(this.outlineTree)
    this.refreshThumbs()
    this._warmAround(spread)
    this.warmInitialPages()
    void this.refreshDragTargets()
    if (c.autoplayEnabled === true) this.setAutoplayEnabled(true, { delay: 1200 })

    hideMessage()
    const release = this.options.releaseLoading ?? ((text) => releaseLoadingOverlay(this.engineStartedAt, text))
    await this.#startupFlush()
    await release(this.t('previewReady'))
    this.ready = true
    if (c.deferNonCriticalPageLoading !== false) {
      this._later(() => this.pageSource.warmPages(getNearbyActualPages(this.currentSpread, this.totalPages, 4, 'forward')), 160)
    }
    return { totalPages: this.totalPages, currentPage: this.currentDisplayPage }
  }

  /** Old name of init. */
  start() {
    return this.init()
  }

  async #startupFlush() {
    for (let pass = 0; pass < 4 && this.refreshQueue.pending; pass += 1) {
      await this.refreshQueue.running
      await nextFrame()
    }
    await nextFrame()
  }

  #renderable(page) {
    const r = this.pageSource.getRecord(page)
    const src = r.canvas
    return r.status === 'ready' && !!src && (src.width > 1 || src.naturalWidth > 1)
  }

  get soundToggleMode() {
    return this.config.soundToggleMode === 'music-only' ? 'music-only' : 'all'
  }

  _onMusicState(state) {
    const playing = !!state?.playing
    const changed = playing !== this.backgroundMusicPlaying
    this.backgroundMusicPlaying = playing
    this.backgroundMusicPlaybackBlocked = !!state?.blocked
    // With music the sound button follows what is heard.
    if (changed) this.updateUiState?.()
  }

  // ---- navigation ------------------------------------------------------------------------

  // ---- page source events ----------------------------------------------------------------

  // ---- zoom ------------------------------------------------------------------------------

  // ---- toggles ---------------------------------------------------------------------------

  // ---- viewport changes ------------------------------------------------------------------

  // ---- language ---------------------------------------------------------------------------

  onLanguageChange(language) {
    if (typeof language !== 'string' || !language) return
    this.language = language
    if (this.config.__qvUsesLocalizedDefaultTitle) {
      this.config.title = this.t('ebookDefaultTitle')
      document.title = this.config.title
      const title = document.querySelector('.qv-loading-title')
      if (title) title.textContent = this.config.title
    }
    this.renderer?.setLocalizedText?.({
      loadingText: this.t('pageLoading'),
      loadFailedText: this.t('pageLoadFailed'),
      performanceCopyTitle: this.t('performanceCopyTitle'),
      performanceCopied: this.t('performanceCopied'),
    })
    this.text?.links.retitle()
    this._dropSpreadCaches()
    void this.scheduleVisibleSpreadRefresh()
    this.updateUiState()
  }

  // ---- links ------------------------------------------------------------------------------

  _onAnnotation(link) {
    this.openLink(link)
  }

  /** Follows a page link: internal → the navigation page showing its page; external → the host opens it. */
  openLink(link) {
    if (!link) return
    if (link.type === 'external') {
      openExternalUrl(link.url)
      return
    }
    if (link.page) void this.goToDisplayPage(this.navigationPageOfActual(link.page), { source: 'annotation' })
  }

  // ---- print ------------------------------------------------------------------------------

  /** Prints the current spread, the whole book or a page range; answers success. */
  printSelection(request) {
    this.printer ??= new PrintController(this)
    return this.printer.print(request)
  }

  // ---- host functions ---------------------------------------------------------------------

  destroy() {
    this.destroyed = true
    this.autoplay.destroy()
    this.refreshQueue.destroy()
    this.printer?.dispose()
    for (const id of this.timers) clearTimeout(id)
    this.timers.clear()
    for (const off of this.listeners.splice(0)) off()
    installBackgroundMusic({ ...this.config, backgroundMusicUrl: '' })
    this.text?.destroy()
    this.renderer?.destroy()
    this.shell?.root?.remove()
    this.pageSource?.destroy()
    this.pageSource = null
  }
}

// Each concern's methods live in app/; the state stays on this one object.
mixMethods(
  PreviewBookApp,
  WiringMethods,
  PageModeMethods,
  PageTurnMethods,
  SlideshowStepMethods,
  DragTargetMethods,
  SpreadDisplayMethods,
  PageEventMethods,
  PageMemoryMethods,
  ZoomMethods,
  PanelMethods,
  ToggleMethods,
  KeyMethods,
  ViewportMethods,
  StructureMethods,
)

/** Older name of the application object. */
export const PreviewApp = PreviewBookApp

export { normalizeAutoplayInterval }
