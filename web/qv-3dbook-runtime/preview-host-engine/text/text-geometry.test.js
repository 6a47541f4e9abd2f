import { describe, expect, it } from 'vitest'
import {
  applyProjective,
  clampLinkRect,
  findLinkAt,
  highlightRects,
  hitTestText,
  invertProjective,
  partRect,
  projectiveToCss,
  selectionParts,
  selectionRects,
  selectionText,
  solveProjective,
} from './text-geometry.js'

const box = (text, x, y, width, height, start, dir = 'ltr') => ({ text, x, y, width, height, start, end: start + text.length, dir })
const round = (r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, typeof v === 'number' ? Math.round(v * 1000) / 1000 : v]))

describe('projection of a page onto its drawn quad', () => {
  const quads = {
    rectangle: [
      { x: 10, y: 20 },
      { x: 110, y: 20 },
      { x: 110, y: 220 },
      { x: 10, y: 220 },
    ],
    tilted: [
      { x: 40, y: 30 },
      { x: 180, y: 10 },
      { x: 200, y: 260 },
      { x: 20, y: 230 },
    ],
    mirrored: [
      { x: 300, y: 0 },
      { x: 100, y: 0 },
      { x: 100, y: 400 },
      { x: 300, y: 400 },
    ],
  }
  it.each(Object.entries(quads))('%s: corners land on the quad and the inverse maps back', (_, quad) => {
    const m = solveProjective(50, 100, quad)
    const corners = [
      [0, 0],
      [50, 0],
      [50, 100],
      [0, 100],
    ]
    corners.forEach(([x, y], i) => {
      const p = applyProjective(m, x, y)
      expect(p.x).toBeCloseTo(quad[i].x, 6)
      expect(p.y).toBeCloseTo(quad[i].y, 6)
    })
    const inv = invertProjective(m)
    const mid = applyProjective(m, 20, 70)
    const back = applyProjective(inv, mid.x, mid.y)
    expect(back.x).toBeCloseTo(20, 6)
    expect(back.y).toBeCloseTo(70, 6)
  })

  it('degenerate quads have no transform', () => {
    expect(solveProjective(50, 100, Array(4).fill({ x: 5, y: 5 }))).toBeNull()
    expect(solveProjective(0, 100, quads.rectangle)).toBeNull()
  })

  it('writes a CSS matrix3d with tiny values as 0', () => {
    expect(projectiveToCss([2, 1e-9, 10, 0, 3, 20, 0, 0, 1])).toBe('matrix3d(2,0,0,0,0,3,0,0,0,0,1,0,10,20,0,1)')
  })
})

describe('character ranges of runs', () => {
  it.each([
    ['left to right', 'ltr', 1, 3, { x: 10, y: 0, width: 20, height: 10 }],
    ['right to left', 'rtl', 1, 3, { x: 10, y: 0, width: 20, height: 10 }],
    ['right to left, first character', 'rtl', 0, 1, { x: 30, y: 0, width: 10, height: 10 }],
    ['top to bottom', 'ttb', 1, 3, { x: 0, y: 10, width: 40, height: 20 }],
    ['reversed bounds read in order', 'ltr', 3, 1, { x: 10, y: 0, width: 20, height: 10 }],
  ])('%s', (_, dir, a, b, expected) => {
    const b4 = dir === 'ttb' ? box('abcd', 0, 0, 40, 40, 0, dir) : box('abcd', 0, 0, 40, 10, 0, dir)
    expect(round(partRect(b4, a, b))).toEqual(expected)
  })

  it('a run whose range is longer than its text is measured against the range', () => {
    expect(partRect({ text: 'ab', x: 0, y: 0, width: 40, height: 10, start: 0, end: 4 }, 0, 2).width).toBe(20)
  })
})

describe('search highlight', () => {
  const boxes = [box('hello', 0, 0, 50, 10, 0), box('world', 60, 0, 50, 10, 6), box('again', 0, 20, 50, 10, 12)]
  it.each([
    ['inside one run', 1, 4, [{ x: 10, y: 0, width: 30, height: 10 }]],
    [
      'across two runs',
      3,
      9,
      [
        { x: 30, y: 0, width: 20, height: 10 },
        { x: 60, y: 0, width: 30, height: 10 },
      ],
    ],
    ['touching ends only', 5, 6, []],
  ])('%s', (_, start, end, expected) => {
    expect(highlightRects(boxes, start, end).map((r) => round({ x: r.x, y: r.y, width: r.width, height: r.height }))).toEqual(expected)
  })

  it('is clamped to the page', () => {
    expect(highlightRects([box('wide', 80, 0, 40, 10, 0)], 0, 4, 100, 100)[0]).toMatchObject({ x: 80, width: 20 })
  })
})

describe('hit testing text', () => {
  const line = [box('hello', 0, 0, 50, 10, 0), box('world', 60, 0, 50, 10, 6)]
  it.each([
    ['inside a run', 22, 5, { index: 0, offset: 2 }],
    ['within the vertical slack', 22, 11.5, { index: 0, offset: 2 }],
    ['the gap gives the start of the run to the right', 55, 5, { index: 1, offset: 0 }],
    ['past the end gives the end of the run to the left', 140, 5, { index: 1, offset: 5 }],
    ['off every line', 20, 60, null],
  ])('%s', (_, x, y, expected) => {
    expect(hitTestText(line, x, y)).toEqual(expected)
  })

  it.each([
    ['right to left: the right edge is the start', [box('שלום', 0, 0, 40, 10, 0, 'rtl')], 38, 5, { index: 0, offset: 0 }],
    ['right to left: the left edge is the end', [box('שלום', 0, 0, 40, 10, 0, 'rtl')], 1, 5, { index: 0, offset: 4 }],
    ['top to bottom: the offset runs down', [box('竖排文字', 0, 0, 10, 40, 0, 'ttb')], 5, 21, { index: 0, offset: 2 }],
  ])('%s', (_, boxes, x, y, expected) => {
    expect(hitTestText(boxes, x, y)).toEqual(expected)
  })
})

describe('selection', () => {
  const page = [box('The quick', 0, 0, 90, 10, 0), box('brown', 100, 0, 50, 10, 10), box('fox jumps', 0, 20, 90, 10, 16)]

  it.each([
    ['forward within one run', { index: 0, offset: 4 }, { index: 0, offset: 9 }, 'quick'],
    ['backward gives the same text', { index: 0, offset: 9 }, { index: 0, offset: 4 }, 'quick'],
    ['a gap on one line becomes a space', { index: 0, offset: 4 }, { index: 1, offset: 5 }, 'quick brown'],
    ['middle of one line to the middle of the next', { index: 1, offset: 2 }, { index: 2, offset: 3 }, 'own\nfox'],
    ['collapsed', { index: 0, offset: 3 }, { index: 0, offset: 3 }, ''],
  ])('%s', (_, anchor, focus, expected) => {
    expect(selectionText(page, selectionParts(page, anchor, focus))).toBe(expected)
  })

  it('merges parts on one visual line and starts a new rectangle on the next', () => {
    const parts = selectionParts(page, { index: 0, offset: 4 }, { index: 2, offset: 3 })
    expect(selectionRects(page, parts).map(round)).toEqual([
      { x: 40, y: 0, width: 110, height: 10 },
      { x: 0, y: 20, width: 30, height: 10 },
    ])
  })

  it('right-to-left runs: a partial selection covers the right-hand part', () => {
    const rtl = [box('مرحبا', 0, 0, 50, 10, 0, 'rtl')]
    const parts = selectionParts(rtl, { index: 0, offset: 0 }, { index: 0, offset: 2 })
    expect(selectionText(rtl, parts)).toBe('مر')
    expect(selectionRects(rtl, parts).map(round)).toEqual([{ x: 30, y: 0, width: 20, height: 10 }])
  })

  it('top-to-bottom columns: parts stack down a column, columns break lines', () => {
    const cols = [box('竖排文字', 100, 0, 10, 40, 0, 'ttb'), box('第二列', 80, 0, 10, 30, 5, 'ttb')]
    const parts = selectionParts(cols, { index: 0, offset: 2 }, { index: 1, offset: 2 })
    expect(selectionText(cols, parts)).toBe('文字\n第二')
    expect(selectionRects(cols, parts).map(round)).toEqual([
      { x: 100, y: 20, width: 10, height: 20 },
      { x: 80, y: 0, width: 10, height: 20 },
    ])
  })
})

describe('links', () => {
  const links = [
    { type: 'internal', page: 5, left: 0.1, top: 0.1, width: 0.2, height: 0.1 },
    { type: 'external', url: 'https://example.org', left: 0.15, top: 0.15, width: 0.2, height: 0.1 },
    { type: 'internal', page: 9, left: 0.9, top: 0.9, width: 0.5, height: 0.5 },
    { type: 'internal', page: 2, left: 0.5, top: 0.5, width: 0, height: 0.1 },
  ]
  it.each([
    ['inside the first link', 0.12, 0.12, 5],
    ['on the edge', 0.1, 0.2, 5],
    ['overlap: the later link wins', 0.2, 0.18, 'https://example.org'],
    ['a link hanging off the page is clamped onto it', 0.95, 0.99, 9],
    ['outside any link', 0.6, 0.6, null],
    ['an empty link is never hit', 0.5, 0.55, null],
  ])('%s', (_, u, v, expected) => {
    const hit = findLinkAt(links, u, v)
    expect(hit ? (hit.url ?? hit.page) : null).toBe(expected)
  })

  it.each([
    [
      { left: -0.1, top: 0.2, width: 0.3, height: 0.1 },
      { left: 0, top: 0.2, width: 0.3, height: 0.1 },
    ],
    [
      { left: 0.8, top: 0.95, width: 0.5, height: 0.5 },
      { left: 0.8, top: 0.95, width: 0.2, height: 0.05 },
    ],
    [{ left: 0.5, top: 0.5, width: 0, height: 0.2 }, null],
  ])('clamps %o', (link, expected) => {
    const r = clampLinkRect(link)
    expect(r && round(r)).toEqual(expected)
  })
})
