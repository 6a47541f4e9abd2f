import { describe, expect, test } from 'vitest'
import { buildPrintDocument, normalizePrintMode, pagesToPrint, parsePageRange, printImageSize, printPaper } from './print-pages.js'

describe('print page range', () => {
  test.each([
    ['reversed range, single page, junk, clamped range', '5-3, 4, x, 10-12', 10, [3, 4, 5, 10]],
    ['0 prints page 1', '0', 10, [1]],
    ['spaces around the dash', ' 2 - 4 ', 10, [2, 3, 4]],
    ['duplicates removed and sorted', '7,2,7,2-3', 10, [2, 3, 7]],
    ['only malformed parts', 'a-b, 3x, -2', 10, []],
    ['numbers above the total clamp to the last page', '99', 5, [5]],
  ])('%s', (_, text, total, pages) => expect(parsePageRange(text, total)).toEqual(pages))

  test.each([
    ['current spread', { mode: 'current' }, { pages: [4, 5] }],
    ['unknown mode is current', { mode: 'odd' }, { mode: 'current', pages: [4, 5] }],
    ['all pages', { mode: 'all' }, { pages: [1, 2, 3, 4, 5, 6] }],
    ['blank range prints the whole book', { mode: 'range', range: '  ' }, { pages: [1, 2, 3, 4, 5, 6] }],
    ['a range', { mode: 'range', range: '2-3' }, { pages: [2, 3] }],
    ['an invalid range', { mode: 'range', range: 'abc' }, { pages: [], errorKey: 'printRangeInvalid' }],
  ])('%s', (_, request, expected) => expect(pagesToPrint(request, { currentPages: [5, 4], total: 6 })).toMatchObject(expected))

  test('no current pages: nothing to print', () => {
    expect(pagesToPrint({ mode: 'current' }, { currentPages: [], total: 6 })).toMatchObject({ errorKey: 'printNoPages' })
    expect(normalizePrintMode(undefined)).toBe('current')
  })
})

describe('print images and document', () => {
  test.each([
    [1200, 1600, { width: 1200, height: 1600 }],
    [4800, 3600, { width: 2400, height: 1800 }],
    [1000, 6000, { width: 400, height: 2400 }],
  ])('%s × %s is copied at %j', (w, h, size) => expect(printImageSize(w, h)).toEqual(size))

  test.each([
    [
      { width: 300, height: 200 },
      { landscape: true, width: 297, height: 210 },
    ],
    [
      { width: 200, height: 300 },
      { landscape: false, width: 210, height: 297 },
    ],
    [
      { width: 200, height: 200 },
      { landscape: false, width: 210, height: 297 },
    ],
  ])('paper for %j', (first, paper) => expect(printPaper(first)).toEqual(paper))

  test('one A4 box per page, breaks between pages only, title and alt texts escaped', () => {
    const html = buildPrintDocument({
      pages: [
        { page: 1, url: 'blob:a', width: 200, height: 300 },
        { page: 2, url: 'blob:b', width: 200, height: 300 },
      ],
      title: 'A <b>&</b> B',
      baseHref: 'http://x/y/',
      altOf: (p) => `第 ${p} 页`,
    })
    const doc = new DOMParser().parseFromString(html, 'text/html')
    expect(doc.title).toBe('A <b>&</b> B')
    expect(doc.querySelector('base').getAttribute('href')).toBe('http://x/y/')
    const boxes = [...doc.querySelectorAll('.qv-print-page')]
    expect(boxes).toHaveLength(2)
    expect(boxes.map((b) => b.getAttribute('style') ?? '')).toEqual([expect.stringContaining('break-after: page'), ''])
    expect([...doc.querySelectorAll('img')].map((i) => i.alt)).toEqual(['第 1 页', '第 2 页'])
    expect(doc.querySelector('style').textContent).toContain('size: 210mm 297mm')
  })
})
