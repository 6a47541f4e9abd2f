// The reader application: the one object that owns the configuration, the
// page model and source, the shell and the renderer, and the only place that
// changes the current page. Every button, key, swipe, tap, drag and host
// call goes through goToDisplayPage or requestStepFlip.
import { applyBackgroundAppearance, refreshDynamicBackgroundLayering, installBackgroundMusic, normalizePageMode } from '../shared/config.js'
import { codedError } from '../shared/coded-error.js'
import { downloadItem, openExternalUrl } from '../shared/host-bridge.js'
import * as hostFeatures from './host-features.js'
import { releaseLoadingOverlay, setLoadingStatus, hideLoadingOverlay } from '../shared/loading-screen.js'
import { hideMessage, showMessage } from '../shared/message.js'
import { PreviewHostShell, translateUi, formatUiText } from '../ui/host-shell.js'
import { BookModel } from './book-model.js'
import { ImagePageSource } from '../data/pdf-page-source.js'
import { PreviewBookRenderer } from '../render/book-renderer.js'
import { PreviewSlideshowRenderer } from '../render/slideshow/slideshow-renderer.js'
import { PreviewSlideshowWebglRenderer } from '../render/slideshow/slideshow-webgl-renderer.js'
import { PreviewDocumentRenderer } from '../render/document/document-renderer.js'
import { PrintController } from './print/print-controller.js'
import { BURST_EFFECTS, BURST_SETTLE_MS, SlideshowBursts, neighbourContext } from './slideshow-bursts.js'
import { normalizeSlideshowEffect, slideshowRendererChoice } from '../shared/slideshow-effects.js'
import { computeQualityProfile } from '../data/quality-profile.js'
import { AutoplayController, normalizeAutoplayInterval } from './autoplay.js'
import {
  BOUNDARY_TOAST_MS,
  boundaryToastKey,
  clampZoom,
  describeTransition,
  doubleTapZoom,
  keyAction,
  nextZoomStep,
  normalizeFlipSpeed,
  tapsSwapped,
  toolbarSwapped,
  wheelZoomTarget,
  zoomDuration,
} from './navigation.js'
import { SpreadRefreshQueue } from './spread-refresh.js'
import {
  SLOTS,
  fitPayloadsToFrames,
  pagePayload,
  recordSignature,
  slotPages,
  thumbPayload,
  visibleFrameContext,
} from './spread-payloads.js'
import { installTouchSwipe } from './touch-swipe.js'
import { installHostApis } from './host-apis.js'
import { ReaderText } from '../text/reader-text.js'
import { getNearbyActualPages, isSmallTouchViewport, keptPagesAround, retainedBaseImageLimit, thumbPagesInUse } from './page-retention.js'

export { getNearbyActualPages, retainedBaseImageLimit }

export const PREVIEW_HOST_BUILD = 'preview-host-engine-v573-print-cancel-screen-guard'
const FAILED_PAGE_RETRY_MS = [1500, 4000, 10000]

const nextFrame = () =>
  new Promise((resolve) => {
    let done = false
    const finish = () => {
      if (done) return
      done = true
      resolve()
    }
    requestAnimationFrame(finish)
    setTimeout(finish, 120)
  })

function isEditableTarget(target) {
  if (!(target instanceof Element)) return false
  if (target.closest('input, textarea, select, button, [contenteditable=""], [contenteditable="true"], .qv-text-selection-layer'))
    return true
  return false
}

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
    this.failedOnScreen = new Map()
    this.failedRetries = new Map()
    this.autoplay = new AutoplayController(
      {
        canGoForward: () => this.#canGo('forward'),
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
      onDeferredRetry: () => this.#dropSpreadCaches(),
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

  #later(fn, ms) {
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
    installBackgroundMusic(c, { onStateChange: (s) => this.#onMusicState(s) })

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
    this.pageSource.setActiveQuality('base')

    const rtl = c.readingMode === 'book' && c.rtl === true
    this.model = new BookModel({ totalPages: total, pageSpreadMode: this.#effectiveSpreadMode(), rtl })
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
    this.#installRetentionBudget()

    this.shell = this.#createShell()
    refreshDynamicBackgroundLayering()
    this.renderer = this.#createRenderer()
    this.text = new ReaderText(this)
    this.#listen(window, 'qv-preview-language-change', (e) => this.onLanguageChange(e?.detail?.language))
    window.__QV_PREVIEW_ENGINE_APP__ = this
    installHostApis(this)

    this.#listen(window, 'resize', () => this.#onWindowResize())
    this.#listen(window, 'orientationchange', () => this.#onWindowResize())
    for (const name of ['fullscreenchange', 'webkitfullscreenchange', 'mozfullscreenchange', 'MSFullscreenChange'])
      this.#listen(document, name, () => this.#onFullscreenChange())
    this.#listen(window, 'qv-native-fullscreenchange', () => this.#onFullscreenChange())
    hostFeatures.installHostFeatures(this)
    this.#installTouchSwipe()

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
    this.#later(() => void this.scheduleVisibleSpreadRefresh(), 32)

    this.#listen(window, 'keydown', (e) => this.#onKeyDown(e))
    this.outlineTree = this.pageSource.getOutlineTree?.() ?? []
    this.shell.setTocItems?.(this.outlineTree)
    this.refreshThumbs()
    this.#warmAround(spread)
    void this.refreshDragTargets()
    if (c.autoplayEnabled === true) this.setAutoplayEnabled(true, { delay: 1200 })

    hideMessage()
    const release = this.options.releaseLoading ?? ((text) => releaseLoadingOverlay(this.engineStartedAt, text))
    await this.#startupFlush()
    await release(this.t('previewReady'))
    this.ready = true
    if (c.deferNonCriticalPageLoading !== false) {
      this.#later(() => this.pageSource.warmPages(getNearbyActualPages(this.currentSpread, this.totalPages, 4, 'forward')), 160)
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

  #onMusicState(state) {
    this.backgroundMusicPlaying = !!state?.playing
    this.backgroundMusicPlaybackBlocked = !!state?.blocked
  }

  #createShell() {
    const c = this.config
    const container = document.getElementById('qv-preview-app') ?? document.body
    const options = {
      container,
      enableThumbPanel: c.enableThumbPanel,
      enableTocPanel: c.enableTocPanel,
      buttonItems: c.buttonItems,
      contextMenuEnabled: c.contextMenuEnabled,
      contextMenuSubmenusEnabled: c.contextMenuSubmenusEnabled,
      contextMenuItems: c.contextMenuItems,
      homeUrl: c.homeUrl,
      thumbPanelPosition: c.thumbPanelPosition,
      tocPanelPosition: c.tocPanelPosition,
      uiLayout: c.uiLayout,
      skinVariant: c.skinVariant,
      toolbarColor: c.toolbarColor,
      buttonColor: c.buttonColor,
      buttonStyle: c.buttonStyle,
      toolbarSize: c.toolbarSize,
      languagePacks: c.languagePacks ?? c.customLanguagePacks,
      enabledLanguages: c.enabledLanguages,
      defaultLanguage: this.language,
      screenMargin: c.screenMargin,
      showMobilePortraitEdgeNav: c.showMobilePortraitEdgeNav,
      enableQrCode: c.enableQrCode,
      qrCodePosition: c.qrCodePosition,
      enableTiltSlider: c.enableTiltSlider,
      tiltSliderPosition: c.tiltSliderPosition,
      renderTilt: c.renderTilt,
      pageModeEnabled: c.readingMode === 'book',
      pageModeValue: this.#resolvedPageMode(),
      enableProgressSlider: c.enableProgressSlider,
      progressSliderPosition: c.progressSliderPosition,
      handlers: this.#shellHandlers(),
    }
    const shell = this.options.createShell ? this.options.createShell(options) : new PreviewHostShell(options)
    this.language = shell.getLanguage?.() ?? this.language
    return shell
  }

  #shellHandlers() {
    const swapped = () => toolbarSwapped({ rtl: this.model?.rtl, pageSpreadMode: this.model?.pageSpreadMode })
    const jump = (page) => void this.goToDisplayPage(page, { source: 'toolbar' })
    return {
      onFirst: () => jump(swapped() ? this.#lastNavigationPage() : 1),
      onLast: () => jump(swapped() ? 1 : this.#lastNavigationPage()),
      onPrev: () => void this.requestStepFlip(swapped() ? 'forward' : 'backward', { source: 'toolbar' }),
      onNext: () => void this.requestStepFlip(swapped() ? 'backward' : 'forward', { source: 'toolbar' }),
      onZoomIn: () => this.zoomIn(),
      onZoomOut: () => this.zoomOut(),
      onWheelZoom: (delta) => this.applyWheelZoom(delta),
      onWheelStep: (direction) => void this.requestStepFlip(direction, { source: 'wheel' }),
      onToggleSound: () => this.toggleSound(),
      onToggleAutoplay: () => this.toggleAutoplay(),
      onToggleFullscreen: () => void this.toggleFullscreen(),
      onToggleTextSelection: () => this.toggleTextSelection(),
      onPageSubmit: (page) => jump(page),
      onThumbSelect: (page) => jump(page),
      onProgressSelect: (page) => jump(page),
      onTocSelect: (page) => jump(this.navigationPageOfActual(page)),
      onPanelToggle: (kind, open) => this.#onPanelToggle(kind, open),
      onViewportInsetsChange: (insets) => this.#onViewportInsetsChange(insets),
      onOpenHome: () => this.config.homeUrl && openExternalUrl(this.config.homeUrl),
      onOpenShare: () => {
        hostFeatures.refreshShareData(this)
        this.shell.openDialog('share')
      },
      onOpenDownload: () => {
        this.shell.setDownloadItems?.(this.config.downloadItems ?? [])
        this.shell.openDialog('download')
      },
      onOpenAbout: () => {
        const c = this.config
        this.shell.setAboutData?.({
          ...(c.aboutInfo ?? {}),
          title: c.title,
          author: c.author,
          description: c.description,
          pageCount: this.totalPages,
        })
        this.shell.openDialog('about')
      },
      onOpenPrint: () => {
        this.shell.setPrintState?.({ currentLabel: this.#label(this.currentDisplayPage) })
        this.shell.openDialog('print')
      },
      onPrintRequest: (request) => void this.printSelection(request),
      onDownloadItem: (item) => downloadItem(item),
      onExternalOpen: (url) => openExternalUrl(url),
      onTiltChange: (value) => hostFeatures.setRenderTilt(this, value, { fromSlider: true }),
      onPageModeChange: (mode) => void hostFeatures.changePageMode(this, mode),
      onSearchSubmit: (query) => void this.performTextSearch(query),
      onSearchResultSelect: (result) => void this.openSearchResult(result),
      onQrActivate: () => hostFeatures.refreshShareData(this),
      onThumbViewportChange: (pages) => this.pageSource?.warmPages?.(pages, { quality: 'thumb', priority: 'low' }),
      onProgressPreview: (page) => hostFeatures.progressPreview(this, page, this.#label(page)),
    }
  }

  #rendererOptions() {
    const c = this.config
    const vp = this.shell?.root?.__qvLayoutViewport ?? null
    return {
      ...c,
      container: this.shell.getStageElement(),
      pageAspect: this.pageAspect,
      flipSpeed: c.flipSpeed,
      totalPages: this.totalPages,
      loadingText: this.t('pageLoading'),
      loadFailedText: this.t('pageLoadFailed'),
      performanceCopyTitle: this.t('performanceCopyTitle'),
      performanceCopied: this.t('performanceCopied'),
      layoutViewportWidth: vp?.width ?? 0,
      layoutViewportHeight: vp?.height ?? 0,
      pageSpreadMode: this.model.pageSpreadMode,
      forceDoubleSpreadOnPortrait: this.#resolvedPageMode() === 'double',
      rtl: this.model.rtl,
      interactionHandlers: this.#rendererHandlers(),
    }
  }

  #createRenderer() {
    const options = this.#rendererOptions()
    if (this.options.createRenderer) return this.options.createRenderer(options)
    const choice = slideshowRendererChoice(this.config.readingMode, this.config.slideshowEffect, { webglStage: true })
    if (choice.kind === 'slideshow-webgl') {
      try {
        return new PreviewSlideshowWebglRenderer(options)
      } catch (error) {
        // A file page on Android may have no WebGL at all; the plain slideshow still reads the book.
        if (this.shell?.root?.dataset.androidFileRuntime !== 'true') throw error
        return new PreviewSlideshowRenderer({ ...options, slideshowEffect: 'slide' })
      }
    }
    if (choice.kind === 'document') return new PreviewDocumentRenderer({ ...options, pageSource: this.pageSource })
    if (choice.kind === 'slideshow') return new PreviewSlideshowRenderer({ ...options, slideshowEffect: choice.effect })
    return new PreviewBookRenderer(options)
  }

  #rendererHandlers() {
    const tapSwap = () =>
      tapsSwapped({ rtl: this.model?.rtl, pageSpreadMode: this.model?.pageSpreadMode, pageFlipAxis: this.config.pageFlipAxis })
    return {
      onTapLeft: () => void this.requestStepFlip(tapSwap() ? 'forward' : 'backward', { source: 'tap' }),
      onTapRight: () => void this.requestStepFlip(tapSwap() ? 'backward' : 'forward', { source: 'tap' }),
      onTapBackgroundLeft: () => void this.requestStepFlip('backward', { source: 'tap-background' }),
      onTapBackgroundRight: () => void this.requestStepFlip('forward', { source: 'tap-background' }),
      onDoubleTapPage: () => this.handlePageDoubleTap(),
      onAnnotation: (link) => this.#onAnnotation(link),
      onDragFlipCommit: (context) => this.onDragFlipCommit(context),
      requestRingDragContext: () => this.#dragContext(),
      requestTimelineDragContext: () => this.#dragContext(),
      requestTimelineCommitContext: (page) => {
        const spread = this.spreadOf(page)
        return { spread, payloads: this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }) }
      },
      onAnimationComplete: () => this.onAnimationComplete(),
      onZoomAnimationComplete: () => void this.refreshQueue.flushOwed(),
      onViewportChange: (event) => this.#onRendererViewportChange(event),
      onDocumentInitialPageAnchorCancel: () => {},
      onDocumentCurrentPageChange: (page) => this.adoptDocumentPage(page),
      onDocumentViewportChange: (event) => {
        this.pageSource?.setBackgroundSuspended(event?.isScrolling === true)
        this.text?.links.setScrolling(event?.isScrolling === true)
      },
    }
  }

  // ---- page modes and navigation pages ---------------------------------------------------

  #isMobileClass() {
    if (this.shell?.isMobileStyleDevice) return this.shell.isMobileStyleDevice()
    return /Android|iPhone|iPad|iPod|Mobile|Tablet/i.test(navigator.userAgent)
  }

  #resolvedPageMode() {
    const c = this.config
    if (c.readingMode === 'slideshow' || c.readingMode === 'document') return 'single'
    const mode = this.#isMobileClass() ? c.mobilePageMode : c.desktopPageMode
    return mode === 'single' || mode === 'double' ? mode : 'auto'
  }

  #effectiveSpreadMode() {
    return this.#resolvedPageMode() === 'single' ? 'single' : 'double'
  }

  #viewportSize() {
    const vp = this.shell?.root?.__qvLayoutViewport
    if (vp) return { width: vp.width, height: vp.height }
    const root = this.shell?.root
    if (root?.clientWidth && root?.clientHeight) return { width: root.clientWidth, height: root.clientHeight }
    return { width: window.innerWidth, height: window.innerHeight }
  }

  /** Page-by-page reading of a double book on a portrait screen. */
  isPortraitBrowsing() {
    if (!this.model || this.config.readingMode !== 'book' || this.model.pageSpreadMode !== 'double') return false
    if (this.config.pageFlipAxis === 'vertical' || this.#resolvedPageMode() !== 'auto') return false
    const { width, height } = this.#viewportSize()
    return height > 1.02 * width
  }

  normalizeNavigationPage(page) {
    return this.isPortraitBrowsing() ? this.model.clampDisplayPage(page) : this.model.normalizeDisplayPage(page)
  }

  spreadOf(page) {
    const portrait = this.isPortraitBrowsing()
    const p = this.normalizeNavigationPage(page)
    return { ...this.model.getSpread(p), focusLogicalPage: portrait ? p : null }
  }

  #lastNavigationPage() {
    return this.isPortraitBrowsing() ? this.model.totalPages : this.model.getLastDisplayPage()
  }

  #neighbour(page, direction) {
    if (this.isPortraitBrowsing()) {
      const p = this.model.clampDisplayPage(page)
      return direction === 'forward' ? Math.min(this.model.totalPages, p + 1) : Math.max(1, p - 1)
    }
    return direction === 'forward' ? this.model.getNextDisplayPage(page) : this.model.getPrevDisplayPage(page)
  }

  #canGo(direction, page = this.currentDisplayPage) {
    if (!this.model) return false
    return this.#neighbour(page, direction) !== this.normalizeNavigationPage(page)
  }

  navigationPageOfActual(page) {
    return this.isPortraitBrowsing() ? this.model.clampDisplayPage(page) : this.model.getDisplayPageFromActualPage(page)
  }

  #label(page) {
    return this.isPortraitBrowsing() ? `${this.model.clampDisplayPage(page)} / ${this.model.totalPages}` : this.model.getPageLabel(page)
  }

  currentActualPages() {
    const s = this.currentSpread
    if (!s) return []
    if (this.model.pageSpreadMode === 'single') return [s.rightLogicalPage].filter(Boolean)
    if (this.isPortraitBrowsing()) return [s.focusLogicalPage].filter(Boolean)
    return [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean).sort((a, b) => a - b)
  }

  // ---- navigation ------------------------------------------------------------------------

  /** Jumps to a display page (animated unless asked otherwise); answers success. */
  async goToDisplayPage(page, options = {}) {
    if (!this.model) return false
    const target = this.normalizeNavigationPage(page)
    if (target === this.currentDisplayPage) {
      if (this.config.readingMode === 'document')
        this.renderer?.scrollToPage?.(target, {
          behavior: options.animate === false ? 'auto' : 'smooth',
          duration: Math.max(100, 760 / normalizeFlipSpeed(this.config.flipSpeed)),
        })
      this.updateUiState()
      return true
    }
    return this.#applySpread(target, options)
  }

  async #applySpread(target, { animate = true, source = '', continuousBurst = false } = {}) {
    const timelineContext = this.#stepContext(target, continuousBurst)
    const from = this.currentDisplayPage
    const fromSpread = this.currentSpread
    const spread = this.spreadOf(target)
    const token = ++this.navigationToken
    const wheel = source === 'wheel'
    const focusShift = this.isPortraitBrowsing() && fromSpread && fromSpread.displayPage === spread.displayPage
    const transition = describeTransition({
      from,
      to: target,
      readingMode: this.config.readingMode,
      focusShift,
      effect: this.config.slideshowEffect,
      flipSpeed: this.config.flipSpeed,
    })
    const visible = [spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean)
    void this.pageSource.primePages(visible.slice(0, wheel ? 2 : 3))
    const payloads = this.buildSpreadPayloadSnapshot(spread, { ensurePages: false })
    const animated = animate !== false && !!this.renderer && !!this.currentSpread && typeof this.renderer.animateToSpread === 'function'
    this.#warmAround(spread, transition.direction, wheel ? 2 : 6, animated)
    this.#dismissOffscreenFailures(spread)
    if (!animated) {
      this.#setState(target, spread, payloads)
      this.renderer?.setSpread(spread, payloads)
      this.#syncUiAfterNavigation()
      await this.refreshDragTargets()
      void this.scheduleVisibleSpreadRefresh()
      return token === this.navigationToken
    }
    if (transition.kind === 'focus-shift') {
      this.#setState(target, spread, payloads)
      this.renderer.setSpreadFocus?.(target, { animate: true, duration: transition.duration, payloads })
      this.#syncUiAfterNavigation()
      return true
    }
    const fromPayloads = this.currentPayloads ?? this.buildSpreadPayloadSnapshot(fromSpread, { ensurePages: false })
    const forward = transition.direction === 'forward'
    this.#setState(target, spread, payloads)
    this.#syncUiAfterNavigation({ dragTargets: false })
    const turn = this.renderer.animateToSpread(fromSpread, spread, payloads, {
      direction: transition.direction,
      duration: transition.duration,
      jumpSteps: transition.steps,
      continuousBurst,
      timelineContext,
      fromPayloads,
      flipFrontPayload: forward ? fromPayloads.right : fromPayloads.left,
      flipBackPayload: forward ? payloads.left : payloads.right,
      source,
    })
    this.syncInteractionPriority()
    hostFeatures.playFlipSound(this)
    await turn
    return token === this.navigationToken || this.currentDisplayPage === target
  }

  /** Background loading waits while the book moves; focused pages get their detail at rest. */
  syncInteractionPriority() {
    if (!this.pageSource) return
    const busy = this.isRefreshBlocked() || performance.now() < (this.detailUpgradeDeadline ?? 0)
    this.pageSource.setBackgroundSuspended(busy)
    if (busy || !this.isDetailInUse() || this.config.readingMode !== 'book') return
    for (const page of this.currentActualPages()) {
      const detail = this.pageSource.getRecord(page).variants?.detail
      if (detail && detail.status !== 'ready' && detail.status !== 'loading') void this.pageSource.ensurePage(page, { quality: 'detail' })
    }
  }

  #setState(page, spread, payloads) {
    this.currentDisplayPage = page
    this.currentSpread = spread
    this.currentPayloads = payloads
    this.refreshSignature = ''
  }

  /** One step backward or forward; at an end the boundary toast and false. */
  async requestStepFlip(direction, options = {}) {
    if (!this.model) return false
    const dir = direction === 'backward' ? 'backward' : 'forward'
    if (!this.#canGo(dir)) {
      this.showBoundaryToast(dir)
      return false
    }
    const source = options.source ?? ''
    const continuousBurst = this.config.readingMode === 'slideshow' && this.bursts.noteStep(this.config.slideshowEffect, source)
    if (continuousBurst) this.renderer?.cancelPendingFocusSettleForBurst?.()
    return this.goToDisplayPage(this.#neighbour(this.currentDisplayPage, dir), { animate: options.animate, source, continuousBurst })
  }

  /** The pages around a ring or track step; other effects need none. */
  #stepContext(target, continuousBurst) {
    if (this.config.readingMode !== 'slideshow' || !BURST_EFFECTS.includes(this.config.slideshowEffect) || !this.model) return undefined
    const context = neighbourContext({
      current: this.currentDisplayPage,
      target,
      total: this.model.totalPages,
      previous: continuousBurst ? this.stepContext : null,
      entryOf: (page) => this.#contextEntry(page),
    })
    this.#warmTrackThumbs(context)
    this.stepContext = context
    return context
  }

  #isTrackEffect() {
    return this.config.slideshowEffect === 'timeline-track' || this.config.slideshowEffect === 'depth-tunnel-track'
  }

  /** A context entry: track cards get the pages' thumbnails, the ring the full pages. */
  #contextEntry(page) {
    const spread = this.spreadOf(page)
    if (!this.#isTrackEffect())
      return { displayPage: page, spread, payloads: this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }) }
    const pages = this.#slotPages(spread)
    const payloads = Object.fromEntries(SLOTS.map((k) => [k, k === 'left' || k === 'right' ? this.thumbPayloadFor(pages[k]) : null]))
    return { displayPage: page, spread, payloads }
  }

  thumbPayloadFor(page) {
    return thumbPayload(this.pageSource, page, { total: this.totalPages, spreadMode: this.model?.pageSpreadMode })
  }

  /** Thumbnails of a track's pages load in the background, in page order. */
  #warmTrackThumbs(context) {
    if (context) this.#warmThumbsOf(context.contexts.map((e) => e.displayPage))
  }

  /**
   * Thumbnails of display pages that have none yet are queued. Loading waits while the book
   * moves, so the pages a next step's track will hold are asked for at rest, ahead of use.
   */
  #warmThumbsOf(displayPages) {
    if (!this.#isTrackEffect() || !this.pageSource) return
    const pages = displayPages
      .flatMap((d) => {
        const slots = this.#slotPages(this.spreadOf(d))
        return [slots.left, slots.right]
      })
      .filter((p) => p && this.pageSource.getRecord(p).variants?.thumb?.status !== 'ready')
    if (pages.length) this.pageSource.warmPages?.([...new Set(pages)], { quality: 'thumb', priority: 'normal' })
  }

  /** A thumbnail that became ready replaces the waiting one in the kept context and in the track's cards. */
  #refreshTrackThumb(page) {
    const context = this.stepContext
    if (!context || !this.#isTrackEffect()) return
    const thumb = this.thumbPayloadFor(page)
    if (thumb?.status !== 'ready') return
    let hit = false
    for (const entry of context.contexts) {
      for (const k of ['left', 'right']) {
        if (entry.payloads?.[k]?.actualPage !== page) continue
        entry.payloads = { ...entry.payloads, [k]: thumb }
        hit = true
      }
    }
    if (hit) this.renderer.refreshTimelineTrackPagePayload?.(page, thumb)
  }

  /** The pages around the shown one for a ring or track drag. */
  #dragContext() {
    if (!this.model) return null
    const current = this.currentDisplayPage
    const context = neighbourContext({
      current,
      target: current,
      total: this.model.totalPages,
      entryOf: (page) => this.#contextEntry(page),
    })
    this.#warmTrackThumbs(context)
    return context
  }

  /** After each turn of a burst: once input stops, the renderer settles on the current page. */
  #scheduleBurstSettle() {
    this.bursts.noteAnimationEnd()
    clearTimeout(this.burstSettleTimer)
    const check = () => {
      const delay = this.bursts.settleDelay(this.config.slideshowEffect)
      if (delay < 0 || this.destroyed) return
      if (delay > 0) this.burstSettleTimer = this.#later(check, delay)
      else if (this.renderer?.isAnimating) this.burstSettleTimer = this.#later(check, 16)
      else {
        this.bursts.reset()
        if (this.renderer?.burstViewActive) void this.renderer.settleCurrentCardToFocus?.(BURST_SETTLE_MS)
      }
    }
    check()
  }

  /** The page the document strip was scrolled to becomes current without moving the strip. */
  adoptDocumentPage(page) {
    if (!this.model || this.config.readingMode !== 'document') return
    const target = this.normalizeNavigationPage(page)
    if (target === this.currentDisplayPage) return
    const spread = this.spreadOf(target)
    this.navigationToken += 1
    this.#setState(target, spread, this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }))
    this.#syncUiAfterNavigation({ dragTargets: false })
    this.pageSource.warmPages(getNearbyActualPages(spread, this.totalPages, 6), { priority: 'normal' })
  }

  showBoundaryToast(direction) {
    const text =
      this.language === 'zh-CN' ? (direction === 'backward' ? '当前已是第一页' : '当前已是最后一页') : this.t(boundaryToastKey(direction))
    showMessage(text, { kind: 'toast', autoHideMs: BOUNDARY_TOAST_MS })
  }

  #syncUiAfterNavigation({ dragTargets = true } = {}) {
    this.updateUiState()
    this.text?.links.requestRefresh()
    this.refreshThumbs()
    if (dragTargets) void this.refreshDragTargets()
  }

  updateUiState() {
    if (this.destroyed || !this.shell || !this.model) return
    this.shell.updateState({
      label: this.#label(this.currentDisplayPage),
      displayPage: this.currentDisplayPage,
      totalPages: this.model.totalPages,
      currentActualPages: this.currentActualPages(),
      canPrev: this.#canGo('backward'),
      canNext: this.#canGo('forward'),
      toolbarRtl: toolbarSwapped({ rtl: this.model.rtl, pageSpreadMode: this.model.pageSpreadMode }),
      soundEnabled: this.soundEnabled && !this.soundButtonMuted,
      autoplayEnabled: this.autoplay.enabled,
      textSelectionEnabled: this.textSelectionEnabled,
      zoomLevel: this.zoomLevel,
      wheelZoomLockUntil: this.wheelZoomLockUntil,
      readingMode: this.config.readingMode,
    })
  }

  onAnimationComplete() {
    this.syncInteractionPriority()
    this.text?.links.requestRefresh()
    if (this.bursts.active) this.#scheduleBurstSettle()
    if (this.refreshQueue.deferred || this.refreshQueue.burstDeferred) {
      void this.refreshQueue.flushOwed()
    } else if (this.#visiblePayloadWaiting()) {
      this.#dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    } else {
      void nextFrame().then(() => {
        if (this.destroyed) return
        this.updateUiState()
        void this.refreshDragTargets()
      })
    }
    // Textures were fitted to the resting rectangles; refit once the book has settled.
    clearTimeout(this.refitTimer)
    this.refitTimer = this.#later(() => {
      if (this.isTurnActive()) return
      this.#dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    }, 260)
  }

  #visiblePayloadWaiting() {
    const p = this.currentPayloads ?? {}
    return ['left', 'right'].some(
      (k) => p[k] && p[k].status !== 'ready' && p[k].status !== 'error' && this.pageSource.getRecord(p[k].actualPage).status === 'ready',
    )
  }

  onDragFlipCommit(context = {}) {
    const page = this.normalizeNavigationPage(context.displayPage)
    const spread = context.spread ?? this.spreadOf(page)
    const payloads = context.payloads ?? this.buildSpreadPayloadSnapshot(spread, { ensurePages: false })
    this.navigationToken += 1
    this.#setState(page, spread, payloads)
    if (context.navigationKind === 'focus-shift') {
      this.renderer.setSpreadFocus?.(page, {
        animate: true,
        duration: Math.max(100, Math.round(320 / normalizeFlipSpeed(this.config.flipSpeed))),
        transitionEase: 'back-out',
        payloads,
      })
    } else {
      this.renderer.setDragTargets?.(this.#dragTargetsFromSnapshots())
      this.#warmAround(spread, context.direction, 6, true)
      hostFeatures.playFlipSound(this)
    }
    this.updateUiState()
    return true
  }

  #dragTarget(direction, { prime = false } = {}) {
    if (this.config.readingMode === 'document' || !this.#canGo(direction)) return null
    const displayPage = this.#neighbour(this.currentDisplayPage, direction)
    const spread = this.spreadOf(displayPage)
    const same = spread.displayPage === this.currentSpread?.displayPage
    if (prime && !same) void this.pageSource.primePages([spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean))
    return {
      direction,
      displayPage,
      spread,
      payloads: same ? this.currentPayloads : this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }),
      navigationKind: same ? 'focus-shift' : 'spread-flip',
      focusLogicalPage: spread.focusLogicalPage,
    }
  }

  #dragTargetsFromSnapshots() {
    return { prev: this.#dragTarget('backward'), next: this.#dragTarget('forward') }
  }

  /** Hands the renderer the targets of a drag backward and forward. */
  async refreshDragTargets() {
    if (this.destroyed || !this.renderer?.setDragTargets || !this.model || !this.pageSource) return
    const token = ++this.dragTargetToken
    const page = this.currentDisplayPage
    const wanted = ['backward', 'forward'].filter((d) => this.#canGo(d)).map((d) => this.spreadOf(this.#neighbour(page, d)))
    const primes = wanted.flatMap((s) => [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean)).slice(0, 4)
    if (primes.length) await this.pageSource.primePages(primes)
    if (this.destroyed || token !== this.dragTargetToken || page !== this.currentDisplayPage) return
    this.renderer.setDragTargets(this.#dragTargetsFromSnapshots())
    // A step either way builds its track from the four pages on each side.
    const around = []
    for (let d = Math.max(1, page - 4); d <= Math.min(this.model.totalPages, page + 4); d += 1) around.push(d)
    this.#warmThumbsOf(around)
  }

  // ---- payloads and refresh --------------------------------------------------------------

  isTurnActive() {
    const r = this.renderer
    if (!r) return false
    return !!(r.isAnimating || r.flipState || (r.activeAutoFlips && r.activeAutoFlips.length) || r.pointerState?.pageFlipActive)
  }

  isRefreshBlocked() {
    const r = this.renderer
    if (!r) return true
    return (
      this.isTurnActive() ||
      !!r.pointerState?.down ||
      !!r.pointerState?.dragging ||
      r.zoomAnimationFrame > 0 ||
      !!r.viewportTransformTransition ||
      !!r.pendingTouchPinchViewportState ||
      !!r.pendingPanDragTransform ||
      !!r.touchPanCssPreviewState ||
      r.isTouchPinchActive?.() === true
    )
  }

  #dropSpreadCaches() {
    this.payloadCache = { signature: '', payloads: null }
    this.refreshSignature = ''
    this.frameContext = null
  }

  createVisibleFrameContext() {
    const ctx = visibleFrameContext(this.renderer, this.zoomLevel)
    if (!ctx.frames.length && this.frameContext) return this.frameContext
    if (ctx.frames.length) this.frameContext = ctx
    return ctx
  }

  #annotationsOf(record) {
    return (record.annotations ?? []).map((a) => ({
      ...a,
      title:
        a.type === 'external'
          ? a.title || a.url || this.t('openLink')
          : a.title
            ? a.title
            : a.page
              ? formatUiText(this.language, 'jumpToPage', { page: a.page })
              : this.t('jumpPage'),
    }))
  }

  /** Page quality for a zoom level: detail when zoomed in at rest (document mode always). */
  qualityForZoom(zoom = this.zoomLevel) {
    if (this.config.readingMode === 'document') return 'detail'
    if (this.isTurnActive() || this.renderer?.isTouchPinchActive?.() === true) return 'base'
    const smallTouch = isSmallTouchViewport(1600, this.shell?.root?.__qvLayoutViewport)
    return zoom > (smallTouch ? 1.28 : 1.22) ? 'detail' : 'base'
  }

  /** Whether visible pages take their detail images now. */
  isDetailInUse() {
    if (this.config.readingMode === 'document') return true
    return this.qualityForZoom() === 'detail' && !this.isRefreshBlocked() && performance.now() >= (this.detailUpgradeDeadline ?? 0)
  }

  payloadFor(page, { preferDetail = false } = {}) {
    return pagePayload(this.pageSource, page, {
      preferDetail,
      total: this.totalPages,
      spreadMode: this.model?.pageSpreadMode,
      annotate: (record) => this.#annotationsOf(record),
    })
  }

  #slotPages(spread) {
    return slotPages(spread, this.totalPages)
  }

  buildSpreadPayloadSnapshot(spread, { ensurePages = true } = {}) {
    const pages = this.#slotPages(spread)
    if (ensurePages) void this.pageSource.primePages(Object.values(pages).filter(Boolean))
    return Object.fromEntries(SLOTS.map((k) => [k, this.payloadFor(pages[k])]))
  }

  #recordSignature(page) {
    return recordSignature(this.pageSource, page)
  }

  buildSpreadPayloads(spread, ctx = null) {
    const context = ctx ?? (spread === this.currentSpread ? this.createVisibleFrameContext() : null)
    const pages = this.#slotPages(spread)
    const signature = [
      spread.leftLogicalPage,
      spread.rightLogicalPage,
      context?.signature ?? '0',
      this.pageSource.getActiveQuality(),
      this.isDetailInUse(),
      ...SLOTS.map((k) => this.#recordSignature(pages[k])),
    ].join('#')
    if (signature === this.payloadCache.signature && this.payloadCache.payloads) return this.payloadCache.payloads
    const detail = spread === this.currentSpread && this.isDetailInUse()
    const active = new Set(this.currentActualPages())
    const payloads = Object.fromEntries(SLOTS.map((k) => [k, this.payloadFor(pages[k], { preferDetail: detail && active.has(pages[k]) })]))
    // The document strip shows the page source's own images at their size; nothing to fit.
    const fitted = context && this.config.readingMode !== 'document' ? this.applyVisibleFrameResampling(payloads, context) : payloads
    this.payloadCache = { signature, payloads: fitted }
    return fitted
  }

  /** Fits each page texture to its size on screen (resampled canvases of exactly that size). */
  applyVisibleFrameResampling(payloads, ctx) {
    if (!ctx?.frames?.length && !Object.keys(this.settledRects).length) return payloads
    const turning = this.isTurnActive()
    const fitted = fitPayloadsToFrames(payloads, ctx, {
      turning,
      settledRects: this.settledRects,
      pageAspect: this.pageAspect,
      maxTextureSize: this.renderer?.renderer?.capabilities?.maxTextureSize ?? 16384,
      pageSource: this.pageSource,
    })
    if (!turning && Object.keys(fitted.recorded).length) this.settledRects = { ...this.settledRects, ...fitted.recorded }
    return fitted.payloads
  }

  /** Asks for a refresh of the visible spread (coalesced; held while the renderer is busy). */
  scheduleVisibleSpreadRefresh() {
    return this.refreshQueue.request()
  }

  scheduleVisibleSpreadRefreshAfter(delay) {
    this.#later(() => void this.scheduleVisibleSpreadRefresh(), Math.max(0, delay))
  }

  async refreshCurrentSpread({ rendererOptions = {} } = {}) {
    if (this.destroyed || !this.renderer || !this.currentSpread) return
    const spread = this.currentSpread
    const page = this.currentDisplayPage
    const ctx = this.createVisibleFrameContext()
    const signature = [
      page,
      spread.leftLogicalPage,
      spread.rightLogicalPage,
      spread.focusLogicalPage,
      this.pageSource.getActiveQuality(),
      this.isDetailInUse(),
      ctx.signature,
      ...SLOTS.map((k) => this.#recordSignature(this.#slotPages(spread)[k])),
    ].join('|')
    if (signature === this.refreshSignature && this.currentPayloads) return
    const payloads = this.buildSpreadPayloads(spread, ctx)
    if (page !== this.currentDisplayPage || spread !== this.currentSpread) return
    this.refreshSignature = signature
    this.currentPayloads = payloads
    this.renderer.setSpread(spread, payloads, { suppressViewportTransition: true, preserveViewportTransition: true, ...rendererOptions })
    this.updateUiState()
    this.text?.links.requestRefresh()
    this.syncInteractionPriority()
    await this.refreshDragTargets()
  }

  // ---- page source events ----------------------------------------------------------------

  #onScreenPages() {
    const s = this.currentSpread
    return s ? [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean) : []
  }

  handlePageSourceEvent(event) {
    if (this.destroyed || !this.renderer || !event?.pageNumber) return
    const page = event.pageNumber
    if (event.type === 'page-ready' && this.shell?.isThumbPanelOpen?.()) this.#queueThumbRefresh()
    if (event.type === 'page-state' && event.status === 'error') return this.#onPageError(page, event.error)
    if (event.type !== 'page-ready' || event.thumbnailOnly) return
    this.failedRetries.delete(page)
    if (this.failedOnScreen.delete(page) && !this.failedOnScreen.size) hideMessage()
    if (event.quality === 'thumb') this.#refreshTrackThumb(page)
    const onSpread = SLOTS.some((k) => this.#slotPages(this.currentSpread ?? {})[k] === page)
    if (!onSpread) return
    this.text?.links.requestRefresh()
    this.#dropSpreadCaches()
    if (this.isRefreshBlocked()) {
      void this.scheduleVisibleSpreadRefresh()
      return
    }
    const payload = this.payloadFor(page)
    const slot = SLOTS.find((k) => this.#slotPages(this.currentSpread)[k] === page) ?? 'left'
    if (this.currentPayloads) this.currentPayloads = { ...this.currentPayloads, [slot]: payload }
    const changed = this.renderer.refreshActualPagePayload?.(page, payload)
    if (!changed || this.#onScreenPages().includes(page)) void this.scheduleVisibleSpreadRefresh()
  }

  #onPageError(page, error) {
    const payload = this.payloadFor(page)
    this.renderer.refreshActualPagePayload?.(page, payload)
    const code = error?.code
    const message = code ? formatUiText(this.language, code, error.details ?? { page }) : this.t('pageRenderFailed')
    const text = formatUiText(this.language, 'pageRenderFailedDetail', { page, message })
    if (this.#onScreenPages().includes(page)) {
      this.#dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
      // Only a page the reader is looking at reports its failure; it stays until the
      // page recovers or leaves the screen.
      // A page that comes into view gets its retries afresh.
      if (!this.failedOnScreen.has(page)) this.failedRetries.delete(page)
      this.failedOnScreen.set(page, text)
      showMessage(text, { kind: 'toast', tone: 'error' })
      if (!this.ready) {
        setLoadingStatus(this.t('pageRenderFailed'))
        hideLoadingOverlay()
      }
    } else {
      console.warn(`[qv-preview-engine] ${text}`)
    }
    this.#scheduleFailedRetry(page)
  }

  #scheduleFailedRetry(page) {
    const attempt = this.failedRetries.get(page) ?? 0
    if (attempt >= FAILED_PAGE_RETRY_MS.length) return
    this.failedRetries.set(page, attempt + 1)
    this.#later(() => {
      const near = getNearbyActualPages(this.currentSpread, this.totalPages, 6)
      if (near.includes(page) && this.pageSource.getRecord(page).status === 'error') void this.pageSource.primePages([page])
    }, FAILED_PAGE_RETRY_MS[attempt])
  }

  #dismissOffscreenFailures(spread) {
    const shown = [spread.leftLogicalPage, spread.rightLogicalPage]
    let removed = false
    for (const page of [...this.failedOnScreen.keys()]) {
      if (!shown.includes(page)) {
        this.failedOnScreen.delete(page)
        this.failedRetries.delete(page)
        removed = true
      }
    }
    if (removed && !this.failedOnScreen.size) hideMessage()
  }

  // ---- warming and memory ----------------------------------------------------------------

  #warmAround(spread, direction = null, count = 6, background = false) {
    const nearby = getNearbyActualPages(spread, this.totalPages, count, direction)
    if (background) this.pageSource.warmPages(nearby, { priority: 'high' })
    else {
      void this.pageSource.primePages(nearby.slice(0, 4))
      this.pageSource.warmPages(nearby.slice(4), { priority: 'high' })
    }
    this.#scheduleCacheTrim()
  }

  #keptPages() {
    if (!this.currentSpread || !this.model) return []
    return keptPagesAround(this.currentSpread, this.totalPages, isSmallTouchViewport(1800, this.shell?.root?.__qvLayoutViewport))
  }

  /** The page source keeps the memory budget as pages arrive, not only when a trim runs. */
  #installRetentionBudget() {
    this.pageSource.setThumbnailBudget?.({
      inUse: () => thumbPagesInUse(this.#keptPages(), this.stepContext, this.renderer?.thumbnailPagesInUse?.()),
    })
    if (this.config.readingMode !== 'book' || typeof this.pageSource.setRetentionBudget !== 'function') return
    this.pageSource.setRetentionBudget({
      limits: () => {
        const mobile = isSmallTouchViewport(1800, this.shell?.root?.__qvLayoutViewport)
        return { base: retainedBaseImageLimit(this.pageSource.getRenderLongEdge('base'), mobile), detail: mobile ? 8 : 12 }
      },
      keptPages: () => this.#keptPages(),
    })
  }

  #scheduleCacheTrim(delay = 720) {
    clearTimeout(this.trimTimer)
    this.trimTimer = this.#later(() => this.trimPageCache(), Math.max(240, delay))
  }

  /** Releases page variants away from the current spread within the memory budget. */
  trimPageCache() {
    if (!this.renderer || this.config.readingMode !== 'book' || !this.currentSpread || this.printing) return 0
    if (this.isTurnActive()) {
      this.#scheduleCacheTrim(480)
      return 0
    }
    const mobile = isSmallTouchViewport(1800, this.shell?.root?.__qvLayoutViewport)
    const limit = retainedBaseImageLimit(this.pageSource.getRenderLongEdge('base'), mobile)
    return this.pageSource.trimLoadedVariants(this.#keptPages(), {
      qualities: ['base', 'detail'],
      pruneQueued: true,
      retainedReadyImageLimits: { base: limit },
    })
  }

  /** Target long edges of the page variants for this viewport. */
  configurePageSourceQualityProfile() {
    const c = this.config
    const vp = this.shell?.root?.__qvLayoutViewport ?? null
    const size = this.#viewportSize()
    const profile = computeQualityProfile({
      readingMode: c.readingMode,
      renderMode: this.pageSource.renderMode,
      smallTouch: isSmallTouchViewport(1600, vp),
      viewportWidth: size.width,
      viewportHeight: size.height,
      devicePixelRatio: window.devicePixelRatio,
      desktopTextureScale: c.desktopBookTextureScale,
      mobileTextureScale: c.mobileBookTextureScale,
    })
    if (this.pageSource.renderMode === 'pdf') {
      if (!c.pageSharpenExplicit) c.pageSharpen = 0
      if (!c.zoomedPageSharpenExplicit) c.zoomedPageSharpen = 0
    }
    this.pageSource.renderProfiles.base = profile.base
    this.pageSource.renderProfiles.detail = profile.detail
    return profile
  }

  // ---- zoom ------------------------------------------------------------------------------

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
    this.#later(() => {
      if (token !== this.zoomToken) return
      this.syncInteractionPriority()
      this.#dropSpreadCaches()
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

  // ---- panels ----------------------------------------------------------------------------

  #onPanelToggle(kind, open) {
    if (kind === 'search' && open && this.textSelectionEnabled) this.toggleTextSelection()
    if (kind === 'search' && !open) {
      this.text?.clearSearchHighlight()
      this.shell.setSearchState?.(null)
    }
    if (kind === 'thumbs' && open) this.refreshThumbs({ forceRender: true })
  }

  /** One thumbnail refresh per frame however many pages became ready. */
  #queueThumbRefresh() {
    if (this.thumbRefreshQueued) return
    this.thumbRefreshQueued = true
    requestAnimationFrame(() => {
      this.thumbRefreshQueued = false
      this.refreshThumbs()
    })
  }

  /** Hands the thumbnail panel its items when it is open; otherwise marks them pending. */
  refreshThumbs({ forceRender = false } = {}) {
    if (!this.shell || !this.model) return
    if (!this.shell.isThumbPanelOpen?.()) {
      this.thumbsPending = true
      return
    }
    const active = new Set(this.currentActualPages())
    const items = []
    for (let page = 1; page <= this.totalPages; page += 1) {
      const r = this.pageSource.getRecord(page)
      const aspect =
        r.metadataViewportWidth > 0 && r.metadataViewportHeight > 0 ? r.metadataViewportWidth / r.metadataViewportHeight : this.pageAspect
      items.push({
        actualPage: page,
        displayPage: this.navigationPageOfActual(page),
        label: String(page),
        thumbUrl: r.thumbUrl ?? '',
        thumbState: r.thumbUrl ? 'ready' : r.status,
        aspectRatio: aspect,
        active: active.has(page),
      })
    }
    const signature = JSON.stringify([
      this.currentDisplayPage,
      this.totalPages,
      items.map((i) => [i.thumbUrl, i.thumbState, i.active, i.displayPage]),
    ])
    if (!forceRender && signature === this.thumbsSignature) return
    this.thumbsSignature = signature
    this.thumbsPending = false
    this.shell.setThumbItems?.(items, this.currentDisplayPage)
  }

  // ---- toggles ---------------------------------------------------------------------------

  toggleSound() {
    const music = !!this.config.backgroundMusicUrl
    if (music && !this.soundButtonMuted && !this.backgroundMusicPlaying) {
      installBackgroundMusic(this.config, { onStateChange: (s) => this.#onMusicState(s) })
    } else {
      this.soundButtonMuted = !this.soundButtonMuted
      installBackgroundMusic(this.config, { onStateChange: (s) => this.#onMusicState(s), disabled: this.soundButtonMuted })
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

  // ---- keys and touch --------------------------------------------------------------------

  #onKeyDown(e) {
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
    if (action === 'escape') return this.#onEscape(e)
    e.preventDefault()
    const run = {
      backward: () => this.requestStepFlip('backward', { source: 'keyboard' }),
      forward: () => this.requestStepFlip('forward', { source: 'keyboard' }),
      first: () => this.goToDisplayPage(1, { source: 'keyboard' }),
      last: () => this.goToDisplayPage(this.#lastNavigationPage(), { source: 'keyboard' }),
      zoomIn: () => this.zoomIn(),
      zoomOut: () => this.zoomOut(),
      zoomReset: () => this.applyZoom(1),
      autoplay: () => this.toggleAutoplay(),
      sound: () => this.toggleSound(),
      fullscreen: () => this.toggleFullscreen(),
    }[action]
    void run?.()
  }

  #onEscape(e) {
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

  #installTouchSwipe() {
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

  // ---- viewport changes ------------------------------------------------------------------

  #onViewportInsetsChange(insets) {
    if (!this.renderer) return
    this.renderer.resize?.()
    this.renderer.setViewportInsets?.(insets)
    this.#later(() => {
      this.#dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    }, 120)
  }

  #onRendererViewportChange(event = {}) {
    // The link layer hides while the view moves and comes back once it has settled.
    this.text?.links.requestRefresh()
    // While a pinch, pan or zoom moves the book the queue holds the refresh until it ends.
    if (/start$/.test(String(event.reason ?? ''))) return
    this.#dropSpreadCaches()
    void this.scheduleVisibleSpreadRefresh()
  }

  #onWindowResize() {
    clearTimeout(this.resizeTimer)
    this.resizeTimer = this.#later(() => this.scheduleViewportMetricsRefresh('resize', { delay: 180, maxPages: 6 }), 120)
  }

  #onFullscreenChange() {
    refreshDynamicBackgroundLayering()
    this.scheduleViewportMetricsRefresh('fullscreen', { delay: 200 })
  }

  /** Absorbs a size change: rebuild when the page mode changed, else re-fit and refresh. */
  scheduleViewportMetricsRefresh(reason = 'resize', options = {}) {
    if (!this.renderer || !this.model) return
    // Requests merge into one per frame; the state before the first one is what changed.
    const pending = this.viewportRequest
    this.viewportRequest = {
      reason,
      options: { ...(pending?.options ?? {}), ...options },
      wasPortrait: pending ? pending.wasPortrait : this.currentSpread?.focusLogicalPage != null,
      modeSignature: pending ? pending.modeSignature : this.model.pageSpreadMode,
    }
    if (pending) return
    const run = () => {
      cancelAnimationFrame(this.viewportFrame)
      clearTimeout(this.viewportTimer)
      const request = this.viewportRequest
      this.viewportRequest = null
      if (request) this.#applyViewportMetrics(request)
      this.text?.links.requestRefresh()
    }
    this.viewportFrame = requestAnimationFrame(run)
    this.viewportTimer = this.#later(run, 120)
  }

  #applyViewportMetrics({ reason, options, wasPortrait, modeSignature }) {
    if (!this.renderer || !this.model) return
    const delay = Number.isFinite(options.delay) ? options.delay : null
    if (reason === 'fullscreen') {
      const now = performance.now()
      if (now - (this.lastFullscreenRefreshAt ?? -Infinity) < 140) {
        this.#later(() => this.scheduleViewportMetricsRefresh('fullscreen-retry', options), Math.max(150, delay ?? 180))
        return
      }
      this.lastFullscreenRefreshAt = now
    }
    if (modeSignature !== this.#effectiveSpreadMode()) {
      if (reason === 'resize') this.#later(() => void this.rebuildRuntimeStructure(), Math.max(340, delay ?? 360))
      else {
        void this.rebuildRuntimeStructure()
        return
      }
    }
    const insets = this.shell.applyViewportInsetsToStage()
    const stage = this.shell.getStageElement()
    if (stage && (stage.clientWidth <= 32 || stage.clientHeight <= 32) && (stage.clientWidth || stage.clientHeight)) {
      // Too small to draw (a hidden or collapsing frame): try again shortly.
      this.#later(() => this.scheduleViewportMetricsRefresh(reason, options), Math.max(120, delay ?? 180))
      return
    }
    const resized = this.renderer.resize?.()
    const insetsChanged = this.renderer.setViewportInsets?.(insets)
    const portrait = this.isPortraitBrowsing()
    this.configurePageSourceQualityProfile()
    if (resized || insetsChanged || portrait !== wasPortrait || options.forceSpreadReset) {
      this.#dropSpreadCaches()
      this.settledRects = {}
    }
    if (portrait !== wasPortrait || options.forceSpreadReset) {
      // The page in view stays in view: page 3 read upright shows spread 2-3 lying down.
      const page = this.normalizeNavigationPage(this.currentDisplayPage)
      const spread = this.spreadOf(page)
      this.#setState(page, spread, this.buildSpreadPayloadSnapshot(spread))
      this.renderer.setSpread(spread, this.currentPayloads, { suppressViewportTransition: true, preserveViewportTransition: true })
      this.updateUiState()
      void this.refreshDragTargets()
    }
    const settle = Math.max(180, delay ?? 220)
    this.detailUpgradeDeadline = performance.now() + settle + 120
    this.#later(() => void this.scheduleVisibleSpreadRefresh(), settle + 96)
    this.#later(() => {
      // Rebuild from fresh payloads and draw at once: a resized canvas may hold a stale frame.
      if (this.isRefreshBlocked() || !(this.renderer?.renderer?.domElement?.width > 0)) return
      this.#dropSpreadCaches()
      const payloads = this.buildSpreadPayloads(this.currentSpread)
      this.currentPayloads = payloads
      this.renderer.setSpread(this.currentSpread, payloads, { suppressViewportTransition: true, preserveViewportTransition: true })
      this.renderer.renderFrame?.()
    }, settle + 140)
  }

  /** The studio's device preview: lay out for that device and re-decide the page mode. */
  applySimulatedViewport(viewport = {}) {
    if (!this.shell?.setSimulatedViewport?.(viewport)) return false
    const vp = this.shell.root.__qvLayoutViewport
    this.renderer?.setLayoutViewport?.(vp.width, vp.height)
    this.shell.setPageModeOptions?.({ enabled: this.config.readingMode === 'book', value: this.#resolvedPageMode() })
    this.scheduleViewportMetricsRefresh('simulated-viewport', { delay: 60 })
    return true
  }

  // ---- structure -------------------------------------------------------------------------

  /** Rebuilds model and renderer for the current configuration, keeping the page in view. */
  async rebuildRuntimeStructure() {
    if (!this.model) return false
    const token = ++this.rebuildToken
    const old = {
      model: this.model,
      renderer: this.renderer,
      page: this.currentDisplayPage,
      spread: this.currentSpread,
      payloads: this.currentPayloads,
    }
    const shownPage = this.currentActualPages()[0] ?? this.currentDisplayPage
    const c = this.config
    const rtl = c.readingMode === 'book' && c.rtl === true
    this.model = new BookModel({ totalPages: old.model.totalPages, pageSpreadMode: this.#effectiveSpreadMode(), rtl })
    c.rtl = this.model.rtl
    let renderer = null
    try {
      const oldCanvas = old.renderer?.renderer?.domElement
      if (oldCanvas) oldCanvas.style.pointerEvents = 'none'
      renderer = this.#createRenderer()
      this.renderer = renderer
      const page = this.navigationPageOfActual(shownPage)
      const spread = this.spreadOf(page)
      this.#dropSpreadCaches()
      this.settledRects = {}
      const payloads = this.buildSpreadPayloadSnapshot(spread)
      renderer.setViewportInsets?.(this.shell.applyViewportInsetsToStage())
      renderer.resize?.()
      renderer.setSpread(spread, payloads)
      if (token !== this.rebuildToken) throw new Error('superseded')
      this.#setState(page, spread, payloads)
      old.renderer?.destroy()
      this.shell.setPageModeOptions?.({ enabled: c.readingMode === 'book', value: this.#resolvedPageMode() })
      this.updateUiState()
      await this.refreshDragTargets()
      void this.scheduleVisibleSpreadRefresh()
      return true
    } catch (error) {
      if (renderer && renderer !== old.renderer) renderer.destroy?.()
      if (token === this.rebuildToken) {
        Object.assign(this, {
          model: old.model,
          renderer: old.renderer,
          currentDisplayPage: old.page,
          currentSpread: old.spread,
          currentPayloads: old.payloads,
        })
        const oldCanvas = old.renderer?.renderer?.domElement
        if (oldCanvas) oldCanvas.style.pointerEvents = ''
      }
      if (error?.message !== 'superseded') throw error
      return false
    }
  }

  /** Live change of reading mode, effect, page modes or direction. */
  async applyRuntimeStructure(changes = {}) {
    const c = this.config
    const next = { ...c }
    if (changes.readingMode !== undefined)
      next.readingMode = ['slideshow', 'document'].includes(changes.readingMode) ? changes.readingMode : 'book'
    if (changes.slideshowEffect !== undefined) next.slideshowEffect = normalizeSlideshowEffect(changes.slideshowEffect, { live: true })
    for (const key of ['desktopPageMode', 'mobilePageMode'])
      if (changes[key] !== undefined) next[key] = normalizePageMode(changes[key], 'auto')
    if (changes.singlePage !== undefined) next.singlePage = changes.singlePage === true
    if (changes.singlePageHideLeftPageAfterFlip !== undefined)
      next.singlePageHideLeftPageAfterFlip = changes.singlePageHideLeftPageAfterFlip !== false
    if (changes.rtl !== undefined) next.rtl = changes.rtl === true
    if (next.desktopPageMode === 'double' || next.mobilePageMode === 'double') next.singlePageHideLeftPageAfterFlip = false
    if (next.readingMode !== 'book') next.rtl = false
    const keys = [
      'readingMode',
      'slideshowEffect',
      'desktopPageMode',
      'mobilePageMode',
      'singlePage',
      'singlePageHideLeftPageAfterFlip',
      'rtl',
    ]
    if (keys.every((k) => next[k] === c[k])) return false
    for (const k of keys) c[k] = next[k]
    c.pageSpreadMode = this.#effectiveSpreadMode()
    await new Promise((r) => this.#later(r, 120))
    return this.rebuildRuntimeStructure()
  }

  applyRuntimePageMode(mode) {
    const key = this.#isMobileClass() ? 'mobilePageMode' : 'desktopPageMode'
    return this.applyRuntimeStructure({ [key]: normalizePageMode(mode, 'auto') })
  }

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
    this.#dropSpreadCaches()
    void this.scheduleVisibleSpreadRefresh()
    this.updateUiState()
  }

  // ---- links ------------------------------------------------------------------------------

  #onAnnotation(link) {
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

/** Older name of the application object. */
export const PreviewApp = PreviewBookApp

export { normalizeAutoplayInterval }
