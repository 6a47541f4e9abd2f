// The reader application: owns the configuration, the page model, the page
// source and the renderer, and runs the start-up that ends in the first
// shown spread.
import { applyBackgroundAppearance, refreshDynamicBackgroundLayering } from '../shared/config.js'
import { codedError } from '../shared/coded-error.js'
import { releaseLoadingOverlay, setLoadingStatus } from '../shared/loading-screen.js'
import { translateUi, formatUiText } from '../ui/host-shell.js'
import { BookModel } from './book-model.js'
import { ImagePageSource } from '../data/pdf-page-source.js'
import { PreviewBookRenderer } from '../render/book-renderer.js'
import { computeQualityProfile } from '../data/quality-profile.js'

const CACHE_TRIM_DELAY_MS = 720
const CACHE_TRIM_MIN_DELAY_MS = 240
const CACHE_TRIM_ANIMATION_POSTPONE_MS = 480

/** Ready base images kept by a memory budget: 0.55 × edge² × 4 bytes per page. */
export function retainedBaseImageLimit(baseLongEdge, mobile) {
  const bytes = 0.55 * baseLongEdge * baseLongEdge * 4
  return mobile ? Math.min(24, Math.max(8, Math.floor(160_000_000 / bytes))) : Math.min(48, Math.max(12, Math.floor(320_000_000 / bytes)))
}

function isSmallTouchViewport(maxLongEdge = 1600) {
  const w = window.innerWidth
  const h = window.innerHeight
  const coarse = window.matchMedia?.('(pointer: coarse)').matches || (navigator.maxTouchPoints ?? 0) > 0
  return coarse && Math.min(w, h) <= 920 && Math.max(w, h) <= maxLongEdge
}

/** Nearby pages of a spread: the anchor, the spread's pages, then alternately outward. */
export function getNearbyActualPages(spread, total, count = 6, direction = null) {
  const out = []
  const push = (p) => {
    if (p >= 1 && p <= total && !out.includes(p)) out.push(p)
  }
  const anchor = spread.focusLogicalPage ?? spread.rightLogicalPage ?? spread.leftLogicalPage ?? 1
  push(anchor)
  push(spread.leftLogicalPage)
  push(spread.rightLogicalPage)
  const lo = Math.min(...out)
  const hi = Math.max(...out)
  for (let step = 1; out.length < count && (lo - step >= 1 || hi + step <= total); step += 1) {
    const order = direction === 'forward' ? [hi + step, lo - step] : [lo - step, hi + step]
    for (const p of order) if (out.length < count) push(p)
  }
  return out
}

export class PreviewApp {
  constructor({ config, language, engineStartedAt }) {
    this.config = config
    this.language = language
    this.engineStartedAt = engineStartedAt
    this.totalPages = 0
    this.currentPage = 1
    this.trimTimer = 0
    this.renderer = null
    this.pageSource = null
    this.model = null
  }

  t(key) {
    return translateUi(this.language, key)
  }

  payloadFor(page) {
    if (!page) return null
    const record = this.pageSource.getRecord(page)
    return {
      actualPage: record.pageNumber,
      status: record.status,
      image: record.canvas,
      textureQuality: record.quality ?? 'base',
      version: `${record.quality}:${record.viewportWidth}x${record.viewportHeight}`,
      isFrontCover: record.pageNumber === 1,
      isBackCover: record.pageNumber === this.totalPages && this.totalPages > 1,
      annotations: record.annotations,
    }
  }

  payloadsFor(spread) {
    const left = spread.leftLogicalPage
    const right = spread.rightLogicalPage
    return {
      left: this.payloadFor(left),
      right: this.payloadFor(right),
      leftBack: left && left > 1 ? this.payloadFor(left - 1) : null,
      rightBack: right && right < this.totalPages ? this.payloadFor(right + 1) : null,
    }
  }

  #pageAspect() {
    const record = this.pageSource.getRecord(1)
    const w = record.metadataViewportWidth || record.viewportWidth
    const h = record.metadataViewportHeight || record.viewportHeight
    return w > 0 && h > 0 ? w / h : 0.707
  }

  #shell() {
    const root = document.getElementById('qv-preview-app') ?? document.body
    let shell = root.querySelector(':scope > .qv-engine-shell')
    if (!shell) {
      shell = document.createElement('div')
      shell.className = 'qv-engine-shell'
      root.appendChild(shell)
    }
    return shell
  }

  async start() {
    applyBackgroundAppearance(this.config)
    this.pageSource = new ImagePageSource(this.config)
    try {
      this.totalPages = await this.pageSource.open()
    } catch (error) {
      if (error?.code === 'pageSourceUnavailable' && !this.config.pdfUrl && !this.config.pdf_url && !this.config.pdfBase64) throw codedError('noPageImages')
      throw error
    }
    setLoadingStatus(this.t('loadingOpening'))
    this.configurePageSourceQualityProfile()
    const c = this.config
    this.model = new BookModel({ totalPages: this.totalPages, pageSpreadMode: c.pageSpreadMode, singlePage: c.singlePage, rtl: c.rtl })
    this.currentPage = this.model.normalizeDisplayPage(c.startPage)
    const spread = this.model.getSpread(this.currentPage)
    const pages = [spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean)
    await this.pageSource.primePages(pages)
    if (!pages.some((p) => this.pageSource.getRecord(p).status === 'ready')) {
      const first = pages[0] ?? 1
      const err = this.pageSource.getRecord(first).error
      const detail = err ? `: ${err.code ? formatUiText(this.language, err.code, err.details ?? { page: first }) : err.message}` : ''
      throw codedError('pageImageLoadFailed', { page: first, detail })
    }
    this.renderer = new PreviewBookRenderer({
      ...c,
      container: this.#shell(),
      pageAspect: this.#pageAspect(),
      totalPages: this.totalPages,
      loadingText: this.t('pageLoading'),
      loadFailedText: this.t('pageLoadFailed'),
      interactionHandlers: {
        onTapLeft: () => this.turn(this.model.rtl ? 'next' : 'prev'),
        onTapRight: () => this.turn(this.model.rtl ? 'prev' : 'next'),
      },
    })
    this.renderer.setSpread(spread, this.payloadsFor(spread))
    this.pageSource.subscribe((event) => this.#onPageEvent(event))
    this.#warmAround(spread)
    window.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowRight' || e.key === 'PageDown') this.turn(this.model.rtl ? 'prev' : 'next')
      else if (e.key === 'ArrowLeft' || e.key === 'PageUp') this.turn(this.model.rtl ? 'next' : 'prev')
    })
    window.__QV_PREVIEW_ENGINE_APP__ = this
    refreshDynamicBackgroundLayering()
    await releaseLoadingOverlay(this.engineStartedAt, this.t('previewReady'))
    return { totalPages: this.totalPages, currentPage: this.currentPage }
  }

  #onPageEvent(event) {
    if (!this.renderer || (event.type !== 'page-ready' && event.type !== 'page-state')) return
    // Refused during a turn: the spread laid out when the turn lands carries the page.
    this.renderer.refreshActualPagePayload(event.pageNumber, this.payloadFor(event.pageNumber))
  }

  /** Target long edges of the page variants for this viewport. */
  configurePageSourceQualityProfile() {
    const c = this.config
    const profile = computeQualityProfile({
      readingMode: c.readingMode,
      renderMode: this.pageSource.renderMode,
      smallTouch: isSmallTouchViewport(),
      viewportWidth: window.innerWidth,
      viewportHeight: window.innerHeight,
      devicePixelRatio: window.devicePixelRatio,
      desktopTextureScale: c.desktopBookTextureScale,
      mobileTextureScale: c.mobileBookTextureScale,
    })
    if (this.pageSource.renderMode === 'pdf') {
      // Vector pages are already sharp.
      if (!c.pageSharpenExplicit) c.pageSharpen = 0
      if (!c.zoomedPageSharpenExplicit) c.zoomedPageSharpen = 0
    }
    this.pageSource.renderProfiles.base = profile.base
    this.pageSource.renderProfiles.detail = profile.detail
    return profile
  }

  #warmAround(spread, direction = null) {
    const nearby = getNearbyActualPages(spread, this.totalPages, 6, direction)
    this.pageSource.primePages(nearby.slice(0, 4))
    this.pageSource.warmPages(nearby.slice(4), { priority: 'high' })
    this.#scheduleCacheTrim()
  }

  #scheduleCacheTrim(delay = CACHE_TRIM_DELAY_MS) {
    clearTimeout(this.trimTimer)
    this.trimTimer = setTimeout(() => this.trimPageCache(), Math.max(CACHE_TRIM_MIN_DELAY_MS, delay))
  }

  /** Releases page variants away from the current spread within the memory budget. */
  trimPageCache() {
    if (!this.renderer || this.config.readingMode !== 'book') return 0
    if (this.renderer.isAnimating) {
      this.#scheduleCacheTrim(CACHE_TRIM_ANIMATION_POSTPONE_MS)
      return 0
    }
    const mobile = isSmallTouchViewport(1800)
    const spread = this.model.getSpread(this.currentPage)
    const kept = new Set(getNearbyActualPages(spread, this.totalPages, mobile ? 8 : 12))
    for (const p of [spread.leftLogicalPage, spread.rightLogicalPage]) {
      if (!p) continue
      kept.add(p)
      if (p > 1) kept.add(p - 1)
      if (p < this.totalPages) kept.add(p + 1)
    }
    const limit = retainedBaseImageLimit(this.pageSource.getRenderLongEdge('base'), mobile)
    return this.pageSource.trimLoadedVariants([...kept], { qualities: ['base', 'detail'], pruneQueued: true, retainedReadyImageLimits: { base: limit } })
  }

  async turn(which) {
    if (!this.renderer || this.renderer.isAnimating) return
    const from = this.model.getSpread(this.currentPage)
    const target = which === 'next' ? this.model.getNextDisplayPage(this.currentPage) : this.model.getPrevDisplayPage(this.currentPage)
    if (target === this.currentPage) return
    this.currentPage = target
    const to = this.model.getSpread(target)
    this.pageSource.primePages([to.leftLogicalPage, to.rightLogicalPage].filter(Boolean))
    await this.renderer.animateToSpread(from, to, this.payloadsFor(to))
    this.renderer.setSpread(to, this.payloadsFor(to))
    this.#warmAround(to, which === 'next' ? 'forward' : 'backward')
  }

  destroy() {
    clearTimeout(this.trimTimer)
    this.renderer?.destroy()
    this.pageSource?.destroy()
  }
}
