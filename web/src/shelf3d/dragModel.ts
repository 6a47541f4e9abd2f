// What a dragged book does to the shelf: which row it aims at, where it goes
// in that row, how the other books make room, and the placements a drop reports.
import type { BookPlacement } from '../shelves/pagedLayout'
import { BOARD_DEPTH, BOARD_Z, clamp } from './metrics'
import { fillRow, layoutRow, xRatioOf, type RopeGeometry, type ShelfRow } from './rowPlacement'

export const DRAG_THRESHOLD_PX = 6

/** Nearest row by vertical distance, horizontal distance outside its span and reading order. */
export function targetRow(rows: ShelfRow[], x: number, y: number): ShelfRow | null {
  let best: ShelfRow | null = null
  let bestCost = Infinity
  for (const row of rows) {
    const outside = x < row.leftX ? row.leftX - x : x > row.rightX ? x - row.rightX : 0
    const cost = Math.abs(y - row.bookCenterY) * 4.2 + outside * 0.7 + row.orderIndex * 0.001
    if (cost < bestCost) {
      bestCost = cost
      best = row
    }
  }
  return best
}

/** Books of the row (without the dragged one) at or left of the pointer, which is kept between the ropes. */
export function insertionIndex(row: ShelfRow, draggedId: string, pointerX: number, ropes: boolean): number {
  const x = ropes ? clamp(pointerX, row.ropeLeftX, row.ropeRightX) : pointerX
  return row.books.filter((b) => b.bookId !== draggedId && b.x <= x).length
}

export interface SizedEntry {
  id: string
  width: number
  height: number
  depth: number
}
export interface PreviewSpot {
  id: string
  row: ShelfRow
  x: number
  y: number
  z: number
  xRatio: number
}

/**
 * Preview while dragging: the source row (when earlier) closes its gap; from the
 * target row on the books flow in reading order with the dragged one inserted,
 * each staying on or after its own row; what the last row cannot take stays on it.
 */
export function previewReflow(
  rows: ShelfRow[],
  sizes: Map<string, SizedEntry>,
  draggedId: string,
  target: ShelfRow,
  insertAt: number,
  capacity: number,
  geo: RopeGeometry,
): Map<string, PreviewSpot> {
  const out = new Map<string, PreviewSpot>()
  const put = (row: ShelfRow, list: SizedEntry[]) => {
    for (const p of layoutRow(row, list, geo)) out.set(p.entry.id, { id: p.entry.id, row, x: p.x, y: p.y, z: p.z, xRatio: p.xRatio })
  }
  const ordered = [...rows].sort((a, b) => a.orderIndex - b.orderIndex)
  const ti = ordered.indexOf(target)
  if (ti < 0) return out
  const source = ordered.findIndex((r) => r.books.some((b) => b.bookId === draggedId))
  if (source >= 0 && source < ti) {
    put(
      ordered[source],
      ordered[source].books
        .filter((b) => b.bookId !== draggedId)
        .map((b) => sizes.get(b.bookId))
        .filter((e): e is SizedEntry => !!e),
    )
  }
  type Q = SizedEntry & { minRow: number }
  const queue: Q[] = []
  for (let i = ti; i < ordered.length; i++) {
    const row = ordered[i]
    const list = row.books
      .filter((b) => b.bookId !== draggedId)
      .map((b) => sizes.get(b.bookId))
      .filter((e): e is SizedEntry => !!e)
    const items: Q[] = list.map((e) => ({ ...e, minRow: row.orderIndex }))
    if (i === ti) {
      const dragged = sizes.get(draggedId)
      if (dragged) items.splice(clamp(insertAt, 0, items.length), 0, { ...dragged, minRow: row.orderIndex })
    }
    queue.push(...items)
  }
  const lists = ordered.slice(ti).map((row) => fillRow(queue, row, capacity, true))
  lists[lists.length - 1].push(...queue)
  ordered.slice(ti).forEach((row, k) => put(row, lists[k]))
  return out
}

/** Depth of a dragged book: in front of any board it is over, never behind 0.32. */
export function dragDepth(rows: ShelfRow[], x: number, y: number, bookHeight: number, depth: number, ropeSideZ: number): number {
  let z = 0.32
  const front = BOARD_Z + (BOARD_DEPTH + depth) / 2 + 0.06
  for (const row of rows) {
    if (Math.abs(x - row.centerX) > row.boardWidth / 2 + 0.08) continue
    // Vertical distance between the book's extent and the board.
    const bottom = y - bookHeight / 2,
      top = y + bookHeight / 2
    const gapV = bottom > row.boardTopY ? bottom - row.boardTopY : top < row.boardBottomY ? row.boardBottomY - top : 0
    const blend = clamp(1 - gapV / 0.12, 0, 1)
    if (blend <= 0) continue
    z = Math.max(z, 0.32 + (Math.max(front, ropeSideZ + 0.12) - 0.32) * blend)
  }
  return Math.max(0.32, z)
}

/** Edge scrolling speed in px per frame while dragging near a side (0 outside the zones). */
export function edgeScrollSpeed(localX: number, width: number): { speed: number; zone: number; side: -1 | 0 | 1 } {
  const zone = Math.min(140, width * 0.2)
  if (zone <= 0) return { speed: 0, zone, side: 0 }
  if (localX < zone) {
    const s = Math.min(1, (zone - localX) / zone)
    return { speed: -Math.pow(s, 1.35) * 0.78 * 16.67, zone, side: -1 }
  }
  if (localX > width - zone) {
    const s = Math.min(1, (localX - (width - zone)) / zone)
    return { speed: Math.pow(s, 1.35) * 0.78 * 16.67, zone, side: 1 }
  }
  return { speed: 0, zone, side: 0 }
}

/** One-shot "new page" request from the right edge: fires once, re-arms 28 % of the zone away. */
export class EdgePageRequest {
  private fired = false
  /** Answers true when the request should be sent now. */
  update(localX: number, width: number, atLastPage: boolean): boolean {
    const zone = Math.min(140, width * 0.2)
    if (this.fired) {
      if (localX < width - zone - zone * 0.28) this.fired = false
      return false
    }
    if (atLastPage && zone > 0 && localX > width - zone) {
      this.fired = true
      return true
    }
    return false
  }
  reset(): void {
    this.fired = false
  }
}

export interface CollectRow {
  row: ShelfRow
  books: { id: string; x: number; width: number }[]
}

/**
 * Placements of every book: rows in reading order, books by x; a row's books
 * beyond its capacity move to the next row, and the last row keeps the rest.
 */
export function collectPlacements(rows: CollectRow[], capacity: number, rowsPerPage: number, columnsPerPage: number): BookPlacement[] {
  const C = Math.max(capacity, rowsPerPage * capacity * columnsPerPage)
  const ordered = [...rows].sort((a, b) => a.row.orderIndex - b.row.orderIndex)
  const out: BookPlacement[] = []
  let carry: { id: string; x: number; width: number }[] = []
  ordered.forEach((r, i) => {
    const list = [...carry, ...[...r.books].sort((a, b) => a.x - b.x)]
    const last = i === ordered.length - 1
    const kept = last ? list : list.slice(0, capacity)
    carry = last ? [] : list.slice(capacity)
    const slotRow = r.row.rowIndex * columnsPerPage + r.row.columnInPage
    kept.forEach((b, index) => {
      const slot = r.row.page * C + slotRow * capacity + index
      const page = Math.floor(slot / C)
      const slotIndex = slot - page * C
      out.push({
        bookId: b.id,
        columnIndex: page,
        rowIndex: Math.floor(slotIndex / capacity),
        xRatio: xRatioOf(r.row, b.x, b.width),
        slotIndex,
      })
    })
  })
  return out
}
