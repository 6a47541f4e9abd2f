import { describe, expect, it } from 'vitest'
import { normalizeImageManifest, normalizeOutline, normalizeTextItems, sanitizeTextBoxes, buildTextLayerBoxes } from './page-manifest.js'
import { computeQualityProfile } from './quality-profile.js'
import { ImagePageSource } from './pdf-page-source.js'

describe('manifest', () => {
  it('drops empty entries, fills base/detail from each other, later entries win', () => {
    const m = normalizeImageManifest({
      pageCount: 4,
      pages: [
        { detail: 'd1.png', detailWidth: 200.4, detailHeight: 300 },
        {},
        { page: 3, base: 'b3.png', width: 10, height: 20 },
        { page: 3, base: 'b3b.png', viewportWidth: 50, viewportHeight: 70 },
      ],
    })
    expect(m.pageCount).toBe(4)
    expect(m.pages.get(1)).toMatchObject({ base: 'd1.png', detail: 'd1.png', width: 200, height: 300 })
    expect(m.pages.get(3)).toMatchObject({ base: 'b3b.png', width: 50, height: 70 })
    expect(normalizeImageManifest({ pages: [{}] })).toBeNull()
  })

  it('text runs are collapsed and laid end to end', () => {
    const { items, text } = normalizeTextItems([{ str: ' Hello\n world ', left: -1, top: 2 }, { text: '' }, { text: 'again', width: 0.5 }])
    expect(text).toBe('Hello world again')
    expect(items.map((i) => [i.start, i.end, i.left, i.top])).toEqual([
      [0, 11, 0, 1],
      [12, 17, 0, 0],
    ])
    expect(normalizeTextItems([], '  a   b ').text).toBe('a b')
  })

  it('outline nodes without title, page or children are dropped', () => {
    expect(normalizeOutline([{ name: ' A ', page: '2.4', items: [{}] }, {}, { items: [{ title: 'x' }] }])).toEqual([
      { title: 'A', page: 2, items: [] },
      { title: '', page: null, items: [{ title: 'x', page: null, items: [] }] },
    ])
  })
})

describe('text-layer boxes', () => {
  it('narrows a short run that reports a page-wide box and caps giant heights', () => {
    const W = 1000
    const H = 1400
    const items = [
      ...Array.from({ length: 5 }, (_, i) => ({ str: 'normal line text here', left: 0.1, top: 0.1 + i * 0.02, width: 0.5, height: 0.01 })),
      { str: 'abc', left: 0, top: 0.5, width: 1, height: 0.01 },
      { str: 'tall', left: 0.2, top: 0.6, width: 0.1, height: 0.5 },
    ]
    let start = 0
    for (const it of items) {
      it.start = start
      it.end = start + it.str.length
      start = it.end + 1
    }
    const boxes = buildTextLayerBoxes(items, W, H)
    const abc = boxes.find((b) => b.text === 'abc')
    expect(abc.width).toBeLessThanOrEqual(Math.max(0.1 * W, 7.2 * abc.height) + 1e-9)
    const tall = boxes.find((b) => b.text === 'tall')
    expect(tall.height).toBeLessThanOrEqual(Math.max(0.04 * H, 5.5 * 14) + 1e-9)
    expect(
      sanitizeTextBoxes(
        [
          { text: '', x: 0, y: 0, width: 5, height: 5 },
          { text: 'x', x: 5000, y: -3, width: Infinity, height: 2 },
        ],
        W,
        H,
      ),
    ).toEqual([])
  })
})

describe('quality profiles', () => {
  it.each([
    ['desktop image book', { viewportWidth: 1600, viewportHeight: 900, devicePixelRatio: 1 }, { base: 0.88 * 928 * 1.05, detail: 3600 }],
    ['desktop with a measured page', { visiblePageLongEdge: 1000, devicePixelRatio: 2 }, { base: 2100, detail: 4200 }],
    ['desktop clamps to 2400', { visiblePageLongEdge: 2000, devicePixelRatio: 3 }, { base: 2400, detail: 4800 }],
    ['tiny viewport', { viewportWidth: 300, viewportHeight: 200 }, { base: 1180, detail: 3600 }],
    ['pdf book', { renderMode: 'pdf', viewportWidth: 800, viewportHeight: 600 }, { base: 2000, detail: 4000 }],
    ['small touch', { smallTouch: true, mobileTextureScale: 0.6 }, { base: 792, detail: 2400 }],
    ['small touch full scale', { smallTouch: true, mobileTextureScale: 1 }, { base: 1320, detail: 3960 }],
    ['slideshow', { readingMode: 'slideshow' }, { base: 1100, detail: 3600 }],
    ['document', { readingMode: 'document' }, { base: 1100, detail: 1800 }],
  ])('%s', (_n, input, expected) => {
    const got = computeQualityProfile(input)
    expect(got.base).toBeCloseTo(expected.base, 6)
    expect(got.detail).toBeCloseTo(expected.detail, 6)
  })

  it.each([
    ['detail of a letter page', 'detail', 1800, 612, 792, Math.min(5.25, 1800 / 792, Math.sqrt(12_500_000 / (612 * 792)))],
    ['thumb never below 0.65', 'thumb', 100, 5000, 5000, 0.65],
    ['base budget wins on a poster', 'base', 4000, 1000, 1000, Math.sqrt(6.2)],
  ])('PDF render scale: %s', (_n, quality, target, w, h, expected) => {
    expect(ImagePageSource.pdfRenderScale(quality, target, w, h)).toBeCloseTo(expected, 9)
  })
})
