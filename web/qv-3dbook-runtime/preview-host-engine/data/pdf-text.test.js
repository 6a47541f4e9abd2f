import { describe, expect, it } from 'vitest'
import { pdfLinkToAnnotation, pdfTextItemToRun, readTextItems } from './pdf-text.js'

// A 200 × 100 point page: PDF y grows upwards, page pixels grow downwards.
const W = 200
const H = 100
const toViewport = (x, y) => [x, H - y]
const round = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, typeof v === 'number' ? Math.round(v * 1000) / 1000 : v]))

describe('PDF text runs in page fractions', () => {
  it.each([
    [
      'horizontal',
      { str: 'abc', transform: [10, 0, 0, 10, 20, 30], width: 40, height: 10 },
      { dir: 'ltr', left: 0.1, top: 0.6, width: 0.2, height: 0.1 },
    ],
    [
      'right to left',
      { str: 'אבג', dir: 'rtl', transform: [10, 0, 0, 10, 20, 30], width: 40, height: 10 },
      { dir: 'rtl', left: 0.1, top: 0.6, width: 0.2, height: 0.1 },
    ],
    [
      'rotated to run downwards',
      { str: '竖排', transform: [0, -10, 10, 0, 50, 80], width: 40, height: 10 },
      { dir: 'ttb', left: 0.25, top: 0.2, width: 0.05, height: 0.4 },
    ],
  ])('%s', (_, item, expected) => {
    const run = pdfTextItemToRun(item, toViewport, W, H)
    expect(round({ dir: run.dir, left: run.left, top: run.top, width: run.width, height: run.height })).toEqual(expected)
  })
})

describe('PDF links', () => {
  const resolvePage = async (dest) => (dest === 'chapter' ? 7 : Array.isArray(dest) ? dest[0] + 1 : 0)
  it.each([
    ['internal, explicit destination', { subtype: 'Link', rect: [20, 10, 60, 30], dest: [2] }, { type: 'internal', page: 3 }],
    ['internal, named destination', { subtype: 'Link', rect: [20, 10, 60, 30], dest: 'chapter' }, { type: 'internal', page: 7 }],
    [
      'external address',
      { subtype: 'Link', rect: [20, 10, 60, 30], url: 'https://example.org/' },
      { type: 'external', url: 'https://example.org/' },
    ],
    ['unresolvable destination', { subtype: 'Link', rect: [20, 10, 60, 30], dest: 'missing' }, null],
    [
      'a link pdf.js found unsafe (no url, no destination)',
      { subtype: 'Link', rect: [20, 10, 60, 30], unsafeUrl: 'javascript:alert(1)' },
      null,
    ],
    ['not a link', { subtype: 'Text', rect: [20, 10, 60, 30] }, null],
  ])('%s', async (_, annotation, expected) => {
    const link = await pdfLinkToAnnotation(annotation, toViewport, W, H, resolvePage)
    if (expected === null) return expect(link).toBeNull()
    expect(link).toMatchObject(expected)
    expect(round({ left: link.left, top: link.top, width: link.width, height: link.height })).toEqual({
      left: 0.1,
      top: 0.7,
      width: 0.2,
      height: 0.2,
    })
  })
})

it('reads text items through the stream reader, chunk by chunk', async () => {
  const chunks = [{ items: [{ str: 'a' }] }, { items: [{ str: 'b' }, { str: 'c' }] }]
  const page = {
    streamTextContent: () => ({
      getReader: () => ({ read: async () => (chunks.length ? { value: chunks.shift(), done: false } : { done: true }) }),
    }),
    getTextContent: () => Promise.reject(new Error('not used')),
  }
  expect((await readTextItems(page)).map((i) => i.str)).toEqual(['a', 'b', 'c'])
})
