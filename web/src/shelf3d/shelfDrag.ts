// Dragging a book: the dragged book follows the pointer above the boards, the
// others make room as a preview, and the drop settles everything and reports
// the new placements.
import type { BookPlacement } from '../shelves/pagedLayout'
import { clamp } from './metrics'
import { collectPlacements, dragDepth, insertionIndex, previewReflow, targetRow } from './dragModel'
import { startSettle } from './bookMotion'
import { registerRows, sizeMap } from './shelfBooks'
import { goToPage, now, type ShelfState } from './shelfState'

const DROP_SETTLE_MS = 2340
const DROP_ECHO_MS = 420

/** Where every book stands now, as the caller stores it. */
export function placementsNow(s: ShelfState): BookPlacement[] {
  if (!s.metrics) return []
  return collectPlacements(
    s.rows.map((row) => ({ row, books: row.books.map((b) => ({ id: b.bookId, x: b.x, width: b.width })) })),
    s.metrics.rowCapacity,
    s.metrics.maxRows,
    s.metrics.columnsPerPage,
  )
}

export function updateDrag(s: ShelfState): void {
  const st = s.books.get(s.pressBookId)
  if (!st || !s.metrics || !s.rows.length) return
  const hit = s.planeHit(s.pointerClient.x, s.pointerClient.y, st.base.z)
  if (!hit) return
  const m = s.metrics
  const limitX = Math.max(m.viewWidth / 2 - 0.6, m.totalWidth / 2 - 0.6)
  const limitY = m.viewHeight / 2 - 0.5
  const x = clamp(hit.x - s.grabOffset.x, -limitX, limitX)
  const y = clamp(hit.y - s.grabOffset.y, -limitY, limitY)
  s.dragPos = { x, y, z: dragDepth(s.rows, x, y, st.size.height, st.size.depth, st.base.z) }
  const row = targetRow(s.rows, hit.x, hit.y)
  if (!row) return
  const at = insertionIndex(row, st.id, hit.x, m.ropes)
  const preview = previewReflow(s.rows, sizeMap(s.books), st.id, row, at, m.rowCapacity, { ropes: m.ropes, ropeClearance: m.ropeClearance })
  s.dragTarget = preview.get(st.id) ?? null
  for (const other of s.books.values()) {
    if (other.id === st.id) continue
    other.preview = preview.get(other.id) ?? null
    if (other.preview) other.tween = null
  }
}

export function drop(s: ShelfState): void {
  const st = s.books.get(s.pressBookId)
  if (!st || !s.metrics) return
  const t = now()
  if (!s.dragTarget) updateDrag(s)
  const spot = s.dragTarget
  if (spot) {
    st.base = { x: spot.x, y: spot.y, z: spot.z }
    st.rowKey = spot.row.key
  }
  st.tween = startSettle(st.pos, st.base, s.reducedMotion.value)
  if (!st.tween) st.pos = { ...st.base }
  st.hoverSuppressUntil = t + 700
  for (const other of s.books.values()) {
    if (other.id === st.id || !other.preview) continue
    other.base = { x: other.preview.x, y: other.preview.y, z: other.preview.z }
    other.rowKey = other.preview.row.key
    other.preview = null
  }
  if (spot) goToPage(s, spot.row.page)
  s.dragTarget = null
  registerRows(s.rows, s.books, false)
  s.dropSettleUntil = t + DROP_SETTLE_MS
  s.dropEchoUntil = t + DROP_ECHO_MS
  s.expectDropEcho = true
  const placements = placementsNow(s)
  if (placements.length) s.emit('place-books', placements, st.id)
}
