import { describe, expect, it } from 'vitest'
import { fitPayloadsToFrames, pagePayload, slotPages, thumbPayload } from './spread-payloads.js'

const canvas = (width, height) => ({ tagName: 'CANVAS', width, height })

function source(records = {}) {
  const resampled = []
  return {
    resampled,
    getRecord: (page) => records[page] ?? { pageNumber: page, status: 'idle', quality: 'base' },
    getRuntimeResampledCanvasForQuality(page, quality, width, height) {
      resampled.push([page, quality, width, height])
      return canvas(width, height)
    },
  }
}

const ready = (page, width = 2000, height = 2828) => ({
  actualPage: page,
  status: 'ready',
  source: canvas(width, height),
  textureQuality: 'base',
  version: 'base',
})
const frame = (page, width, height) => ({ actualPage: page, rect: { left: 0, top: 0, width, height } })

describe('spread payloads', () => {
  it.each([
    [
      { leftLogicalPage: null, rightLogicalPage: 1 },
      { left: null, right: 1, leftBack: null, rightBack: 2 },
    ],
    [
      { leftLogicalPage: 6, rightLogicalPage: 7 },
      { left: 6, right: 7, leftBack: 5, rightBack: 8 },
    ],
    [
      { leftLogicalPage: 12, rightLogicalPage: null },
      { left: 12, right: null, leftBack: 11, rightBack: null },
    ],
  ])('the slots of spread %j are %j in a 12-page book', (spread, pages) => {
    expect(slotPages(spread, 12)).toEqual(pages)
  })

  it('a ready page is a payload of its canvas; the last page of an even book is the back cover', () => {
    const src = source({
      12: { pageNumber: 12, status: 'ready', quality: 'base', canvas: canvas(400, 566), viewportWidth: 400, viewportHeight: 566 },
    })
    const p = pagePayload(src, 12, { total: 12, spreadMode: 'double', annotate: () => [] })
    expect(p).toMatchObject({ actualPage: 12, status: 'ready', isBackCover: true, isFrontCover: false, version: 'base:400x566:ready' })
    expect(p.canvas).toBe(p.source)
    expect(pagePayload(src, null, { total: 12, annotate: () => [] })).toBe(null)
  })

  it.each([
    // thumb variant, its canvas, expected status, whether the payload carries the canvas
    ['ready', canvas(297, 420), 'ready', true],
    ['ready', canvas(1, 1), 'idle', false],
    ['loading', null, 'loading', false],
    ['error', null, 'error', false],
    ['idle', null, 'idle', false],
    [undefined, null, 'idle', false],
  ])('a track thumbnail of a %s thumb variant is %s', (status, thumb, expected, carries) => {
    const full = canvas(2000, 2828)
    const src = {
      getRecord: () => ({
        pageNumber: 7,
        status: 'ready',
        canvas: full,
        annotations: [{ url: 'x' }],
        variants: status ? { thumb: { status } } : {},
      }),
      ensurePageCanvas: (page, quality) => (quality === 'thumb' ? thumb : full),
    }
    const p = thumbPayload(src, 7, { total: 12, spreadMode: 'single' })
    expect(p).toMatchObject({ actualPage: 7, status: expected, textureRole: 'thumb', textureQuality: 'thumb', annotations: [], label: '7' })
    // Never the full page: a track card waits for its thumbnail instead.
    expect(p.canvas).toBe(carries ? thumb : null)
    expect(p.source).toBe(p.canvas)
    expect(thumbPayload(src, null, { total: 12 })).toBe(null)
  })

  it('fits a visible page to its frame and records the frame; a turning page keeps the settled size', () => {
    const src = source()
    const ctx = { frameMap: new Map([[6, frame(6, 400, 566)]]), pixelRatio: 2, zoomLevel: 1 }
    const at = { settledRects: {}, pageAspect: 400 / 566, maxTextureSize: 16384, pageSource: src }
    const rest = fitPayloadsToFrames({ left: ready(6) }, ctx, { ...at, turning: false })
    expect(rest.recorded).toEqual({ left: { width: 400, height: 566 } })
    expect(rest.payloads.left).toMatchObject({ runtimeTargetWidth: 800, runtimeTargetHeight: 1132, runtimeResampled: true })
    expect(src.resampled).toEqual([[6, 'base', 800, 1132]])

    // While turning no frame counts; a slot without its own rectangle takes the nearest in shape.
    const settled = { left: { width: 400, height: 566 }, rightBack: { width: 900, height: 300 } }
    const turning = fitPayloadsToFrames({ left: ready(6), right: ready(7) }, ctx, { ...at, settledRects: settled, turning: true })
    expect(turning.recorded).toEqual({})
    expect(turning.payloads.left.runtimeTargetWidth).toBe(800)
    expect(turning.payloads.right.runtimeTargetWidth).toBe(800)
  })
})
