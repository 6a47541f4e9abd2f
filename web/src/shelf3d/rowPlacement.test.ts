import { describe, expect, it } from 'vitest'
import { defaultViewSettings } from '../shelves/viewSettings'
import { computeMetrics } from './metrics'
import { buildRows, placeBooksOnRows, ropeDepth, type PlaceEntry } from './rowPlacement'

const view = { ...defaultViewSettings(), singleVisibleRows: 2 }
const m = computeMetrics({ viewWidth: 16, viewHeight: 14.2, pageCount: 1, layout: 'single', view, compact: false })
const geo = { ropes: true, ropeClearance: m.ropeClearance }
const entry = (id: string, defaultRow: number, defaultX: number, width = 1.5): PlaceEntry => ({
  id,
  width,
  height: 2,
  depth: 0.2,
  defaultColumn: 0,
  defaultRow,
  defaultX,
  minRow: defaultRow,
})

describe('placeBooksOnRows', () => {
  it('reads rows left board, right board, next height', () => {
    const rows = buildRows(computeMetrics({ viewWidth: 16, viewHeight: 14.2, pageCount: 2, layout: 'double', view, compact: false }))
    expect(rows.map((r) => r.key)).toEqual([
      'column-0-row-0',
      'column-1-row-0',
      'column-0-row-1',
      'column-1-row-1',
      'column-2-row-0',
      'column-3-row-0',
      'column-2-row-1',
      'column-3-row-1',
    ])
  })
  it('a row that is too full sends its last books onto the next board; the last board keeps extras', () => {
    const rows = buildRows(m)
    const cap = 3
    const placed = placeBooksOnRows(
      ['a', 'b', 'c', 'd'].map((id, i) => entry(id, 0, i)),
      rows,
      cap,
      geo,
    )
    expect(rows.map((r) => r.books.map((b) => b.bookId))).toEqual([['a', 'b', 'c'], ['d']])
    const crowd = placeBooksOnRows(
      ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'].map((id, i) => entry(id, 1, i)),
      rows,
      cap,
      geo,
    )
    // Held back from row 0 by their default row, then redone without it: the last row keeps the rest.
    expect(rows.map((r) => r.books.map((b) => b.bookId))).toEqual([
      ['a', 'b', 'c'],
      ['d', 'e', 'f', 'g', 'h'],
    ])
    expect(placed.every((p) => p.xRatio >= 0 && p.xRatio <= 1)).toBe(true)
    expect(crowd).toHaveLength(8)
  })
  it('books wait for their default row; a group is centred and stays between the ropes', () => {
    const rows = buildRows(m)
    placeBooksOnRows([entry('late', 1, 0), entry('early', 0, 5)], rows, 4, geo)
    expect(rows.map((r) => r.books.map((b) => b.bookId))).toEqual([['early'], ['late']])
    expect(rows[0].books[0].x).toBeCloseTo(rows[0].centerX)
    const wide = placeBooksOnRows([entry('w', 0, 0, rows[0].rightX - rows[0].leftX)], rows, 4, geo)
    expect(wide[0].x).toBeCloseTo(rows[0].centerX)
    const [one] = placeBooksOnRows([entry('x', 0, 0, 0.5), entry('y', 0, 1, 0.5)], rows, 4, geo)
    expect(one.x - 0.25).toBeGreaterThanOrEqual(rows[0].ropeLeftX + m.ropeClearance - 1e-9)
  })
  it('a book beside a rope comes forward, one in the middle rests at -0.06', () => {
    const [row] = buildRows(m)
    expect(ropeDepth(row, row.centerX, 1, 0.2, m.ropeClearance)).toBe(-0.06)
    const near = ropeDepth(row, row.ropeLeftX + 0.5, 1, 0.2, m.ropeClearance)
    expect(near).toBeCloseTo(-0.08 + 0.45 - 0.18 + m.ropeClearance - 0.1)
  })
})
