// The reader app's shell and renderer: building them from the configuration
// and routing every button, tap, drag and viewport event back to the app.
// Mixed into PreviewBookApp.
import { downloadItem, openExternalUrl } from '../../shared/host-bridge.js'
import { PreviewHostShell } from '../../ui/host-shell.js'
import { PreviewBookRenderer } from '../../render/book-renderer.js'
import { PreviewSlideshowRenderer } from '../../render/slideshow/slideshow-renderer.js'
import { PreviewSlideshowWebglRenderer } from '../../render/slideshow/slideshow-webgl-renderer.js'
import { PreviewDocumentRenderer } from '../../render/document/document-renderer.js'
import { slideshowRendererChoice } from '../../shared/slideshow-effects.js'
import { tapsSwapped, toolbarSwapped } from '../navigation.js'
import * as hostFeatures from '../host-features.js'

export class WiringMethods {
  _createShell() {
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
      pageModeValue: this._resolvedPageMode(),
      enableProgressSlider: c.enableProgressSlider,
      progressSliderPosition: c.progressSliderPosition,
      handlers: this._shellHandlers(),
    }
    const shell = this.options.createShell ? this.options.createShell(options) : new PreviewHostShell(options)
    this.language = shell.getLanguage?.() ?? this.language
    return shell
  }

  _shellHandlers() {
    const swapped = () => toolbarSwapped({ rtl: this.model?.rtl, pageSpreadMode: this.model?.pageSpreadMode })
    const jump = (page) => void this.goToDisplayPage(page, { source: 'toolbar' })
    return {
      onFirst: () => jump(swapped() ? this._lastNavigationPage() : 1),
      onLast: () => jump(swapped() ? 1 : this._lastNavigationPage()),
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
      onPanelToggle: (kind, open) => this._onPanelToggle(kind, open),
      onViewportInsetsChange: (insets) => this._onViewportInsetsChange(insets),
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
        this.shell.setPrintState?.({ currentLabel: this._label(this.currentDisplayPage) })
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
      onThumbViewportChange: (pages) => this.warmThumbnailPages(pages),
      onProgressPreview: (page) => hostFeatures.progressPreview(this, page, this._label(page)),
    }
  }

  _rendererOptions() {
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
      forceDoubleSpreadOnPortrait: this._resolvedPageMode() === 'double',
      rtl: this.model.rtl,
      // A book opened from a file on Android draws with the renderer's safe GPU profile.
      ...(c.readingMode === 'book' && this.isAndroidFileRuntime() ? { androidFileRuntime: true, mobileGpuSafeMode: true } : {}),
      interactionHandlers: this._rendererHandlers(),
    }
  }

  /** A page opened from a file: address on Android (the shell marks its root). */
  isAndroidFileRuntime() {
    return this.shell?.root?.dataset?.androidFileRuntime === 'true'
  }

  _createRenderer() {
    const options = this._rendererOptions()
    if (this.options.createRenderer) return this.options.createRenderer(options)
    const choice = slideshowRendererChoice(this.config.readingMode, this.config.slideshowEffect, { webglStage: true })
    if (choice.kind === 'slideshow-webgl') {
      try {
        return new PreviewSlideshowWebglRenderer(options)
      } catch (error) {
        // A file page on Android may have no WebGL at all; the plain slideshow still reads the book.
        if (!this.isAndroidFileRuntime()) throw error
        return new PreviewSlideshowRenderer({ ...options, slideshowEffect: 'slide' })
      }
    }
    if (choice.kind === 'document') return new PreviewDocumentRenderer({ ...options, pageSource: this.pageSource })
    if (choice.kind === 'slideshow') return new PreviewSlideshowRenderer({ ...options, slideshowEffect: choice.effect })
    return new PreviewBookRenderer(options)
  }

  _rendererHandlers() {
    const tapSwap = () =>
      tapsSwapped({ rtl: this.model?.rtl, pageSpreadMode: this.model?.pageSpreadMode, pageFlipAxis: this.config.pageFlipAxis })
    return {
      onTapLeft: () => void this.requestStepFlip(tapSwap() ? 'forward' : 'backward', { source: 'tap' }),
      onTapRight: () => void this.requestStepFlip(tapSwap() ? 'backward' : 'forward', { source: 'tap' }),
      onTapBackgroundLeft: () => void this.requestStepFlip('backward', { source: 'tap-background' }),
      onTapBackgroundRight: () => void this.requestStepFlip('forward', { source: 'tap-background' }),
      onDoubleTapPage: () => this.handlePageDoubleTap(),
      onAnnotation: (link) => this._onAnnotation(link),
      onDragFlipCommit: (context) => this.onDragFlipCommit(context),
      requestRingDragContext: () => this._dragContext(),
      requestTimelineDragContext: () => this._dragContext(),
      requestTimelineCommitContext: (page) => {
        const spread = this.spreadOf(page)
        return { spread, payloads: this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }) }
      },
      onAnimationComplete: () => this.onAnimationComplete(),
      onZoomAnimationComplete: () => void this.refreshQueue.flushOwed(),
      onViewportChange: (event) => this._onRendererViewportChange(event),
      onDocumentInitialPageAnchorCancel: () => {},
      onDocumentCurrentPageChange: (page) => this.adoptDocumentPage(page),
      onDocumentViewportChange: (event) => {
        this.pageSource?.setBackgroundSuspended(event?.isScrolling === true)
        this.text?.links.setScrolling(event?.isScrolling === true)
      },
    }
  }
}
