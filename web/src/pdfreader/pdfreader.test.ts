import { describe, expect, it, vi } from 'vitest'
import {
  CANVAS_AREA_CAP,
  clampPage,
  computePageLayout,
  createWheelPager,
  customZoom,
  outputPixelScale,
  pageFromEditor,
  pagePillText,
  presetScale,
  progressEntry,
  startPageFrom,
  thumbnailWidth,
  zoomFrom,
} from './readerMath'
import { ref, shallowRef } from 'vue'
import { usePageRender } from './usePageRender'
import { useReaderEvents, type ReaderEventDeps } from './useReaderEvents'
import { CanvasCache } from './canvasCache'
import { searchPdfText, searchStatus, stepHit } from './pdfSearch'
import { blocksFromSpans, buildTextGeometry, pickLineAtPoint, selectText, type SpanBox } from './textGeometry'
import { parseColor, readerColorVars } from './readerColors'
import { pdfLog } from './diagnostics'

describe('page numbers', () => {
  it.each([
    ['abc', 10, 1],
    ['', 10, 1],
    ['  7 ', 10, 7],
    ['99', 10, 10],
    ['0', 10, 1],
    ['-4', 10, 1],
    ['3.6', 10, 4],
    ['2.5e0', 10, 3],
    ['5', 0, 1],
  ])('editor text %j with %i pages goes to page %i', (text, total, want) => {
    expect(pageFromEditor(text, total)).toBe(want)
  })
  it('clamps requests and shows "--" without pages', () => {
    expect(clampPage(Number.NaN, 5)).toBe(1)
    expect(clampPage('x', 5)).toBe(1)
    expect(clampPage(12, 5)).toBe(5)
    expect(pagePillText(1, 0)).toBe('1 / --')
    expect(pagePillText(3, 9)).toBe('3 / 9')
  })
})

describe('saved page restore', () => {
  it.each([
    [{ kind: 'pdf', position: '7' }, 20, true, 7],
    [{ kind: 'pdf', position: '70' }, 20, true, 20],
    [{ kind: 'pdf', position: '1' }, 20, true, 1],
    [{ kind: 'epub', position: '7' }, 20, true, 1],
    [{ kind: 'pdf', position: 'epubcfi(/6/4)' }, 20, true, 1],
    [{ kind: 'pdf', position: '7.5' }, 20, true, 1],
    [{ kind: 'pdf', position: '7' }, 20, false, 1],
    [null, 20, true, 1],
  ])('%j of %i pages (saving %s) opens page %i', (saved, total, on, want) => {
    expect(startPageFrom(saved, total, on)).toBe(want)
  })
  it('saves the page, its share and the label', () => {
    expect(progressEntry(3, 12)).toEqual({ kind: 'pdf', position: '3', fraction: 0.25, label: '第 3 页 / 共 12 页' })
  })
})

describe('zoom and layout', () => {
  const a4 = { page: 1, unitWidth: 595, unitHeight: 842, effectiveRotation: 0, devicePixelRatio: 1 }
  it('fits the page into the stage less the margin, and zooming continues from the fit scale', () => {
    const fit = computePageLayout({ ...a4, fit: true, manualScale: 1, stage: { width: 603, height: 850 } })
    expect(fit.scale).toBeCloseTo(1, 6)
    const small = computePageLayout({ ...a4, fit: true, manualScale: 1, stage: { width: 305.5, height: 850 } })
    expect(small.scale).toBeCloseTo(0.5, 6)
    expect(zoomFrom(small.scale, 1)).toBeCloseTo(0.6, 6)
    expect(zoomFrom(small.scale, -1)).toBeCloseTo(0.4, 6)
    expect(zoomFrom(0.3, -1)).toBe(0.25)
    expect(zoomFrom(7.95, 1)).toBe(8)
  })
  it('uses the fallback stage before measuring and keeps each side at least 120', () => {
    expect(computePageLayout({ ...a4, fit: true, manualScale: 1, stage: null }).scale).toBeCloseTo(Math.min(792 / 595, 952 / 842), 6)
    expect(computePageLayout({ ...a4, fit: true, manualScale: 1, stage: { width: 10, height: 10 } }).scale).toBeCloseTo(112 / 842, 6)
  })
  it.each([
    [true, 1, 1, 2.35],
    [true, 1, 2, 2.9],
    [false, 1, 1, 2.1],
    [false, 1.25, 2, 2.6],
    [false, 2, 1, 1.8],
    [false, 2, 3, 3.45],
    [true, 1, 4, 4],
  ])('output scale (fit %s, manual %s, ratio %s) is %s for a small page', (fit, manual, dpr, want) => {
    expect(outputPixelScale(fit, manual, dpr, 100, 100)).toBeCloseTo(want, 6)
  })
  it('caps a canvas at 24,000,000 pixels, but never below one pixel per CSS pixel', () => {
    const big = computePageLayout({ ...a4, devicePixelRatio: 3, fit: false, manualScale: 3, stage: { width: 400, height: 400 } })
    expect(big.scale).toBe(3)
    expect(big.outputWidth * big.outputHeight).toBeLessThanOrEqual(CANVAS_AREA_CAP * 1.001)
    expect(big.outputScale).toBeCloseTo(Math.sqrt(CANVAS_AREA_CAP / (595 * 3 * 842 * 3)), 6)
    const poster = computePageLayout({ ...a4, unitWidth: 2400, unitHeight: 3400, fit: false, manualScale: 3, stage: null })
    expect(poster.outputScale).toBe(1)
    expect(poster.cacheKey).toBe('1:7200x10200:0')
  })
  it('presets and the custom field clamp to 25 %-800 %', () => {
    expect(presetScale(300)).toBe(3)
    expect(customZoom('1000')).toBe(8)
    expect(customZoom('10%')).toBe(0.25)
    expect(customZoom('abc')).toBeNull()
    expect(customZoom('-5')).toBeNull()
  })
  it('sizes thumbnails from the side bar width', () => {
    expect(thumbnailWidth(240, 1)).toBe(202)
    expect(thumbnailWidth(240, 3)).toBe(404)
    expect(thumbnailWidth(100, 1)).toBe(180)
    expect(thumbnailWidth(420, 2)).toBe(720)
  })
})

describe('canvas cache', () => {
  const c = (w: number, h: number) => ({ width: w, height: h })
  it('drops the least recently used canvas beyond the budget, never the only one, and keeps nothing above the budget', () => {
    const released: string[] = []
    const cache = new CanvasCache<{ width: number; height: number; id?: string }>(100, (x) => released.push(x.id ?? '?'))
    expect(cache.insert('a', { ...c(5, 8), id: 'a' })).toBe(true)
    expect(cache.insert('b', { ...c(5, 8), id: 'b' })).toBe(true)
    cache.get('a')
    expect(cache.insert('c', { ...c(5, 8), id: 'c' })).toBe(true)
    expect(cache.keys()).toEqual(['a', 'c'])
    expect(released).toEqual(['b'])
    expect(cache.insert('a', c(1, 1))).toBe(false)
    expect(cache.insert('huge', c(11, 10))).toBe(false)
    expect(cache.insert('zero', c(0, 10))).toBe(false)
    const one = new CanvasCache<{ width: number; height: number }>(100)
    one.insert('x', c(10, 10))
    expect(one.size).toBe(1)
    expect(one.totalPixels).toBe(100)
  })
  it('the default budget is 48,000,000 pixels', () => {
    const cache = new CanvasCache<{ width: number; height: number }>()
    expect(cache.insert('a', c(6000, 4000))).toBe(true)
    expect(cache.insert('b', c(6000, 4000))).toBe(true)
    expect(cache.insert('c', c(10, 10))).toBe(true)
    expect(cache.keys()).toEqual(['b', 'c'])
    expect(cache.insert('d', c(8000, 6001))).toBe(false)
  })
})

describe('search', () => {
  const doc = (pages: string[][], failing: number[] = []) => ({
    numPages: pages.length,
    getPage: async (n: number) => {
      if (failing.includes(n)) throw new Error('broken page')
      return { getTextContent: async () => ({ items: pages[n - 1].map((str) => ({ str })) }) }
    },
  })
  it('gives one hit per matching page in order, joins items without separators', async () => {
    const d = doc([['A need', 'le'], ['nothing'], ['NEEDLE needle'], ['needle'], ['x needle']])
    expect(await searchPdfText(d, ' needle ', false)).toEqual({
      hits: [
        { page: 1, index: 0 },
        { page: 3, index: 1 },
        { page: 4, index: 2 },
        { page: 5, index: 3 },
      ],
      failedPages: [],
      error: '',
    })
    expect((await searchPdfText(d, 'NEEDLE', true))?.hits).toEqual([{ page: 3, index: 0 }])
    for (const empty of [searchPdfText(d, '   ', false), searchPdfText(null, 'x', false)])
      expect(await empty).toEqual({ hits: [], failedPages: [], error: '' })
    expect(await searchPdfText(d, 'x', false, () => true)).toBeNull()
  })
  it('skips pages whose text cannot be read but reports them: a failure is an error, never "no hits"', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const broken = doc([['needle'], ['x'], ['needle'], ['y']], [3, 4])
    const some = await searchPdfText(broken, 'needle', false)
    expect(some).toEqual({ hits: [{ page: 1, index: 0 }], failedPages: [3, 4], error: 'broken page' })
    const none = await searchPdfText(doc([['a'], ['b']], [1, 2]), 'needle', false)
    expect(none?.failedPages).toEqual([1, 2])
    // The first failure is logged once per search.
    expect(warn).toHaveBeenCalledTimes(2)
    warn.mockRestore()
    const result = (hits: number, failedPages: number[] = [], error = '') => ({
      hits: Array.from({ length: hits }, (_, i) => ({ page: i + 1, index: i })),
      failedPages,
      error,
    })
    for (const [r, want] of [
      [result(0), { text: '未找到', error: false }],
      [result(2), { text: '2 处匹配', error: false }],
      [result(1, [3, 4], 'broken page'), { text: '1 处匹配（2 页文本无法读取）', error: true }],
      [
        result(0, [1, 2], 'undefined is not a function'),
        { text: '搜索失败：2 页文本无法读取（undefined is not a function）', error: true },
      ],
      [result(0, [1]), { text: '搜索失败：1 页文本无法读取', error: true }],
    ] as const)
      expect(searchStatus(r as ReturnType<typeof result>)).toEqual(want)
  })
  it('next and previous wrap around from the first hit', () => {
    expect(stepHit(0, 3, 1)).toBe(1)
    expect(stepHit(0, 3, -1)).toBe(2)
    expect(stepHit(2, 3, 1)).toBe(0)
    expect(stepHit(0, 0, 1)).toBe(-1)
  })
})

// Spans of one page: each word a span, x/y in CSS pixels of the page surface.
const span = (text: string, x: number, y: number, o: Partial<SpanBox> = {}): SpanBox => ({
  text,
  x,
  y,
  width: text.length * 8,
  height: 12,
  rtl: false,
  vertical: false,
  eol: false,
  ...o,
})
const vspan = (text: string, x: number, y: number): SpanBox => ({
  text,
  x,
  y,
  width: 12,
  height: text.length * 12,
  rtl: false,
  vertical: true,
  eol: false,
})
const model = (spans: SpanBox[]) => buildTextGeometry(blocksFromSpans(spans))
const centre = (s: SpanBox, share: number) =>
  s.vertical ? { x: s.x + s.width / 2, y: s.y + s.height * share } : { x: s.x + s.width * share, y: s.y + s.height / 2 }

describe('text selection', () => {
  it('groups graphemes into rows and splits a row at a wide gap into lines', () => {
    const m = model([span('Alpha beta', 20, 100), span('Gamma', 300, 101), span('Next row', 20, 130)])
    expect(
      m.lines.map((l) =>
        m.blocks
          .filter((b) => b.lineId === l.id)
          .map((b) => b.text)
          .join(''),
      ),
    ).toEqual(['Alpha beta', 'Gamma', 'Next row'])
    expect(m.lines[0].rowId).toBe(m.lines[1].rowId)
    expect(m.lines[2].hitCrossStart).toBeGreaterThan(m.lines[0].hitCrossEnd - 0.001)
    expect(pickLineAtPoint(m.lines, { x: 200, y: 106 })?.id).toBe(0)
  })

  it('horizontal: a drag over two rows takes the rest of the first and the start of the second', () => {
    const a = span('Hello world', 20, 100),
      b = span('second line here', 20, 130)
    const r = selectText(model([a, b]), centre(a, 0.55), centre(b, 0.37))
    expect(r.text).toBe('world\nsecond')
    expect(r.multiLine).toBe(true)
    // Backwards, the same text.
    expect(selectText(model([a, b]), centre(b, 0.37), centre(a, 0.55)).text).toBe('world\nsecond')
  })

  it('two columns on one row: the rest of the left line and the beginning of the right line, in line order', () => {
    const left = span('Alpha beta gamma', 60, 200),
      right = span('Delta epsilon zeta', 330, 200)
    const m = model([left, right, span('Below left', 60, 240), span('Below right', 330, 240)])
    const r = selectText(m, centre(left, 0.4), centre(right, 0.5))
    expect(r.text).toBe('beta gamma\nDelta eps')
    expect(r.highlights).toHaveLength(2)
  })

  it('right-to-left: the start line runs from the anchor leftwards to its reading end', () => {
    const a = span('שלום עולם', 100, 100, { rtl: true }),
      b = span('שורה שנייה', 100, 130, { rtl: true })
    const m = model([a, b])
    expect(m.lines[0].axisDirection).toBe(-1)
    // Anchor right of the middle of the first line (its first word), focus left of the middle of the second.
    const r = selectText(m, centre(a, 0.6), centre(b, 0.3))
    const [first, second] = r.text.split('\n')
    expect(first.startsWith('ום') || first.startsWith('לום') || first.startsWith('ם')).toBe(true)
    expect(first.endsWith('עולם')).toBe(true)
    expect(second.startsWith('שורה')).toBe(true)
    expect(second.length).toBeLessThan('שורה שנייה'.length)
    // One line dragged right to left selects between the points.
    expect(selectText(m, centre(a, 0.95), centre(a, 0.78)).text).toBe('של')
  })

  it('vertical: lines run top to bottom and the selection follows the column', () => {
    const c1 = vspan('一二三四五', 300, 50),
      c2 = vspan('六七八九十', 270, 50)
    const m = model([c1, c2])
    expect(m.lines.every((l) => l.vertical)).toBe(true)
    expect(selectText(m, centre(c1, 0.3), centre(c1, 0.75)).text).toBe('二三四')
    // From the right column into the one left of it: the rest of the first and the head of the second, in reading order.
    expect(selectText(m, centre(c1, 0.5), centre(c2, 0.3)).text).toBe('三四五\n六七')
    expect(selectText(m, centre(c2, 0.3), centre(c1, 0.5)).text).toBe('三四五\n六七')
  })

  it('a drag under 2 px selects nothing', () => {
    const a = span('Hello', 20, 100)
    expect(selectText(model([a]), { x: 30, y: 105 }, { x: 31, y: 106 }).text).toBe('')
  })
})

describe('colours and diagnostics', () => {
  it('reads the colour forms of themes', () => {
    expect(parseColor('#abc')).toEqual([170, 187, 204])
    expect(parseColor('#12')).toEqual([18, 0, 0])
    expect(parseColor('rgba(300, -2, 7.4, .5)')).toEqual([255, 0, 7.4])
    expect(parseColor('tomato')).toEqual([0, 0, 0])
    const vars = readerColorVars({ accent: '#ff0000', canvasStart: '#000000', fog: '#646464' })
    expect(vars['--reader-selection-fill']).toBe('rgba(255, 0, 0, 0.2)')
    expect(vars['--reader-stage-bg']).toBe('rgb(34, 34, 34)')
  })
  it('writes no "[pdf]" line while diagnostics are off', () => {
    const dom = (window as unknown as { happyDOM: { setURL(u: string): void } }).happyDOM
    const before = window.location.href
    dom.setURL('https://studio.example/index.html')
    const info = vi.spyOn(console, 'info').mockImplementation(() => {})
    localStorage.removeItem('qv-pdf-debug')
    pdfLog('render-start')
    expect(info).not.toHaveBeenCalled()
    localStorage.setItem('qv-pdf-debug', '1')
    pdfLog('render-start', 1)
    expect(info).toHaveBeenCalledWith('[pdf] render-start', 1)
    localStorage.removeItem('qv-pdf-debug')
    dom.setURL('http://localhost/index.html?pdfdebug')
    pdfLog('zoom-in')
    expect(info).toHaveBeenCalledTimes(2)
    info.mockRestore()
    dom.setURL(before)
  })
})

describe('wheel paging', () => {
  it('turns at most one page per 250 ms and ignores small deltas', () => {
    const pager = createWheelPager()
    expect(pager(120, 1000)).toBe(1)
    expect(pager(120, 1100)).toBe(0)
    expect(pager(120, 1250)).toBe(1)
    expect(pager(-4, 2000)).toBe(0)
    expect(pager(-40, 2000)).toBe(-1)
  })
})

describe('moving a page larger than the stage', () => {
  // A 1032 x 832 stage (1000 x 800 inside its 16 px inset).
  function renderer(width: number, height: number) {
    const surface = { left: 0, top: 0, width, height }
    const stage = { clientWidth: 1032, clientHeight: 832 } as HTMLElement
    const noop = () => {}
    const r = usePageRender({
      doc: shallowRef(null),
      page: ref(1),
      total: ref(3),
      fit: ref(false),
      manualScale: ref(3),
      rotation: ref(0),
      effectiveScale: ref(3),
      painted: ref(true),
      busy: ref(false),
      error: ref(''),
      surface,
      stage: () => stage,
      canvas: () => null,
      textHost: () => null,
      beforeRender: noop,
      textLayerReady: noop,
      committed: noop,
      clearSelection: noop,
    })
    return { r, surface }
  }

  it('reaches every edge of a 300 % page and no further', () => {
    const { r, surface } = renderer(3000, 2400)
    r.panBy(0, 0)
    expect([surface.left, surface.top]).toEqual([16 + (1000 - 3000) / 2, 16])
    expect(r.panBy(0, -100_000)).toBe(true)
    expect(surface.top).toBe(16 + 800 - 2400)
    expect(r.panBy(0, -50)).toBe(false)
    expect(r.panBy(100_000, 0)).toBe(true)
    expect(surface.left).toBe(16)
    expect(r.panBy(-100_000, 0)).toBe(true)
    expect(surface.left).toBe(16 + 1000 - 3000)
    r.resetPan()
    r.panBy(0, 0)
    expect([surface.left, surface.top]).toEqual([16 - 1000, 16])
  })

  it('keeps a page that fits centred', () => {
    const { r, surface } = renderer(500, 400)
    r.panBy(0, 0)
    expect(r.panBy(120, -80)).toBe(false)
    expect([surface.left, surface.top]).toEqual([16 + 250, 16 + 200])
  })

  // The wheel moves the page first and turns it only once the page cannot move that way.
  it.each([
    ['page moves', true, { deltaY: 120 }, [0, -120], 0],
    ['edge reached', false, { deltaY: 120 }, [0, -120], 1],
    ['shift moves across', true, { deltaY: 120, shiftKey: true }, [-120, 0], 0],
    ['lines scaled', true, { deltaY: 3, deltaMode: 1 }, [0, -120], 0],
  ] as const)('wheel: %s', (_name, moves, init, pan, turns) => {
    const panBy = vi.fn(() => moves)
    const nextPage = vi.fn()
    const deps = {
      docOpen: ref(true),
      zoomMenuOpen: ref(false),
      sidebarCollapsed: ref(false),
      panBy,
      nextPage,
      prevPage: vi.fn(),
      zoomBy: vi.fn(),
    }
    const { onWheel } = useReaderEvents(deps as unknown as ReaderEventDeps)
    onWheel({
      deltaX: 0,
      deltaMode: 0,
      shiftKey: false,
      ctrlKey: false,
      altKey: false,
      currentTarget: null,
      preventDefault: () => {},
      ...init,
    } as unknown as WheelEvent)
    expect(panBy).toHaveBeenCalledWith(...pan)
    expect(nextPage).toHaveBeenCalledTimes(turns)
  })
})
