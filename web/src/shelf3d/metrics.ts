// Layout measures of the 3D shelf: column and board widths, rows that fit,
// books per board, book sizes and where each page's books go by default.
// Pure numbers in scene units so the component only applies them.
import { BOOK_SIZE_PRESETS, type ViewSettings } from '../shelves/viewSettings'
import { compareBooks } from '../shelves/pagedLayout'

export const FOV_DEG = 42
export const CAMERA_DISTANCE = 18.5
export const CAMERA_Y = 0.15
export const VISIBLE_HEIGHT = 2 * Math.tan(((FOV_DEG / 2) * Math.PI) / 180) * CAMERA_DISTANCE
export const BASE_BOOK_HEIGHT = 2.22
export const BOOK_GAP = 0.42
export const ROW_HEADROOM = 0.42
export const BOARD_DEPTH = 0.9
export const BOARD_Z = -0.08
export const BOOK_Z = -0.06
export const ROPE_INSET = 0.22
export const ROW_OFFSET = 1.05
export const MAX_ROW_CAPACITY = 18
export const MIN_COVER_SCALE = 0.72
export const MAX_COVER_SCALE = 1.6
export const DEFAULT_ASPECT = 0.72

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v))

export interface MetricsInput {
  /** Visible width and height at z = 0 (scene units). */
  viewWidth: number
  viewHeight: number
  pageCount: number
  layout: 'single' | 'double'
  view: ViewSettings
  compact: boolean
}

export interface ShelfMetrics {
  pageCount: number
  columnsPerPage: number
  columnWidth: number
  columnGap: number
  horizontalPageWidth: number
  totalWidth: number
  rowSpacing: number
  rowMaxHeight: number
  maxRows: number
  boardThickness: number
  topY: number
  padding: number
  rowCapacity: number
  coverMaxWidth: number
  backboardWidth: number
  // Derived values the rows, ropes and books need as well.
  viewWidth: number
  viewHeight: number
  bookScale: number
  ropes: boolean
  compact: boolean
  ropeRadius: number
  ropeClearance: number
  rowUsableWidth: number
  /** Nominal book height of a row (used for vertical placement and drag targets). */
  nominalBookHeight: number
  topBoardY: number
  topMargin: number
  bottomMargin: number
}

/** Rows that fit the visible height, limited by the user's setting. */
export function fittingRows(
  viewHeight: number,
  view: Pick<ViewSettings, 'rowSpacing' | 'topMargin' | 'bottomMargin' | 'boardThickness' | 'singleVisibleRows'>,
): number {
  const rowMax = view.rowSpacing - view.boardThickness - ROW_HEADROOM
  const h = Math.max(view.rowSpacing, viewHeight - view.topMargin - view.bottomMargin)
  const one = view.boardThickness + rowMax
  const fit = h <= one ? 1 : Math.floor((h - one) / view.rowSpacing + 0.000001) + 1
  return Math.max(1, Math.min(Math.max(1, Math.round(view.singleVisibleRows) || 1), fit))
}

/** Books per board: how many nominal covers fit one usable board width. */
export function rowCapacityFor(rowUsableWidth: number, rowMaxHeight: number): number {
  const n = Math.floor((rowUsableWidth + BOOK_GAP) / (rowMaxHeight * 0.72 + BOOK_GAP))
  return clamp(Number.isFinite(n) ? n : 1, 1, MAX_ROW_CAPACITY)
}

export function computeMetrics(input: MetricsInput): ShelfMetrics {
  const { view, compact } = input
  const W = input.viewWidth
  const H = input.viewHeight
  const X = input.layout === 'single' ? 1 : 2
  const P = Math.max(1, Math.round(input.pageCount) || 1)
  const gap = X > 1 || P > 1 ? clamp(W * 0.08, 0.96, 1.48) : 0
  const usable = compact ? Math.max(4.8, W - 0.9) : Math.max(8, W - 1.44)
  const columnWidth = X === 2 ? Math.max(3.2, (usable - gap) / 2) : usable
  const pageWidth = X === 2 ? 2 * columnWidth + gap : columnWidth
  const totalWidth = pageWidth * P + (P - 1) * gap
  const thickness = view.boardThickness
  const ropes = view.showSupportRopes || compact
  const ropeRadius = compact ? clamp(thickness * 0.16, 0.028, 0.04) : clamp(thickness * 0.11, 0.016, 0.024)
  const ropeClearance = Math.max(2.8 * ropeRadius, 0.028) + 0.01
  const padding = ropes
    ? Math.min(view.sideMargin, ROPE_INSET + ropeRadius + 0.12)
    : Math.min(view.sideMargin, Math.max(0.1, 3 * ropeRadius))
  const rowUsableWidth = Math.max(
    1.2,
    Math.min(columnWidth - 2 * padding, ropes ? columnWidth - 2 * (ROPE_INSET + ropeClearance) : columnWidth),
  )
  const coverMaxWidth = Math.max(0.5, Math.min(rowUsableWidth, columnWidth - 2 * (padding + ropeClearance)))
  const rowMaxHeight = view.rowSpacing - thickness - ROW_HEADROOM
  const maxRows = fittingRows(H, view)
  const bookScale = BOOK_SIZE_PRESETS[view.bookSizePreset]?.bookScale ?? 1
  const nominal = Math.min(rowMaxHeight, BASE_BOOK_HEIGHT * bookScale)
  const span = (maxRows - 1) * view.rowSpacing + nominal
  const topBoardY = CAMERA_Y + (view.bottomMargin - view.topMargin) / 2 + span / 2 - nominal - thickness / 2
  return {
    pageCount: P,
    columnsPerPage: X,
    columnWidth,
    columnGap: gap,
    horizontalPageWidth: pageWidth,
    totalWidth,
    rowSpacing: view.rowSpacing,
    rowMaxHeight,
    maxRows,
    boardThickness: thickness,
    topY: topBoardY + ROW_OFFSET,
    padding,
    rowCapacity: rowCapacityFor(rowUsableWidth, rowMaxHeight),
    coverMaxWidth,
    backboardWidth: Math.max(totalWidth + 20, W + 18, 80),
    viewWidth: W,
    viewHeight: H,
    bookScale,
    ropes,
    compact,
    ropeRadius,
    ropeClearance,
    rowUsableWidth,
    nominalBookHeight: nominal,
    topBoardY,
    topMargin: view.topMargin,
    bottomMargin: view.bottomMargin,
  }
}

/** Centre of the board for row j (0 = top). */
export function boardY(m: ShelfMetrics, row: number): number {
  return m.topBoardY - m.rowSpacing * row
}

/** Centre x of a visual column (page × columns per page + column in page). */
export function columnCenterX(m: ShelfMetrics, page: number, columnInPage: number): number {
  return -m.totalWidth / 2 + page * (m.horizontalPageWidth + m.columnGap) + columnInPage * (m.columnWidth + m.columnGap) + m.columnWidth / 2
}

/** Rows are read page by page, row by row, left board before right board. */
export function readingIndex(page: number, row: number, columnInPage: number, rows: number, columnsPerPage: number): number {
  return (page * rows + row) * columnsPerPage + columnInPage
}

export interface Backdrop {
  width: number
  top: number
  bottom: number
  height: number
  centerY: number
}

export function backdropExtents(m: ShelfMetrics): Backdrop & { shadowHalfHeight: number } {
  const H = m.viewHeight
  const span = (m.maxRows - 1) * m.rowSpacing + m.nominalBookHeight
  const rowsSpan = span + m.boardThickness
  const margins = m.topMargin + m.bottomMargin
  const slack = Math.max(0, (H - rowsSpan - margins) / 2)
  const overflow = Math.max(0, rowsSpan + margins - H)
  const topEdge = Math.max(CAMERA_Y + H / 2 + 4, m.topBoardY + m.rowMaxHeight + m.topMargin + 4)
  const lowest = boardY(m, m.maxRows - 1)
  const bottomEdge = lowest - m.boardThickness / 2 - m.bottomMargin - slack - overflow - 4
  const height = Math.max(H + 8, topEdge - bottomEdge)
  const centerY = (topEdge + bottomEdge) / 2
  return {
    width: m.backboardWidth,
    height,
    centerY,
    top: centerY + height / 2,
    bottom: centerY - height / 2,
    shadowHalfHeight: Math.max(10, 0.65 * (rowsSpan + m.rowMaxHeight + margins + 2 * slack)),
  }
}

export interface SizedCard {
  coverWidth?: number
  coverHeight?: number
  coverScale?: number
  pageCount?: number
  order?: number
}

export function coverAspect(card: SizedCard): number {
  const w = Number(card.coverWidth),
    h = Number(card.coverHeight)
  if (!(w > 0) || !(h > 0) || !Number.isFinite(w) || !Number.isFinite(h)) return DEFAULT_ASPECT
  return clamp(w / h, 0.12, 6)
}

export function coverScaleOf(card: SizedCard): number {
  const s = Number(card.coverScale)
  return Number.isFinite(s) && s > 0 ? clamp(s, MIN_COVER_SCALE, MAX_COVER_SCALE) : 1
}

export interface BookSize {
  width: number
  height: number
  depth: number
  aspect: number
  scale: number
  tilt: number
}

export function bookSize(card: SizedCard, m: Pick<ShelfMetrics, 'rowMaxHeight' | 'bookScale' | 'coverMaxWidth'>): BookSize {
  const aspect = coverAspect(card)
  const scale = coverScaleOf(card)
  const lo = Math.min(BASE_BOOK_HEIGHT * MIN_COVER_SCALE * m.bookScale, m.rowMaxHeight)
  let height = clamp(BASE_BOOK_HEIGHT * scale * m.bookScale, lo, m.rowMaxHeight)
  const width = Math.min(height * aspect, m.coverMaxWidth)
  height = width / aspect
  const pages = Number(card.pageCount)
  const depth = clamp(0.12 + (Number.isFinite(pages) && pages > 0 ? pages : 160) / 1600, 0.12, 0.34)
  const order = Number.isFinite(Number(card.order)) ? Math.round(Number(card.order)) : 0
  const tilt = (((((order % 5) + 5) % 5) * 1.15 - 2.3) * Math.PI) / 180
  return { width, height, depth, aspect, scale, tilt }
}

/** The page index a page record stands for ("horizontal-page-3" → 3), else its position. */
export function pageIndexOf(id: string, fallback: number): number {
  const m = /(\d+)$/.exec(id)
  return m ? Number(m[1]) : fallback
}

export interface DefaultSpot<T> {
  card: T
  columnInPage: number
  row: number
  slot: number
  positionInRow: number
}

/** Deals a page's books onto its columns of rows: slot rows alternate left, right, … from the top. */
export function pageToColumns<T extends { id: string; order: number; title: string }>(
  books: T[],
  pageIndex: number,
  capacity: number,
  rows: number,
  columnsPerPage: number,
): DefaultSpot<T>[] {
  const sorted = [...books].sort(compareBooks)
  const C = Math.max(capacity, rows * capacity * columnsPerPage)
  const useOrder = sorted.some((b) => {
    const s = b.order - pageIndex * C
    return s >= 0 && s <= C - 1
  })
  const slots = sorted.map((b, i) => {
    if (!useOrder) return i
    const s = Math.floor(b.order - pageIndex * C)
    return s >= 0 && s <= C - 1 ? s : i
  })
  const seen = new Map<number, number>()
  return sorted.map((card, i) => {
    const slot = slots[i]
    const slotRow = Math.floor(slot / capacity)
    const key = slotRow
    const positionInRow = seen.get(key) ?? 0
    seen.set(key, positionInRow + 1)
    return { card, slot, columnInPage: slotRow % columnsPerPage, row: Math.floor(slotRow / columnsPerPage), positionInRow }
  })
}
