import { afterEach, describe, expect, it, vi } from 'vitest'
import { ReaderText } from './reader-text.js'
import { framePlacement, frameSignature } from './text-layer.js'
import { applyProjective } from './text-geometry.js'

function fakeApp({ searchText } = {}) {
  const states = []
  const app = {
    states,
    textSelectionEnabled: false,
    currentDisplayPage: 1,
    renderer: { getVisiblePageFrames: () => [] },
    shell: { setSearchState: (s) => states.push(s), getStageElement: () => document.body, showShellToast: () => {} },
    t: (k) => ({ searchFailed: '搜索失败。' })[k] ?? k,
    pageSource: {
      searchText,
      ensurePageText: async (p) => ({ pageNumber: p, textContent: 'cat cat CAT' }),
      getRecord: (p) => ({ pageNumber: p, textContent: 'cat cat CAT' }),
      applySearchHighlight: vi.fn(async () => {}),
    },
    navigationPageOfActual: (p) => (p <= 1 ? 1 : p - (p % 2)),
    goToDisplayPage: vi.fn(async (p) => {
      app.currentDisplayPage = p
    }),
    setTextSelectionEnabled: vi.fn((flag) => {
      app.textSelectionEnabled = flag
    }),
  }
  return app
}

let text
afterEach(() => text?.destroy())

describe('searching', () => {
  it('a blank query clears the highlight and leaves the state idle', async () => {
    const app = fakeApp({ searchText: vi.fn() })
    text = new ReaderText(app)
    text.layer.setHighlight({ page: 2, start: 0, end: 3 })
    expect(await text.performTextSearch('   ')).toEqual([])
    expect(app.states.at(-1)).toEqual({ query: '', status: 'idle', results: [] })
    expect(text.layer.highlight).toBeNull()
    expect(app.pageSource.searchText).not.toHaveBeenCalled()
  })

  it('results of an older search are dropped when a newer one answers first', async () => {
    const answers = {}
    const app = fakeApp({ searchText: (q) => new Promise((resolve) => (answers[q] = resolve)) })
    text = new ReaderText(app)
    const first = text.performTextSearch('old')
    const second = text.performTextSearch(' new  query ')
    answers['new query']([{ page: 4 }])
    await second
    answers.old([{ page: 9 }])
    await first
    expect(app.states.map((s) => [s.query, s.status, s.results.map((r) => r.page)])).toEqual([
      ['old', 'loading', []],
      ['new query', 'loading', []],
      ['new query', 'ready', [4]],
    ])
  })

  it('a failing search reports the error text', async () => {
    const app = fakeApp({ searchText: () => Promise.reject(new Error('broken')) })
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    text = new ReaderText(app)
    await text.performTextSearch('x')
    expect(app.states.at(-1)).toEqual({ query: 'x', status: 'error', message: '搜索失败。', results: [] })
  })
})

describe('opening a result', () => {
  it.each([
    ['with offsets', { page: 5, query: 'cat', matchIndex: 4, matchEnd: 7, matchOrdinal: 1 }, 4, { start: 4, end: 7 }],
    ['without offsets: the ordinal is searched again', { page: 5, query: 'cat', matchOrdinal: 2 }, 4, { start: 8, end: 11 }],
  ])('%s', async (_, result, displayPage, range) => {
    const app = fakeApp({ searchText: vi.fn() })
    app.textSelectionEnabled = true
    text = new ReaderText(app)
    expect(await text.openSearchResult(result)).toBe(true)
    expect(app.setTextSelectionEnabled).toHaveBeenCalledWith(false)
    expect(app.goToDisplayPage).toHaveBeenCalledWith(displayPage, { source: 'search' })
    expect(text.layer.highlight).toEqual({ page: 5, ...range })
  })

  it('a result on the shown spread reloads its page so that it is redrawn', async () => {
    const app = fakeApp({ searchText: vi.fn() })
    app.currentDisplayPage = 4
    text = new ReaderText(app)
    await text.openSearchResult({ page: 5, query: 'cat', matchIndex: 0, matchEnd: 3 })
    expect(app.pageSource.applySearchHighlight).toHaveBeenCalledWith(5)
  })

  it('a result without a page is refused', async () => {
    text = new ReaderText(fakeApp({ searchText: vi.fn() }))
    expect(await text.openSearchResult({ page: 0 })).toBe(false)
  })
})

describe('frames', () => {
  const frame = (quad) => ({ actualPage: 3, slot: 'right', surface: 'front', rect: { left: 10, top: 20, width: 100, height: 200 }, quad })

  it('the signature ignores sub-pixel movement and sees real movement', () => {
    const a = frameSignature([frame(null)])
    expect(frameSignature([{ ...frame(null), rect: { left: 10.2, top: 20.1, width: 100, height: 200 } }])).toBe(a)
    expect(frameSignature([{ ...frame(null), rect: { left: 14, top: 20, width: 100, height: 200 } }])).not.toBe(a)
  })

  it.each([
    ['a plain rectangle', null],
    [
      'a quad',
      [
        { x: 10, y: 20 },
        { x: 110, y: 20 },
        { x: 110, y: 220 },
        { x: 10, y: 220 },
      ],
    ],
  ])('%s places the page corners on the frame', (_, quad) => {
    const { matrix, css } = framePlacement(frame(quad), 500, 1000)
    expect(css.startsWith('matrix3d(')).toBe(true)
    const p = applyProjective(matrix, 500, 1000)
    expect(p.x).toBeCloseTo(110, 6)
    expect(p.y).toBeCloseTo(220, 6)
  })
})

describe('text-copy mode over a document strip', () => {
  // The strip scrolls and zooms its pages itself: the layer over it hands wheels and double clicks on.
  const documentApp = (mode, takes) => {
    const app = fakeApp({ searchText: vi.fn() })
    app.config = { readingMode: mode }
    app.renderer = {
      getVisiblePageFrames: () => [],
      handleExternalWheel: vi.fn(() => takes),
      handleExternalPageDoubleTap: vi.fn(() => takes),
    }
    return app
  }

  it.each([
    ['document strip takes them', 'document', true, true],
    ['document strip at its end leaves them', 'document', false, false],
    ['3D book never sees them', 'book', true, false],
  ])('%s', (_, mode, takes, prevented) => {
    const app = documentApp(mode, takes)
    text = new ReaderText(app)
    text.setTextSelectionEnabled(true)
    const wheel = new WheelEvent('wheel', { deltaY: 120, cancelable: true, bubbles: true })
    text.layer.root.dispatchEvent(wheel)
    const dbl = new MouseEvent('dblclick', { clientX: 40, clientY: 50, cancelable: true, bubbles: true })
    text.layer.root.dispatchEvent(dbl)
    expect([wheel.defaultPrevented, dbl.defaultPrevented]).toEqual([prevented, prevented])
    expect(app.renderer.handleExternalWheel).toHaveBeenCalledTimes(mode === 'document' ? 1 : 0)
    if (mode === 'document') expect(app.renderer.handleExternalPageDoubleTap).toHaveBeenCalledWith(40, 50)
  })

  it('with text-copy mode off the layer offers nothing', () => {
    const app = documentApp('document', true)
    text = new ReaderText(app)
    text.layer.root.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, cancelable: true }))
    expect(app.renderer.handleExternalWheel).not.toHaveBeenCalled()
  })
})
