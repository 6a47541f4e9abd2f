import { describe, expect, it } from 'vitest'
import { getNearbyActualPages, retainedBaseImageLimit } from './preview-app.js'

describe('loading policy', () => {
  it.each([
    [{ leftLogicalPage: 4, rightLogicalPage: 5 }, 10, 6, null, [5, 4, 3, 6, 2, 7]],
    [{ leftLogicalPage: 4, rightLogicalPage: 5 }, 10, 6, 'forward', [5, 4, 6, 3, 7, 2]],
    [{ leftLogicalPage: null, rightLogicalPage: 1 }, 10, 4, null, [1, 2, 3, 4]],
    [{ leftLogicalPage: 10, rightLogicalPage: null }, 10, 3, null, [10, 9, 8]],
    [{ leftLogicalPage: 2, rightLogicalPage: 3, focusLogicalPage: 3 }, 3, 6, null, [3, 2, 1]],
  ])('nearby pages of %j', (spread, total, count, direction, expected) => {
    expect(getNearbyActualPages(spread, total, count, direction)).toEqual(expected)
  })

  it.each([
    [1100, false, 48],
    [2400, false, 25],
    [3200, false, 14],
    [4000, false, 12],
    [792, true, 24],
    [1320, true, 24],
    [2400, true, 12],
    [4000, true, 8],
  ])('base edge %s (mobile %s) keeps %s images', (edge, mobile, expected) => {
    expect(retainedBaseImageLimit(edge, mobile)).toBe(expected)
  })
})

// ---- the application with stand-in page source, shell and renderer --------------------------

import { afterEach, beforeEach, vi } from 'vitest'
import { PreviewBookApp } from './preview-app.js'

function fakePageSource(total) {
  const records = new Map()
  const record = (p) => {
    if (!records.has(p))
      records.set(p, {
        pageNumber: p,
        status: 'ready',
        canvas: Object.assign(document.createElement('canvas'), { width: 70, height: 99 }),
        viewportWidth: 70,
        viewportHeight: 99,
        quality: 'base',
        annotations: [],
        variants: { thumb: { status: 'idle', canvas: null } },
      })
    return records.get(p)
  }
  const listeners = []
  return {
    warmed: [],
    primed: [],
    ensured: [],
    released: [],
    emit(event) {
      for (const fn of listeners) fn(event)
    },
    /** The thumbnail of page `p` is drawn and announced as the page source does. */
    thumbReady(p) {
      Object.assign(record(p).variants.thumb, {
        status: 'ready',
        canvas: Object.assign(document.createElement('canvas'), { width: 30, height: 42 }),
      })
      for (const fn of listeners) fn({ type: 'page-ready', pageNumber: p, record: record(p), quality: 'thumb', thumbnailOnly: false })
    },
    ensurePageCanvas: (p, q) => (q === 'thumb' ? record(p).variants.thumb.canvas : record(p).canvas),
    renderMode: 'image',
    renderProfiles: { thumb: 420, base: 1100, detail: 1800 },
    open: async () => total,
    subscribe: (fn) => {
      listeners.push(fn)
      return () => {}
    },
    getRecord: (p) => record(Math.min(total, Math.max(1, p))),
    async primePages(pages, options) {
      this.primed.push([pages, options])
      return pages.map(record)
    },
    async ensurePage(p, options) {
      this.ensured.push([p, options])
      return record(p)
    },
    releaseUndersizedBaseCanvases(minimum, maximum) {
      this.released.push([minimum, maximum])
      return 1
    },
    warmPages(pages, options) {
      this.warmed.push([pages, options])
    },
    setActiveQuality: () => false,
    getActiveQuality: () => 'base',
    getRenderLongEdge(q) {
      return this.renderProfiles[q === 'detail' || q === 'thumb' ? q : 'base']
    },
    trimLoadedVariants: () => 0,
    setBackgroundSuspended: () => {},
    destroy: () => {},
  }
}

function fakeRenderer(options) {
  return {
    handlers: options.interactionHandlers,
    spreads: [],
    turns: [],
    contexts: [],
    thumbs: [],
    zoom: 1,
    setSpread(spread) {
      this.spreads.push(spread.displayPage)
    },
    animateToSpread(from, to, payloads, opts) {
      this.turns.push({ to: to.displayPage, direction: opts.direction })
      this.contexts.push(opts.timelineContext)
      this.handlers.onAnimationComplete()
      return Promise.resolve()
    },
    setZoom(level) {
      this.zoom = level
    },
    setDragTargets() {},
    getVisiblePageFrames: () => [],
    refreshActualPagePayload: () => false,
    refreshTimelineTrackPagePayload(page, payload) {
      this.thumbs.push(payload)
    },
    destroy() {},
  }
}

function fakeShell(options) {
  const stage = document.createElement('div')
  return {
    handlers: options.handlers,
    root: document.createElement('div'),
    states: [],
    getStageElement: () => stage,
    applyViewportInsetsToStage: () => ({ top: 10, right: 10, bottom: 10, left: 10 }),
    isMobileStyleDevice: () => false,
    controls: {},
    setQrCodeOptions(o) {
      this.controls.qr = o
    },
    setTiltSliderOptions(o) {
      this.controls.tilt = o
    },
    setShareData() {},
    getLanguage: () => options.defaultLanguage,
    updateState(state) {
      this.states.push(state)
    },
    setPageModeOptions(o) {
      this.controls.pageMode = o
    },
  }
}

async function openBook({
  total = 10,
  rtl = false,
  pageSpreadMode = 'double',
  language = 'zh-CN',
  startPage = 1,
  slideshowEffect = '',
  extra = {},
  shellRoot = null,
  renderer = fakeRenderer,
} = {}) {
  const config = {
    readingMode: slideshowEffect ? 'slideshow' : 'book',
    slideshowEffect,
    rtl,
    pageSpreadMode,
    desktopPageMode: pageSpreadMode === 'single' ? 'single' : 'auto',
    startPage,
    flipSpeed: 3,
    enableSound: false,
    backgroundMusicUrl: '',
    backgroundMode: 'static',
    ...extra,
  }
  const app = new PreviewBookApp({
    config,
    language,
    createPageSource: () => fakePageSource(total),
    createShell: (options) => {
      const shell = fakeShell(options)
      if (shellRoot) shell.root = shellRoot
      return shell
    },
    createRenderer: renderer,
    releaseLoading: async () => {},
  })
  await app.init()
  return app
}

const toast = () => {
  const box = document.getElementById('preview-message')
  return box.hidden ? '' : box.textContent
}

describe('reader navigation', () => {
  let app
  beforeEach(() => {
    document.body.innerHTML = '<div id="qv-preview-app"></div><div id="preview-message" hidden></div>'
  })
  afterEach(() => {
    app?.destroy()
    app = null
  })

  const act = {
    next: (a) => a.shell.handlers.onNext(),
    prev: (a) => a.shell.handlers.onPrev(),
    first: (a) => a.shell.handlers.onFirst(),
    last: (a) => a.shell.handlers.onLast(),
    tapLeft: (a) => a.renderer.handlers.onTapLeft(),
    tapRight: (a) => a.renderer.handlers.onTapRight(),
    backgroundLeft: (a) => a.renderer.handlers.onTapBackgroundLeft(),
    backgroundRight: (a) => a.renderer.handlers.onTapBackgroundRight(),
    arrowLeft: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' })),
    arrowRight: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' })),
    end: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'End' })),
    home: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home' })),
  }

  it.each([
    // book, start, action, expected display page, toast
    [{}, 1, 'next', 2, ''],
    [{}, 1, 'prev', 1, '当前已是第一页'],
    [{}, 1, 'first', 1, ''],
    [{}, 1, 'last', 10, ''],
    [{}, 10, 'next', 10, '当前已是最后一页'],
    [{}, 10, 'arrowRight', 10, '当前已是最后一页'],
    [{}, 4, 'arrowLeft', 2, ''],
    [{}, 4, 'end', 10, ''],
    [{}, 4, 'home', 1, ''],
    [{ total: 9 }, 8, 'next', 8, '当前已是最后一页'],
    [{ pageSpreadMode: 'single' }, 10, 'prev', 9, ''],
    [{ language: 'en' }, 1, 'prev', 1, 'You are already on the first page.'],
    // right to left: the toolbar and page taps follow the binding, background taps and keys do not
    [{ rtl: true }, 1, 'prev', 2, ''],
    [{ rtl: true }, 2, 'next', 1, ''],
    [{ rtl: true }, 1, 'next', 1, '当前已是第一页'],
    [{ rtl: true }, 4, 'first', 10, ''],
    [{ rtl: true }, 4, 'last', 1, ''],
    [{ rtl: true }, 1, 'tapLeft', 2, ''],
    [{ rtl: true }, 4, 'tapRight', 2, ''],
    [{ rtl: true }, 4, 'backgroundLeft', 2, ''],
    [{ rtl: true }, 4, 'backgroundRight', 6, ''],
    [{ rtl: true }, 4, 'arrowLeft', 2, ''],
    [{ rtl: true }, 4, 'arrowRight', 6, ''],
    [{ rtl: true, pageSpreadMode: 'single' }, 4, 'prev', 3, ''],
  ])('%j from %s: %s → %s %s', async (book, start, action, expected, toastText) => {
    app = await openBook({ ...book, startPage: start })
    act[action](app)
    await vi.waitFor(() => expect(app.currentDisplayPage).toBe(expected))
    await new Promise((r) => setTimeout(r, 5))
    expect(app.currentDisplayPage).toBe(expected)
    expect(toast()).toBe(toastText)
  })

  it('a step past the end returns false and turns nothing', async () => {
    app = await openBook({ startPage: 10 })
    expect(await app.requestStepFlip('forward')).toBe(false)
    expect(app.renderer.turns).toEqual([])
    expect(await app.requestStepFlip('backward')).toBe(true)
    expect(app.renderer.turns).toEqual([{ to: 8, direction: 'backward' }])
  })

  it('an instant jump sets the spread without a turn', async () => {
    app = await openBook()
    await app.goToDisplayPage(7, { animate: false })
    expect(app.currentDisplayPage).toBe(6)
    expect(app.renderer.turns).toEqual([])
    expect(app.renderer.spreads.at(-1)).toBe(6)
    expect(app.shell.states.at(-1)).toMatchObject({ label: '6-7 / 10', canPrev: true, canNext: true })
  })

  it('the toolbar state of a right-to-left book says it is swapped', async () => {
    app = await openBook({ rtl: true })
    expect(app.shell.states.at(-1)).toMatchObject({ toolbarRtl: true, canPrev: false, canNext: true })
  })

  it('zoom buttons step through 1, 2, 4 and the zoom reaches the renderer', async () => {
    app = await openBook()
    const seen = [app.zoomIn(), app.zoomIn(), app.zoomIn(), app.zoomOut(), app.zoomOut(), app.zoomOut()]
    expect(seen).toEqual([2, 4, 4, 2, 1, 1])
    expect(app.renderer.zoom).toBe(1)
    expect(app.handlePageDoubleTap()).toBe(true)
    expect(app.renderer.zoom).toBe(2)
  })
})

describe('slideshow contexts', () => {
  let app
  beforeEach(() => {
    document.body.innerHTML = '<div id="qv-preview-app"></div><div id="preview-message" hidden></div>'
  })
  afterEach(() => {
    app?.destroy()
    app = null
  })

  const entryPayload = (entry) => entry.payloads.right ?? entry.payloads.left

  it.each([
    // effect, role of the context's payloads, whether missing thumbnails are asked for
    ['timeline-track', 'thumb', true],
    ['depth-tunnel-track', 'thumb', true],
    ['ring-focus-album', 'full', false],
  ])('a %s step carries %s payloads', async (effect, role, warms) => {
    app = await openBook({ slideshowEffect: effect, pageSpreadMode: 'single', startPage: 4 })
    const source = app.pageSource
    source.thumbReady(5)
    source.warmed.length = 0
    await app.requestStepFlip('forward')
    const context = app.renderer.contexts.at(-1)
    expect(context.contexts.map((e) => e.displayPage)).toEqual([1, 2, 3, 4, 5, 6, 7, 8])
    expect(context.contexts.map((e) => entryPayload(e).textureRole).every((r) => r === role)).toBe(true)
    const five = entryPayload(context.contexts[4])
    const six = entryPayload(context.contexts[5])
    if (role === 'thumb') {
      // A ready thumbnail is the page source's own canvas; a missing one is no full page either.
      expect(five).toMatchObject({ status: 'ready', canvas: source.getRecord(5).variants.thumb.canvas })
      expect(six).toMatchObject({ status: 'idle', canvas: null })
    } else expect(six.canvas).toBe(source.getRecord(6).canvas)
    const thumbCalls = source.warmed.filter(([, o]) => o?.quality === 'thumb')
    if (warms) expect(thumbCalls).toContainEqual([[1, 2, 3, 4, 6, 7, 8], { quality: 'thumb', priority: 'normal' }])
    else expect(thumbCalls).toEqual([])
  })

  it.each([
    ['timeline-track', 6, [2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['depth-tunnel-track', 2, [1, 2, 3, 4, 5, 6]],
    ['ring-focus-album', 6, null],
  ])('at rest in %s on page %s the thumbnails of the next tracks are asked for ahead of use', async (effect, startPage, pages) => {
    app = await openBook({ slideshowEffect: effect, pageSpreadMode: 'single', startPage })
    const thumbCalls = () => app.pageSource.warmed.filter(([, o]) => o?.quality === 'thumb')
    if (pages) await vi.waitFor(() => expect(thumbCalls()).toContainEqual([pages, { quality: 'thumb', priority: 'normal' }]))
    else {
      await new Promise((r) => setTimeout(r, 20))
      expect(thumbCalls()).toEqual([])
    }
  })

  it('a thumbnail that becomes ready goes into the kept context and to the track, once per page on it', async () => {
    app = await openBook({ slideshowEffect: 'timeline-track', pageSpreadMode: 'single', startPage: 4 })
    await app.requestStepFlip('forward')
    const context = app.renderer.contexts.at(-1)
    app.pageSource.thumbReady(7)
    app.pageSource.thumbReady(10)
    expect(app.renderer.thumbs.map((p) => [p.actualPage, p.textureRole, p.status])).toEqual([[7, 'thumb', 'ready']])
    expect(entryPayload(context.contexts[6])).toBe(app.renderer.thumbs[0])
  })
})

describe('sounds, controls and host updates', () => {
  let app
  beforeEach(() => {
    document.body.innerHTML = '<div id="qv-preview-app"></div><div id="preview-message" hidden></div>'
  })
  afterEach(() => {
    app?.destroy()
    app = null
    vi.restoreAllMocks()
  })

  it.each([
    // sound mode, music, button muted, music playing → flip sounds heard, button shows on
    ['all', false, false, false, true, true],
    ['all', false, true, false, false, false],
    ['music-only', false, true, false, true, false],
    ['music-only', true, true, false, true, false],
    ['all', true, false, false, true, false],
    ['all', true, false, true, true, true],
    ['music-only', true, false, true, true, true],
  ])('sound mode %s, music %s, muted %s, playing %s: turns heard %s, button on %s', async (mode, music, muted, playing, heard, on) => {
    app = await openBook({ extra: { enableSound: true, soundToggleMode: mode } })
    app.config.backgroundMusicUrl = music ? 'music.mp3' : ''
    app.soundButtonMuted = muted
    app._onMusicState({ playing })
    app.updateUiState()
    const { flipSoundsAudible } = await import('./host-features.js')
    expect(flipSoundsAudible(app)).toBe(heard)
    expect(app.shell.states.at(-1).soundEnabled).toBe(on)
  })

  it.each([
    ['book on an Android file page', 'book', 'true', true],
    ['book elsewhere', 'book', 'false', false],
    ['slideshow on an Android file page', 'slideshow', 'true', false],
  ])('renderer options of a %s', async (_name, mode, android, expected) => {
    const root = document.createElement('div')
    root.dataset.androidFileRuntime = android
    let seen = null
    app = await openBook({
      slideshowEffect: mode === 'slideshow' ? 'slide' : '',
      pageSpreadMode: mode === 'slideshow' ? 'single' : 'double',
      shellRoot: root,
      renderer: (options) => {
        seen = options
        return fakeRenderer(options)
      },
    })
    expect([seen.androidFileRuntime === true, seen.mobileGpuSafeMode === true]).toEqual([expected, expected])
  })

  it.each([
    // reading mode, effect, tilt slider shown
    ['book', '', true],
    ['slideshow', 'star-gate', true],
    ['slideshow', 'ring-focus-album', true],
    ['slideshow', 'slide', false],
    ['slideshow', 'fade', false],
  ])('the tilt slider in %s %s shows: %s', async (mode, effect, shown) => {
    app = await openBook({
      slideshowEffect: effect,
      pageSpreadMode: mode === 'book' ? 'double' : 'single',
      extra: { enableTiltSlider: true },
    })
    expect(app.shell.controls.tilt.enabled).toBe(shown)
  })

  it('a resize re-decides the corner code, tilt slider and page-mode control at once', async () => {
    app = await openBook({ extra: { enableTiltSlider: true, enableQrCode: true } })
    app.shell.controls = {}
    window.dispatchEvent(new Event('resize'))
    expect(app.shell.controls.qr).toMatchObject({ enabled: true })
    expect(app.shell.controls.qr.svgMarkup).toContain('<svg')
    expect(app.shell.controls.tilt).toMatchObject({ enabled: true })
    expect(app.shell.controls.pageMode).toMatchObject({ enabled: true, value: 'auto' })
  })

  it('the progress preview of a page without a thumbnail loads its thumbnail quality', async () => {
    app = await openBook()
    const record = app.pageSource.getRecord(7)
    record.thumbUrl = ''
    app.pageSource.ensurePage = async (p, options) => {
      app.pageSource.ensured.push([p, options])
      record.thumbUrl = 'thumb-7.png'
      return record
    }
    const preview = await app.shell.handlers.onProgressPreview(6)
    expect(app.pageSource.ensured).toEqual([[7, { quality: 'thumb' }]])
    expect(preview).toMatchObject({ page: 6, status: 'ready' })
  })

  it('a live page-quality change reaches the open renderer', async () => {
    const resized = []
    app = await openBook({
      renderer: (options) =>
        Object.assign(fakeRenderer(options), {
          pageSharpen: 0.16,
          lastPixelRatioProfileSignature: 'old',
          lastResizeSignature: 'old',
          resize() {
            resized.push([this.lastPixelRatioProfileSignature, this.lastResizeSignature])
            return false
          },
        }),
    })
    resized.length = 0
    window.__qvUpdatePreviewPageQuality({ pageSharpen: 0.3, zoomedPageSharpen: 0.1, pageAnisotropy: 4, readingPixelRatioCap: 1.5 })
    expect(app.renderer).toMatchObject({ pageSharpen: 0.3, zoomedPageSharpen: 0.1, pageAnisotropy: 4, readingPixelRatioCap: 1.5 })
    expect(resized[0]).toEqual(['', ''])
  })
})

describe('loading policy of the reader', () => {
  let app
  beforeEach(() => {
    document.body.innerHTML = '<div id="qv-preview-app"></div><div id="preview-message" hidden></div>'
  })
  afterEach(() => {
    app?.destroy()
    app = null
  })

  it.each([
    // deferred loading, primed at opening
    [false, [1, 2, 3, 4, 5, 10]],
    [true, null],
  ])('opening with deferred loading %s warms %j', async (deferred, pages) => {
    app = await openBook({ extra: { deferNonCriticalPageLoading: deferred } })
    const opening = app.pageSource.primed.filter(([list]) => list.includes(10) && list.includes(5))
    expect(opening.map(([list]) => list)).toEqual(pages ? [pages] : [])
  })

  it.each([
    // start, how, target, pages primed for the target
    [1, 'instant', 6, [7, 6, 8]],
    [1, 'animated', 6, [7, 6]],
    [4, 'wheel', 6, [7, 6]],
  ])('a jump from %s (%s) to %s primes the nearby pages %j', async (start, how, target, pages) => {
    app = await openBook({ startPage: start })
    app.pageSource.primed.length = 0
    if (how === 'wheel') await app.requestStepFlip('forward', { source: 'wheel' })
    else await app.goToDisplayPage(target, { animate: how === 'animated' })
    expect(app.pageSource.primed[0][0]).toEqual(pages)
  })

  it('the thumbnail panel warms its pages two either side at base quality first', async () => {
    app = await openBook({ total: 12 })
    app.pageSource.warmed.length = 0
    app.shell.handlers.onThumbViewportChange([1, 6])
    expect(app.pageSource.warmed).toEqual([[[1, 2, 3, 4, 5, 6, 7, 8], { quality: 'base', priority: 'high' }]])
  })

  it('a visible page that becomes ready warms the pages around the spread', async () => {
    app = await openBook({ startPage: 4 })
    app.pageSource.warmed.length = 0
    app.pageSource.emit({ type: 'page-ready', pageNumber: 5, record: app.pageSource.getRecord(5), quality: 'base' })
    expect(app.pageSource.warmed).toContainEqual([[5, 4, 3, 6, 2, 7], { priority: 'high' }])
    app.pageSource.warmed.length = 0
    app.pageSource.emit({ type: 'page-ready', pageNumber: 9, record: app.pageSource.getRecord(9), quality: 'base' })
    expect(app.pageSource.warmed).toEqual([])
  })

  it.each([
    ['on screen', 5],
    ['off screen', 9],
  ])('a page failing %s shows its message over the window until another replaces it', async (_name, failing) => {
    app = await openBook({ startPage: 4 })
    const error = { code: 'pageImageAssetLoadFailed' }
    app.pageSource.emit({ type: 'page-state', status: 'error', pageNumber: failing, error, record: app.pageSource.getRecord(failing) })
    const box = document.getElementById('preview-message')
    expect(box.hidden).toBe(false)
    expect(box.dataset.kind).toBe('overlay')
    expect(box.textContent).toBe(`第 ${failing} 页渲染失败：页面图片资源加载失败。`)
    await app.goToDisplayPage(8, { animate: false })
    expect(box.hidden).toBe(false)
    app.pageSource.emit({ type: 'page-ready', pageNumber: failing, record: app.pageSource.getRecord(failing), quality: 'base' })
    expect(box.textContent).toBe(`第 ${failing} 页渲染失败：页面图片资源加载失败。`)
  })

  it.each([
    // render mode, base edge before → window the profile is computed for, whether base pages are released
    ['pdf', 792, true],
    ['pdf', 1950, false],
    ['image', 792, false],
  ])('after a resize a %s book whose base was %s releases undersized base pages: %s', async (mode, before, released) => {
    app = await openBook()
    const source = app.pageSource
    expect(app.checkedBaseLongEdge).toBe(source.getRenderLongEdge('base'))
    source.renderMode = mode
    app.checkedBaseLongEdge = before
    app.refreshReadingQualityProfile()
    const base = source.renderProfiles.base
    expect(source.released).toEqual(released ? [[base, base * 1.35]] : [])
  })

  it('a zoomed book settling after a resize queues the detail pages around its spread', async () => {
    app = await openBook({ startPage: 4 })
    app.zoomLevel = 2
    app.pageSource.warmed.length = 0
    app.scheduleViewportMetricsRefresh('resize', { delay: 180, maxPages: 4 })
    await vi.waitFor(() => expect(app.pageSource.warmed).toContainEqual([[5, 4, 3, 6], { quality: 'detail', priority: 'normal' }]), {
      timeout: 3000,
    })
  })

  it('detail preloads around a zoomed spread are queued once per view', async () => {
    app = await openBook({ startPage: 4 })
    app.zoomLevel = 2
    app.pageSource.warmed.length = 0
    expect(app.queueDetailPreloadAroundSpread(app.currentSpread)).toBe(true)
    expect(app.queueDetailPreloadAroundSpread(app.currentSpread)).toBe(false)
    expect(app.pageSource.warmed).toEqual([[[5, 4, 3, 6, 2, 7], { quality: 'detail', priority: 'normal' }]])
    app.zoomLevel = 1
    expect(app.queueDetailPreloadAroundSpread(app.currentSpread)).toBe(false)
  })
})
