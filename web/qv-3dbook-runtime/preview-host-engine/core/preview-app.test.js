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
    primePages: async (pages) => pages.map(record),
    warmPages(pages, options) {
      this.warmed.push([pages, options])
    },
    setActiveQuality: () => false,
    getActiveQuality: () => 'base',
    getRenderLongEdge: () => 1100,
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
    getLanguage: () => options.defaultLanguage,
    updateState(state) {
      this.states.push(state)
    },
    setPageModeOptions() {},
  }
}

async function openBook({
  total = 10,
  rtl = false,
  pageSpreadMode = 'double',
  language = 'zh-CN',
  startPage = 1,
  slideshowEffect = '',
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
  }
  const app = new PreviewBookApp({
    config,
    language,
    createPageSource: () => fakePageSource(total),
    createShell: fakeShell,
    createRenderer: fakeRenderer,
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
