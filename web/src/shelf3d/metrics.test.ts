import { describe, expect, it } from 'vitest'
import { defaultViewSettings } from '../shelves/viewSettings'
import { backdropExtents, bookSize, computeMetrics, fittingRows, pageToColumns, rowCapacityFor } from './metrics'

const view = defaultViewSettings()
const base = { viewWidth: 16, viewHeight: 14.2, pageCount: 1, layout: 'double' as const, view, compact: false }

describe('shelf metrics', () => {
  it('measures a known viewport (double layout, ropes on)', () => {
    const m = computeMetrics(base)
    expect(m.columnGap).toBeCloseTo(1.28)
    expect(m.columnWidth).toBeCloseTo(6.64)
    expect(m.totalWidth).toBeCloseTo(14.56)
    expect(m.padding).toBeCloseTo(0.3598)
    expect(m.rowUsableWidth).toBeCloseTo(5.9204)
    expect(m.coverMaxWidth).toBeCloseTo(5.78952)
    expect(m.rowMaxHeight).toBeCloseTo(2.45)
    expect(m.maxRows).toBe(4)
    expect(m.rowCapacity).toBe(2)
    expect(m.topBoardY).toBeCloseTo(3.525)
    expect(m.topY).toBeCloseTo(3.525 + 1.05)
    expect(m.backboardWidth).toBe(80)
    const b = backdropExtents(m)
    expect(b.top).toBeGreaterThan(m.topBoardY + m.rowMaxHeight)
    expect(b.height).toBeGreaterThanOrEqual(14.2 + 8)
  })
  it('a single page in single layout has no gap; compact keeps ropes on and a narrower inset', () => {
    const single = computeMetrics({ ...base, layout: 'single' })
    expect(single.columnGap).toBe(0)
    expect(single.columnWidth).toBeCloseTo(14.56)
    const compact = computeMetrics({ ...base, compact: true, view: { ...view, showSupportRopes: false } })
    expect(compact.ropes).toBe(true)
    expect(compact.ropeRadius).toBeCloseTo(0.0288)
    expect(computeMetrics({ ...base, view: { ...view, showSupportRopes: false } }).ropes).toBe(false)
  })
  it.each([
    [1.2, 2.45, 1],
    [5.9204, 2.45, 2],
    [100, 1, 18],
    [0, 10, 1],
  ])('row capacity for width %f and height %f is %i (limits 1..18)', (w, h, n) => {
    expect(rowCapacityFor(w, h)).toBe(n)
  })
  it('visible rows are limited by the setting and by the height', () => {
    expect(fittingRows(14.2, { ...view, singleVisibleRows: 2 })).toBe(2)
    expect(fittingRows(14.2, view)).toBe(4)
    expect(fittingRows(2, view)).toBe(1)
  })
})

describe('book size', () => {
  const m = computeMetrics(base)
  it.each([
    ['wide cover is held to aspect 6 and the cover width', { coverWidth: 3000, coverHeight: 100 }, 6, 1],
    ['missing cover sizes use 0.72', {}, 0.72, 1],
    ['cover scale 3 counts as 1.6', { coverScale: 3 }, 0.72, 1.6],
    ['cover scale 0.1 counts as 0.72', { coverScale: 0.1 }, 0.72, 0.72],
  ])('%s', (_name, card, aspect, scale) => {
    const s = bookSize(card, m)
    expect(s.aspect).toBe(aspect)
    expect(s.scale).toBe(scale)
    expect(s.width).toBeLessThanOrEqual(m.coverMaxWidth + 1e-9)
    expect(s.height).toBeLessThanOrEqual(m.rowMaxHeight + 1e-9)
    expect(s.width / s.height).toBeCloseTo(aspect)
  })
  it('the wide cover ends at the cover maximum width; depth follows the page count', () => {
    expect(bookSize({ coverWidth: 3000, coverHeight: 100 }, m).width).toBeCloseTo(m.coverMaxWidth)
    expect(bookSize({ coverScale: 3 }, m).height).toBeCloseTo(2.45)
    expect(bookSize({}, m).depth).toBeCloseTo(0.22)
    expect(bookSize({ pageCount: 5000 }, m).depth).toBe(0.34)
  })
})

describe('pageToColumns', () => {
  const books = Array.from({ length: 8 }, (_, i) => ({ id: `b${i}`, order: 8 + i, title: `t${i}` }))
  it('double layout deals slots top-left, top-right, second-left, second-right', () => {
    const spots = pageToColumns(books, 1, 2, 2, 2)
    expect(spots.map((s) => [s.card.id, s.columnInPage, s.row])).toEqual([
      ['b0', 0, 0],
      ['b1', 0, 0],
      ['b2', 1, 0],
      ['b3', 1, 0],
      ['b4', 0, 1],
      ['b5', 0, 1],
      ['b6', 1, 1],
      ['b7', 1, 1],
    ])
  })
  it('orders of another page fall back to positions in the sorted list', () => {
    const spots = pageToColumns(
      books.map((b) => ({ ...b, order: b.order + 100 })),
      0,
      2,
      2,
      2,
    )
    expect(spots.map((s) => s.slot)).toEqual([0, 1, 2, 3, 4, 5, 6, 7])
  })
  it('a gap in the orders leaves its slot empty', () => {
    const spots = pageToColumns(
      [
        { id: 'a', order: 0, title: 'a' },
        { id: 'b', order: 3, title: 'b' },
      ],
      0,
      2,
      2,
      1,
    )
    expect(spots.map((s) => [s.columnInPage, s.row, s.positionInRow])).toEqual([
      [0, 0, 0],
      [0, 1, 0],
    ])
  })
})
