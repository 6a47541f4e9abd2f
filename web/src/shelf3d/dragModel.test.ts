import { describe, expect, it } from 'vitest'
import { defaultViewSettings } from '../shelves/viewSettings'
import { computeMetrics } from './metrics'
import { buildRows, placeBooksOnRows, type PlaceEntry, type ShelfRow } from './rowPlacement'
import { EdgePageRequest, collectPlacements, edgeScrollSpeed, insertionIndex, previewReflow, targetRow } from './dragModel'

const view = { ...defaultViewSettings(), singleVisibleRows: 2 }
const m = computeMetrics({ viewWidth: 16, viewHeight: 14.2, pageCount: 2, layout: 'double', view, compact: false })
const geo = { ropes: true, ropeClearance: m.ropeClearance }
const sized = (id: string) => ({ id, width: 1, height: 2, depth: 0.2 })

function shelfWith(lists: string[][]) {
  const rows = buildRows(m)
  const entries: PlaceEntry[] = []
  lists.forEach((ids, r) =>
    ids.forEach((id, i) =>
      entries.push({
        ...sized(id),
        defaultColumn: rows[r].columnIndex,
        defaultRow: rows[r].rowIndex,
        defaultX: i,
        minRow: rows[r].orderIndex,
      }),
    ),
  )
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
    const rows = shelfWith([
      ['a', 'b'],
      ['c', 'd'],
    ])
    const sizes = new Map(['a', 'b', 'c', 'd'].map((id) => [id, sized(id)]))
    const preview = previewReflow(rows, sizes, 'd', rows[0], 1, 2, geo)
    const on = (row: number) =>
      [...preview.values()]
        .filter((p) => p.row === rows[row])
        .sort((x, y) => x.x - y.x)
        .map((p) => p.id)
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
    const at = (r: number, ids: string[]) => ({
      row: rows[r],
      books: ids.map((id, i) => ({ id, x: rows[r].leftX + 0.5 + i * 1.5, width: 1 })),
    })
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
    expect([
      req.update(990, 1000, true),
      req.update(995, 1000, true),
      req.update(850, 1000, true),
      req.update(800, 1000, true),
      req.update(990, 1000, true),
    ]).toEqual([true, false, false, false, true])
  })
})

describe('drop round trip', () => {
  it('placements fed through placeBooks lay the books out again exactly as the preview showed them', async () => {
    const { placeBooks, buildHorizontalPages, pageCapacity } = await import('../shelves/pagedLayout')
    const { pageToColumns, readingIndex } = await import('./metrics')
    const cap = 2
    const C = pageCapacity('double', cap, 2)
    const layoutRows = (pages: { id: string; sections: { books: { id: string; order: number; title: string }[] }[] }[]) => {
      const rows = buildRows(m)
      const entries: PlaceEntry[] = []
      pages.forEach((page, p) =>
        pageToColumns(page.sections[0].books, p, cap, 2, 2).forEach((s) =>
          entries.push({
            ...sized(s.card.id),
            defaultColumn: p * 2 + s.columnInPage,
            defaultRow: s.row,
            defaultX: s.positionInRow,
            minRow: readingIndex(p, s.row, s.columnInPage, 2, 2),
          }),
        ),
      )
      placeBooksOnRows(entries, rows, cap, geo)
      return rows
    }
    const books = Array.from({ length: 7 }, (_, i) => ({
      id: `b${i}`,
      title: `t${i}`,
      order: i,
      manualLayout: null,
      manualColumnIndex: null,
      manualRowIndex: null,
      manualXRatio: null,
      updatedAt: 0,
    }))
    const rows = layoutRows(buildHorizontalPages(books, undefined, 1, C, cap))
    // Drag b0 into the full top-right board, before its first book.
    const sizes = new Map(books.map((b) => [b.id, sized(b.id)]))
    const preview = previewReflow(rows, sizes, 'b0', rows[1], 0, cap, geo)
    // After the drop every book rests where the preview put it (rows the preview left alone keep theirs).
    const dropped = rows.map((row) => {
      const moved = [...preview.values()].filter((p) => p.row === row).map((p) => ({ id: p.id, x: p.x, width: 1 }))
      const stayed = row.books.filter((b) => !preview.has(b.bookId)).map((b) => ({ id: b.bookId, x: b.x, width: 1 }))
      return { row, books: [...moved, ...stayed] }
    })
    const placements = collectPlacements(dropped, cap, 2, 2)
    const result = placeBooks({
      books,
      placements,
      anchorId: 'b0',
      storedExtra: 1,
      requestedPageCount: 2,
      capacity: C,
      rowCapacity: cap,
      layout: 'double',
      now: 1,
    })!
    const again = layoutRows(buildHorizontalPages(result.books, result.map, result.extraPages, C, cap))
    const members = (rs: ShelfRow[]) => rs.map((r) => r.books.map((b) => b.bookId))
    expect(members(again)).toEqual(dropped.map((d) => [...d.books].sort((a, b) => a.x - b.x).map((b) => b.id)))
    expect(members(again).slice(0, 4)).toEqual([['b1'], ['b0', 'b2'], ['b3', 'b4'], ['b5', 'b6']])
  })
})
