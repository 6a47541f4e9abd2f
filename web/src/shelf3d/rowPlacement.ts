// Rows (one per board) and where the books stand on them: filling in reading
// order, centring each row, keeping books between the ropes and bringing them
// forward next to a rope.
import {
  BOOK_GAP,
  BOOK_Z,
  BOARD_DEPTH,
  BOARD_Z,
  ROPE_INSET,
  boardY,
  clamp,
  columnCenterX,
  readingIndex,
  type ShelfMetrics,
} from './metrics'

export interface RowBook {
  bookId: string
  x: number
  width: number
  left: number
  right: number
}

export interface ShelfRow {
  key: string
  orderIndex: number
  page: number
  columnInPage: number
  columnIndex: number
  rowIndex: number
  centerX: number
  boardWidth: number
  leftX: number
  rightX: number
  boardPadding: number
  boardTopY: number
  boardBottomY: number
  bookY: number
  /** Vertical centre of a nominal book on this row (drag target). */
  bookCenterY: number
  baseZ: number
  ropeLeftX: number
  ropeRightX: number
  books: RowBook[]
}

/** Every visual column × visible row, in reading order. */
export function buildRows(m: ShelfMetrics): ShelfRow[] {
  const rows: ShelfRow[] = []
  for (let page = 0; page < m.pageCount; page++) {
    for (let row = 0; row < m.maxRows; row++) {
      for (let col = 0; col < m.columnsPerPage; col++) {
        const columnIndex = page * m.columnsPerPage + col
        const cx = columnCenterX(m, page, col)
        const y = boardY(m, row)
        const top = y + m.boardThickness / 2
        const ropeOffset = m.columnWidth / 2 - ROPE_INSET
        rows.push({
          key: `column-${columnIndex}-row-${row}`,
          orderIndex: readingIndex(page, row, col, m.maxRows, m.columnsPerPage),
          page,
          columnInPage: col,
          columnIndex,
          rowIndex: row,
          centerX: cx,
          boardWidth: m.columnWidth,
          leftX: cx - m.rowUsableWidth / 2,
          rightX: cx + m.rowUsableWidth / 2,
          boardPadding: m.padding,
          boardTopY: top,
          boardBottomY: y - m.boardThickness / 2,
          bookY: top,
          bookCenterY: top + m.nominalBookHeight / 2,
          baseZ: BOOK_Z,
          ropeLeftX: cx - ropeOffset,
          ropeRightX: cx + ropeOffset,
          books: [],
        })
      }
    }
  }
  return rows.sort((a, b) => a.orderIndex - b.orderIndex)
}

export interface PlaceEntry {
  id: string
  width: number
  height: number
  depth: number
  defaultColumn: number
  defaultRow: number
  defaultX: number
  /** Reading index of the default row; the entry is not placed on an earlier row. */
  minRow: number
}

export interface PlacedBook {
  id: string
  row: ShelfRow
  rowListIndex: number
  x: number
  y: number
  z: number
  width: number
  height: number
  xRatio: number
}

export interface RopeGeometry {
  ropes: boolean
  ropeClearance: number
}

const rowWidth = (list: { width: number }[]) => list.reduce((s, e) => s + e.width, 0) + Math.max(0, list.length - 1) * BOOK_GAP

/** Rule 2: take entries in turn while they fit by width and count; a row always takes one. */
export function fillRow<T extends { width: number; minRow?: number }>(
  queue: T[],
  row: { orderIndex: number; leftX: number; rightX: number },
  capacity: number,
  useMin: boolean,
): T[] {
  const taken: T[] = []
  const usable = row.rightX - row.leftX
  let width = 0
  for (let i = 0; i < queue.length && taken.length < capacity;) {
    const e = queue[i]
    if (useMin && (e.minRow ?? 0) > row.orderIndex) {
      i++
      continue
    }
    const next = taken.length ? width + BOOK_GAP + e.width : e.width
    if (taken.length && next > usable + 1e-9) break
    taken.push(e)
    width = next
    queue.splice(i, 1)
  }
  return taken
}

/** Resting z of a book: forward next to a rope position (also when ropes are hidden). */
export function ropeDepth(row: ShelfRow, x: number, width: number, depth: number, ropeClearance: number): number {
  const o = Math.max(0.44, width * 0.58 + 0.14)
  let k = 0
  for (const rx of [row.ropeLeftX, row.ropeRightX]) {
    const d = Math.max(0, Math.abs(x - rx) - width / 2)
    k = Math.max(k, 1 - d / o)
  }
  k = clamp(k, 0, 1)
  const forward = BOARD_Z + BOARD_DEPTH / 2 - 0.18 + ropeClearance - depth / 2
  return BOOK_Z + (forward - BOOK_Z) * k
}

export function xRatioOf(row: { leftX: number; rightX: number }, x: number, width: number): number {
  const span = row.rightX - row.leftX - width
  if (!(span > 1e-9)) return 0
  return clamp((x - (row.leftX + width / 2)) / span, 0, 1)
}

/** Positions of a row's books (in their order): centred as a group, clamped between the ropes. */
export function layoutRow<T extends { id: string; width: number; height: number; depth: number }>(
  row: ShelfRow,
  list: T[],
  geo: RopeGeometry,
): { entry: T; x: number; y: number; z: number; xRatio: number }[] {
  const usable = row.rightX - row.leftX
  let cursor = row.leftX + (usable - rowWidth(list)) / 2
  return list.map((entry) => {
    let x = cursor + entry.width / 2
    cursor += entry.width + BOOK_GAP
    if (geo.ropes) {
      const lo = row.ropeLeftX + geo.ropeClearance + entry.width / 2
      const hi = row.ropeRightX - geo.ropeClearance - entry.width / 2
      x = lo > hi ? row.centerX : clamp(x, lo, hi)
    }
    return {
      entry,
      x,
      y: row.bookY + entry.height / 2,
      z: ropeDepth(row, x, entry.width, entry.depth, geo.ropeClearance),
      xRatio: xRatioOf(row, x, entry.width),
    }
  })
}

/** Places every entry on the rows (given in reading order), registering them on their rows. */
export function placeBooksOnRows(entries: PlaceEntry[], rows: ShelfRow[], capacity: number, geo: RopeGeometry): PlacedBook[] {
  if (!rows.length) return []
  const sorted = [...entries].sort((a, b) => a.defaultColumn - b.defaultColumn || a.defaultRow - b.defaultRow || a.defaultX - b.defaultX)
  const fill = (useMin: boolean) => {
    const queue = [...sorted]
    const lists = rows.map((row) => fillRow(queue, row, capacity, useMin))
    return { lists, rest: queue }
  }
  let result = fill(true)
  if (result.rest.length) {
    result = fill(false)
    result.lists[rows.length - 1].push(...result.rest)
  }
  const placed: PlacedBook[] = []
  rows.forEach((row, i) => {
    row.books = []
    for (const p of layoutRow(row, result.lists[i], geo)) {
      placed.push({
        id: p.entry.id,
        row,
        rowListIndex: i,
        x: p.x,
        y: p.y,
        z: p.z,
        width: p.entry.width,
        height: p.entry.height,
        xRatio: p.xRatio,
      })
      row.books.push({ bookId: p.entry.id, x: p.x, width: p.entry.width, left: p.x - p.entry.width / 2, right: p.x + p.entry.width / 2 })
    }
    row.books.sort((a, b) => a.x - b.x)
  })
  return placed
}
