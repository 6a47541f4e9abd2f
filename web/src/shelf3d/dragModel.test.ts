import { describe, expect, it } from 'vitest'
import { defaultViewSettings } from '../shelves/viewSettings'
import { computeMetrics } from './metrics'
import { buildRows, placeBooksOnRows, type PlaceEntry } from './rowPlacement'
import { EdgePageRequest, collectPlacements, edgeScrollSpeed, insertionIndex, previewReflow, targetRow } from './dragModel'

const view = { ...defaultViewSettings(), singleVisibleRows: 2 }
const m = computeMetrics({ viewWidth: 16, viewHeight: 14.2, pageCount: 2, layout: 'double', view, compact: false })
const geo = { ropes: true, ropeClearance: m.ropeClearance }
const sized = (id: string) => ({ id, width: 1, height: 2, depth: 0.2 })

function shelfWith(lists: string[][]) {
  const rows = buildRows(m)
  const entries: PlaceEntry[] = []
  lists.forEach((ids, r) => ids.forEach((id, i) => entries.push({ ...sized(id), defaultColumn: rows[r].columnIndex, defaultRow: rows[r].rowIndex, defaultX: i, minRow: rows[r].orderIndex })))
  placeBooksOnRows(entries, rows, 2, geo)
  return rows
}

describe('drag model', () => {
  it('the target row is the nearest by height; the insertion index counts books left of the pointer', () => {
    const rows = shelfWith([['a', 'b'], ['c']])
    expect(targetRow(rows, rows[1].centerX, rows[1].bookCenterY + 0.3)).toBe(rows[1])
    expect(targetRow(rows, rows[2].centerX, rows[2].bookCenterY - 0.2)).toBe(rows[2])
    expect(insertionIndex(rows[0], 'x', rows[0].books[0].x + 0.01, true)).toBe(1)
    expect(insertionIndex(rows[0], 'a', rows[0].rightX + 5, true)).toBe(1)
  })
  it('a book dropped into a full row pushes its last book onto the next board (preview)', () => {
    const rows = shelfWith([['a', 'b'], ['c', 'd']])
    const sizes = new Map(['a', 'b', 'c', 'd'].map((id) => [id, sized(id)]))
    const preview = previewReflow(rows, sizes, 'd', rows[0], 1, 2, geo)
    const on = (row: number) => [...preview.values()].filter((p) => p.row === rows[row]).sort((x, y) => x.x - y.x).map((p) => p.id)
    expect(on(0)).toEqual(['a', 'd'])
    expect(on(1)).toEqual(['b', 'c'])
    // From a later row to an earlier one the source closes up; dragging down shifts later rows only.
    const down = previewReflow(rows, sizes, 'a', rows[1], 2, 2, geo)
    expect([...down.values()].filter((p) => p.row === rows[0]).map((p) => p.id)).toEqual(['b'])
    expect([...down.values()].filter((p) => p.row === rows[1]).map((p) => p.id)).toEqual(['c', 'd'])
    expect([...down.values()].filter((p) => p.row === rows[2]).map((p) => p.id)).toEqual(['a'])
  })
  it('collects slots in reading order; the last row keeps what overflows', () => {
    const rows = buildRows(m)
    const at = (r: number, ids: string[]) => ({ row: rows[r], books: ids.map((id, i) => ({ id, x: rows[r].leftX + 0.5 + i * 1.5, width: 1 })) })
    const placements = collectPlacements([at(0, ['a', 'b', 'c']), at(1, ['d']), at(4, ['e'])], 2, 2, 2)
    const by = Object.fromEntries(placements.map((p) => [p.bookId, [p.columnIndex, p.rowIndex, p.slotIndex]]))
    // Page capacity 8; "c" overflows from the top-left board onto the top-right one, before "d".
    expect(by).toEqual({ a: [0, 0, 0], b: [0, 0, 1], c: [0, 1, 2], d: [0, 1, 3], e: [1, 0, 0] })
    const last = collectPlacements([at(7, ['x', 'y', 'z'])], 2, 2, 2)
    expect(last.map((p) => p.bookId)).toEqual(['x', 'y', 'z'])
    expect(last.every((p) => p.xRatio >= 0 && p.xRatio <= 1)).toBe(true)
  })
  it('edge scrolling grows toward the edge; the new-page request fires once and re-arms', () => {
    expect(edgeScrollSpeed(500, 1000).speed).toBe(0)
    expect(edgeScrollSpeed(0, 1000).speed).toBeCloseTo(-0.78 * 16.67)
    expect(edgeScrollSpeed(1000 - 70, 1000).speed).toBeCloseTo(Math.pow(0.5, 1.35) * 0.78 * 16.67)
    const req = new EdgePageRequest()
    expect([req.update(990, 1000, true), req.update(995, 1000, true), req.update(850, 1000, true), req.update(800, 1000, true), req.update(990, 1000, true)])
      .toEqual([true, false, false, false, true])
  })
})
