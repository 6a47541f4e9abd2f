// Laying the pages out on the boards: layout requests and what holds them
// back (a drag, a pan, a settling drop, gliding books), the layout itself
// (metrics, rows, boards, books placed) and the report of books the layout
// moved to another page.
import { TEXT } from './sceneText'
import { VISIBLE_HEIGHT, bookSize, computeMetrics, pageIndexOf, pageToColumns, readingIndex, type BookSize } from './metrics'
import { buildRows, placeBooksOnRows, type PlaceEntry } from './rowPlacement'
import type { Card } from './shelfTypes'
import { glidingBooks, placeBook } from './shelfBooks'
import { layoutKeys } from './shelfKeys'
import { placementsNow, updateDrag } from './shelfDrag'
import { refreshHighlights } from './shelfHighlights'
import { goToPage, now, shellFits, showToast, type ShelfState } from './shelfState'

const LAYOUT_HOLD_CAP_MS = 4000
const PAGE_ADDED_TOAST_MS = 2200

export function allCards(s: ShelfState): { card: Card; page: number }[] {
  const out: { card: Card; page: number }[] = []
  s.props.columns.forEach((p, i) => p.sections.forEach((sec) => sec.books.forEach((card) => out.push({ card, page: i }))))
  return out
}

export function requestLayout(s: ShelfState, force = false): void {
  s.wake()
  if (s.layoutRequestedAt === null) s.layoutRequestedAt = now()
  if (force) s.layoutForced = true
}

export function runLayoutIfDue(s: ShelfState, t: number): void {
  if (s.layoutRequestedAt === null && !s.layoutPending) return
  const waited = s.layoutRequestedAt === null ? 0 : t - s.layoutRequestedAt
  const held = s.mode === 'pan' || s.mode === 'drag' || t < s.dropSettleUntil || s.scroll.motion.target !== null || glidingBooks(s.books)
  if (!s.layoutForced && held && waited < LAYOUT_HOLD_CAP_MS) return
  if (layoutShelfScene(s)) {
    s.layoutRequestedAt = null
    s.layoutForced = false
    s.layoutPending = false
  }
}

/** Lays out boards, backdrops and books; answers false when postponed (shell too small or no scene). */
export function layoutShelfScene(s: ShelfState, options: { appended?: boolean } = {}): boolean {
  const { look, shelfGroup, props, books } = s
  if (!look || !shelfGroup || !s.shell.value) return false
  if (!shellFits(s)) {
    s.layoutPending = true
    return false
  }
  const t = now()
  const H = VISIBLE_HEIGHT
  const W = H * look.camera.aspect
  const keys = layoutKeys(props.layout, s.view.value, s.compact.value, { W, H })
  if (keys.geometry !== s.lastGeometryKey) s.geometryChangedAt = t
  const keepMeshes = keys.structure === s.lastStructureKey
  const firstLayout = books.size === 0
  const oldTotal = s.metrics?.totalWidth ?? 0
  s.lastGeometryKey = keys.geometry
  s.lastStructureKey = keys.structure
  s.layoutVersion++

  const m = computeMetrics({
    viewWidth: W,
    viewHeight: H,
    pageCount: s.pageCount.value,
    layout: props.layout,
    view: s.view.value,
    compact: s.compact.value,
  })
  s.metrics = m
  if (m.rowCapacity !== s.reportedCapacity) {
    s.reportedCapacity = m.rowCapacity
    s.emit('row-capacity', m.rowCapacity)
  }
  if (m.maxRows !== s.reportedRows) {
    s.reportedRows = m.maxRows
    s.emit('row-count', m.maxRows)
  }
  const rows = buildRows(m)
  s.rows = rows

  // Backdrops and boards (rebuilt only when their shape or the theme changed).
  const bd = s.boards.sync(look, shelfGroup, m, rows, props.theme.id)

  // Default spots, then the placement on the rows.
  const X = m.columnsPerPage
  const entries: PlaceEntry[] = []
  const sizes = new Map<string, { card: Card; size: BookSize; page: number }>()
  props.columns.forEach((page, p) => {
    const list = page.sections.flatMap((sec) => sec.books)
    for (const spot of pageToColumns(list, pageIndexOf(page.id, p), m.rowCapacity, m.maxRows, X)) {
      const size = bookSize(spot.card, m)
      sizes.set(spot.card.id, { card: spot.card, size, page: p })
      entries.push({
        id: spot.card.id,
        width: size.width,
        height: size.height,
        depth: size.depth,
        defaultColumn: p * X + spot.columnInPage,
        defaultRow: spot.row,
        defaultX: spot.positionInRow,
        minRow: readingIndex(p, spot.row, spot.columnInPage, m.maxRows, X),
      })
    }
  })
  const placed = placeBooksOnRows(entries, rows, m.rowCapacity, { ropes: m.ropes, ropeClearance: m.ropeClearance })

  // In-place append: everything shifts left by half the added width without gliding.
  const shift = options.appended ? -(m.totalWidth - oldTotal) / 2 : 0
  if (shift) {
    for (const st of books.values()) {
      st.pos.x += shift
      if (st.tween) {
        st.tween.from.x += shift
        st.tween.to.x += shift
      }
    }
    if (s.mode === 'drag') s.dragPos.x += shift
    s.scroll.offset -= shift
    s.scroll.offsetGoal -= shift
    shelfGroup.position.x = s.scroll.offset
  }

  const shown = new Map<string, string>()
  let moved: string | null = null
  const placing = {
    look,
    group: shelfGroup,
    books,
    draggedId: s.mode === 'drag' ? s.pressBookId : '',
    reducedMotion: s.reducedMotion.value,
    layoutVersion: s.layoutVersion,
  }
  placed.forEach((pb, i) => {
    const info = sizes.get(pb.id)!
    if (!moved && pb.row.page !== info.page) moved = pb.id
    const base = { x: pb.x, y: pb.y, z: pb.z + 0.0006 * i }
    placeBook(placing, info.card, info.size, base, pb.row.key, keepMeshes)
    shown.set(pb.id, info.card.coverUrl ?? '')
  })
  for (const [id, st] of books) {
    if (shown.has(id)) continue
    shelfGroup.remove(st.visual.group)
    st.visual.dispose()
    books.delete(id)
  }
  look.layoutDone(
    {
      totalWidth: m.totalWidth,
      backdropHeight: bd.height,
      shadowHalfHeight: bd.shadowHalfHeight,
      backdropTop: bd.top,
      backdropBottom: bd.bottom,
    },
    shown,
  )
  s.lastPageCount = s.pageCount.value
  refreshHighlights(s)
  // The offset glides like the books do, so a relayout moves nothing abruptly.
  s.scroll.updateGoal(firstLayout)

  if (s.snapToAddedPage && s.pageCount.value > s.addedPageFrom) {
    s.snapToAddedPage = false
    goToPage(s, s.pendingSnap ?? s.pageCount.value - 1)
    s.pendingSnap = null
    showToast(s, TEXT.pageAdded, PAGE_ADDED_TOAST_MS)
  } else if (s.pendingSnap !== null) {
    goToPage(s, s.pendingSnap)
    s.pendingSnap = null
  } else if (options.appended) {
    goToPage(s, s.pageCount.value - 1)
  }
  if (moved && s.mode === 'idle') scheduleAutoReport(s, moved, s.layoutVersion)
  if (s.mode === 'drag') updateDrag(s)
  return true
}

function scheduleAutoReport(s: ShelfState, anchor: string, version: number): void {
  clearTimeout(s.autoReportTimer)
  let tries = 0
  const attempt = () => {
    if (version !== s.layoutVersion || s.mode !== 'idle') return
    if (now() - s.geometryChangedAt < 800) {
      if (++tries <= 6) s.autoReportTimer = setTimeout(attempt, 800)
      return
    }
    const placements = placementsNow(s)
    if (placements.length !== s.books.size) return
    if (now() - s.lastAutoReportAt < 400) return
    s.lastAutoReportAt = now()
    s.emit('place-books', placements, anchor)
  }
  s.autoReportTimer = setTimeout(attempt, 0)
}

/** Asks for a new last page; the layout that brings it scrolls there with the toast. */
export function requestAddedPage(s: ShelfState): void {
  s.snapToAddedPage = true
  s.addedPageFrom = s.pageCount.value
  s.emit('create-horizontal-page')
}

/** A page is about to be deleted: the next layout shows the page before it. */
export function prepareHorizontalPageDeletion(s: ShelfState, index: number): void {
  s.pendingSnap = Math.max(0, Math.round(index) - 1)
}

/** Scrolls to a page at once, releasing the holds a drop put on the layout. */
export function setHorizontalPageSnap(s: ShelfState, index: number): void {
  s.dropSettleUntil = 0
  s.expectDropEcho = false
  if (s.layoutRequestedAt !== null) s.layoutForced = true
  goToPage(s, index)
}
