import { describe, expect, it } from 'vitest'
import { contentBox, coverScale, isBlankPixel } from './pdfImport'
import { renderScale } from './renderPdfPages'
import { buildPagePackageText, mimeTypeForName } from './importHelpers'

describe('mimeTypeForName', () => {
  it.each([
    ['a.PDF', 'application/pdf'],
    ['x.tar.gz', 'application/octet-stream'],
    ['cover.JPEG', 'image/jpeg'],
    ['noext', 'application/octet-stream'],
    ['dir.v2/file', 'application/octet-stream'],
    ['b.azw3', 'application/vnd.amazon.ebook'],
    ['s.woff2', 'font/woff2'],
    ['i.htm', 'text/html'],
    ['d.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
    ['.hidden', 'application/octet-stream'],
  ])('%s -> %s', (name, type) => {
    expect(mimeTypeForName(name)).toBe(type)
  })
})

describe('PDF cover and page scales', () => {
  it.each([
    [595, 842, Math.sqrt(500_000 / (595 * 842))],
    [100, 150, 400 / 150],
    [20, 20, 6],
  ])('cover scale of %i x %i', (w, h, s) => {
    expect(coverScale(w, h)).toBeCloseTo(s, 6)
  })
  it.each([
    [2000, 595, 842, 2000 / 842],
    [2800, 595, 842, Math.sqrt(4_200_000 / (595 * 842))],
    [2000, 10, 10, 8],
    [2000, 200000, 200000, 0.05],
  ])('render scale for long side %i of %i x %i', (l, w, h, s) => {
    expect(renderScale(l, w, h)).toBeCloseTo(s, 6)
  })
  it.each([
    [255, 255, 255, 255, true],
    [0, 0, 0, 7, true],
    [250, 245, 241, 255, true],
    [250, 240, 245, 255, false],
    [255, 255, 246, 255, true],
    [255, 255, 244, 255, false],
    [247, 247, 230, 255, false],
    [0, 0, 0, 255, false],
  ])('pixel %i,%i,%i,%i blank: %s', (r, g, b, a, blank) => {
    expect(isBlankPixel(r, g, b, a)).toBe(blank)
  })
})

describe('contentBox', () => {
  const canvas = (w: number, h: number, dark: [number, number][]) => {
    const data = new Uint8ClampedArray(w * h * 4).fill(255)
    for (const [x, y] of dark) data.set([0, 0, 0, 255], (y * w + x) * 4)
    return data
  }
  it('grows the content box by the border and clips it', () => {
    expect(contentBox(canvas(200, 300, [[100, 150]]), 200, 300)).toEqual({ x: 82, y: 132, w: 37, h: 37 })
    expect(contentBox(canvas(200, 300, [[5, 5]]), 200, 300)).toEqual({ x: 0, y: 0, w: 24, h: 24 })
  })
  it('keeps the whole canvas when blank or when content reaches the border', () => {
    expect(contentBox(canvas(50, 50, []), 50, 50)).toBeNull()
    expect(
      contentBox(
        canvas(100, 100, [
          [0, 0],
          [99, 99],
        ]),
        100,
        100,
      ),
    ).toBeNull()
  })
  it('uses 1.8 % of the shorter side when that is larger than 18 px', () => {
    const box = contentBox(canvas(2000, 3000, [[1000, 1500]]), 2000, 3000)!
    expect(box.x).toBe(1000 - 36)
  })
})

describe('buildPagePackageText', () => {
  it('writes the request in its order with one entry per page image', () => {
    const text = buildPagePackageText({
      title: 'T',
      appIcon: 'c.png',
      sourceType: 'pdf',
      pdfAssetPath: 'T.pdf',
      pageCount: 9,
      pages: [{ basePath: 'c.png', detailPath: 'c.png', width: 10, height: 20 }],
      files: [],
    })
    const pkg = JSON.parse(text)
    expect(Object.keys(pkg)).toEqual(['magic', 'version', 'savedAt', 'request', 'files'])
    expect(Object.keys(pkg.request)).toEqual(['title', 'author', 'description', 'appIcon', 'sourceType', 'pdfSource', 'pdfImageManifest'])
    expect(pkg.request.pdfImageManifest).toEqual({
      pageCount: 9,
      outlineTree: [],
      pages: [{ page: 1, basePath: 'c.png', detailPath: 'c.png', baseWidth: 10, baseHeight: 20, detailWidth: 10, detailHeight: 20 }],
    })
  })
})
