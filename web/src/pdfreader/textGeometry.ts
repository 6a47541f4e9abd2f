// The reader's own text selection: glyph boxes of the text layer grouped into
// rows and lines along their reading axis (x for horizontal text, y for
// vertical), a line picked under the pointer, and the text between anchor and
// focus in the reading direction of each line.

export interface TextBlock {
  id: number
  order: number
  text: string
  x: number
  y: number
  width: number
  height: number
  lineX: number
  lineY: number
  hasEOL: boolean
  vertical: boolean
  lineId: number
}

export interface TextLine {
  id: number
  rowId: number
  order: number
  x: number
  y: number
  width: number
  height: number
  vertical: boolean
  axisDirection: 1 | -1
  crossCenter: number
  hitCrossStart: number
  hitCrossEnd: number
  blockIds: number[]
}

export interface TextModel {
  blocks: TextBlock[]
  lines: TextLine[]
}
export interface Point {
  x: number
  y: number
}

export interface Highlight extends TextLine {
  selectionId: string
  selectedText: string
}
export interface SelectionResult {
  highlights: Highlight[]
  text: string
  multiLine: boolean
}

export const TIE_DISTANCE = 2
export const REFERENCE_MARGIN = 8
export const MIN_DRAG_BOX = 2
export const MULTI_LINE_SWITCH = 0.65

interface Box {
  x: number
  y: number
  width: number
  height: number
  vertical: boolean
}
const axisStart = (b: Box) => (b.vertical ? b.y : b.x)
const axisEnd = (b: Box) => (b.vertical ? b.y + b.height : b.x + b.width)
const crossStart = (b: Box) => (b.vertical ? b.x : b.y)
const crossEnd = (b: Box) => (b.vertical ? b.x + b.width : b.y + b.height)
const crossCentre = (b: Box) => (crossStart(b) + crossEnd(b)) / 2
const axisCentre = (b: Box) => (axisStart(b) + axisEnd(b)) / 2
const pAxis = (p: Point, vertical: boolean) => (vertical ? p.y : p.x)
const pCross = (p: Point, vertical: boolean) => (vertical ? p.x : p.y)
/** Reading order across lines: rows go downwards, vertical columns leftwards. */
const crossOrder = (vertical: boolean) => (vertical ? -1 : 1)

function median(values: number[]): number {
  if (!values.length) return 0
  const s = [...values].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}

// --- blocks from spans ---

export interface SpanBox {
  text: string
  x: number
  y: number
  width: number
  height: number
  rtl: boolean
  vertical: boolean
  /** The span ends its line in the text layer. */
  eol: boolean
}

function graphemes(text: string): string[] {
  const Seg = (
    Intl as unknown as {
      Segmenter?: new (l?: string, o?: { granularity: string }) => { segment(t: string): Iterable<{ segment: string }> }
    }
  ).Segmenter
  if (Seg) return Array.from(new Seg(undefined, { granularity: 'grapheme' }).segment(text), (s) => s.segment)
  return Array.from(text)
}

/** Splits each span into graphemes with a share of its box proportional to their UTF-16 length. */
export function blocksFromSpans(spans: SpanBox[]): TextBlock[] {
  const blocks: TextBlock[] = []
  for (const span of spans) {
    const parts = graphemes(span.text)
    if (!parts.length) continue
    const weights = parts.map((g) => Math.max(1, g.length))
    const total = weights.reduce((a, b) => a + b, 0)
    const length = span.vertical ? span.height : span.width
    let offset = 0
    parts.forEach((g, i) => {
      const share = (length * weights[i]) / total
      let x = span.x,
        y = span.y,
        width = span.width,
        height = span.height
      if (span.vertical) {
        y = span.y + offset
        height = share
      } else if (span.rtl) {
        x = span.x + span.width - offset - share
        width = share
      } else {
        x = span.x + offset
        width = share
      }
      offset += share
      width = Math.max(1, width)
      height = Math.max(1, height)
      const id = blocks.length
      blocks.push({
        id,
        order: id + 1,
        text: g,
        x,
        y,
        width,
        height,
        lineX: x + width / 2,
        lineY: y + height / 2,
        hasEOL: span.eol && i === parts.length - 1,
        vertical: span.vertical,
        lineId: -1,
      })
    })
  }
  return blocks
}

// --- rows and lines ---

function rowTolerance(blocks: Box[]): number {
  const centres = blocks.map(crossCentre).sort((a, b) => a - b)
  const gaps: number[] = []
  for (let i = 1; i < centres.length; i++) if (centres[i] - centres[i - 1] > 0.25) gaps.push(centres[i] - centres[i - 1])
  if (gaps.length) return Math.max(1.5, 0.55 * median(gaps))
  return Math.max(1.5, Math.min(4, 0.34 * median(blocks.map((b) => crossEnd(b) - crossStart(b)))))
}

interface Row<B extends Box & { order: number }> {
  blocks: B[]
  vertical: boolean
}

function rowCentre<B extends Box>(blocks: B[]): number {
  return blocks.length ? median(blocks.map(crossCentre)) : 0
}

/** Groups blocks into rows of one orientation by their cross centre. */
export function groupRows<B extends Box & { order: number }>(blocks: B[], tolerance = rowTolerance(blocks)): Row<B>[] {
  const sorted = [...blocks].sort(
    (a, b) => Number(a.vertical) - Number(b.vertical) || crossCentre(a) - crossCentre(b) || axisStart(a) - axisStart(b),
  )
  const rows: Row<B>[] = []
  for (const b of sorted) {
    let best: Row<B> | null = null
    let bestDist = Infinity
    for (const r of rows) {
      if (r.vertical !== b.vertical) continue
      const d = Math.abs(rowCentre(r.blocks) - crossCentre(b))
      if (d < bestDist) {
        bestDist = d
        best = r
      }
    }
    if (best && bestDist <= tolerance) best.blocks.push(b)
    else rows.push({ blocks: [b], vertical: b.vertical })
  }
  for (const r of rows) {
    r.blocks.sort((a, b) => a.order - b.order)
    r.vertical = r.blocks.filter((b) => b.vertical).length * 2 > r.blocks.length
  }
  const minOrder = (r: Row<B>) => Math.min(...r.blocks.map((b) => b.order))
  const minAxis = (r: Row<B>) => Math.min(...r.blocks.map(axisStart))
  rows.sort((a, b) => minOrder(a) - minOrder(b) || rowCentre(a.blocks) - rowCentre(b.blocks) || minAxis(a) - minAxis(b))
  return rows
}

function boundsOf(boxes: Box[]) {
  const x = Math.min(...boxes.map((b) => b.x))
  const y = Math.min(...boxes.map((b) => b.y))
  return { x, y, width: Math.max(...boxes.map((b) => b.x + b.width)) - x, height: Math.max(...boxes.map((b) => b.y + b.height)) - y }
}

function lineCrossCentre(blocks: Box[]): number {
  const positive = blocks.map(crossCentre).filter((c) => c > 0)
  if (positive.length) return median(positive)
  const cs = blocks.map(crossCentre)
  return (Math.min(...cs) + Math.max(...cs)) / 2
}

/** Builds the lines of a page's blocks (and sets each block's line id). */
export function buildTextGeometry(blocks: TextBlock[]): TextModel {
  const rows = groupRows(blocks)
  const lines: TextLine[] = []
  rows.forEach((row, rowId) => {
    const thickness = median(row.blocks.map((b) => crossEnd(b) - crossStart(b)))
    const length = median(row.blocks.map((b) => axisEnd(b) - axisStart(b)))
    const split = Math.max(18, 2.2 * thickness, 3.5 * length)
    let current: TextBlock[] = []
    const flush = () => {
      if (!current.length) return
      const bb = boundsOf(current)
      const first = current[0],
        last = current[current.length - 1]
      lines.push({
        id: lines.length,
        rowId,
        order: Math.min(...current.map((b) => b.order)),
        ...bb,
        vertical: row.vertical,
        axisDirection: current.length === 1 || axisCentre(last) >= axisCentre(first) ? 1 : -1,
        crossCenter: lineCrossCentre(current),
        hitCrossStart: 0,
        hitCrossEnd: 0,
        blockIds: current.map((b) => b.id),
      })
      current = []
    }
    for (const b of row.blocks) {
      if (current.length) {
        const prev = current[current.length - 1]
        const gap = Math.max(0, Math.max(axisStart(prev), axisStart(b)) - Math.min(axisEnd(prev), axisEnd(b)))
        if (gap > split) flush()
      }
      current.push(b)
    }
    flush()
  })
  lines.forEach((l) =>
    l.blockIds.forEach((id) => {
      blocks[id].lineId = l.id
    }),
  )
  assignHitBands(lines)
  return { blocks, lines }
}

function assignHitBands(lines: TextLine[]): void {
  const byRow = new Map<number, TextLine[]>()
  for (const l of lines) byRow.set(l.rowId, [...(byRow.get(l.rowId) ?? []), l])
  const rows = [...byRow.values()].map((ls) => ({
    lines: ls,
    vertical: ls[0].vertical,
    start: Math.min(...ls.map(crossStart)),
    end: Math.max(...ls.map(crossEnd)),
    centre: median(ls.map((l) => l.crossCenter)),
  }))
  for (const vertical of [false, true]) {
    const group = rows.filter((r) => r.vertical === vertical).sort((a, b) => a.centre - b.centre)
    group.forEach((r, i) => {
      let start = i > 0 ? Math.max(r.start, (group[i - 1].centre + r.centre) / 2) : r.start
      let end = i < group.length - 1 ? Math.min(r.end, (r.centre + group[i + 1].centre) / 2) : r.end
      if (!(end > start)) {
        start = r.start
        end = r.end
      }
      for (const l of r.lines) {
        l.hitCrossStart = start
        l.hitCrossEnd = end
      }
    })
  }
}

// --- picking ---

const rangeDistance = (v: number, lo: number, hi: number) => (v < lo ? lo - v : v > hi ? v - hi : 0)
const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.max(0, Math.min(a1, b1) - Math.max(a0, b0))

export function pickLineAtPoint(lines: TextLine[], p: Point, reference: TextLine | null = null): TextLine | null {
  const byRow = new Map<number, TextLine[]>()
  for (const l of lines) byRow.set(l.rowId, [...(byRow.get(l.rowId) ?? []), l])
  let best: { row: TextLine[]; cross: number; axis: number } | null = null
  for (const rowLines of byRow.values()) {
    const row = [...rowLines].sort((a, b) => axisStart(a) - axisStart(b))
    const v = row[0].vertical
    const cross = rangeDistance(pCross(p, v), row[0].hitCrossStart, row[0].hitCrossEnd)
    const axis = Math.min(...row.map((l) => rangeDistance(pAxis(p, v), axisStart(l), axisEnd(l))))
    if (!best || cross < best.cross - TIE_DISTANCE || (Math.abs(cross - best.cross) <= TIE_DISTANCE && axis < best.axis))
      best = { row, cross, axis }
  }
  if (!best) return null
  const v = best.row[0].vertical
  const a = pAxis(p, v)
  const inside = best.row.find((l) => a >= axisStart(l) && a <= axisEnd(l))
  if (inside) return inside
  if (reference && reference.rowId !== best.row[0].rowId) {
    let pick: TextLine | null = null
    let most = 0
    for (const l of best.row) {
      if (l.vertical !== reference.vertical) continue
      const o = overlap(axisStart(l), axisEnd(l), axisStart(reference) - REFERENCE_MARGIN, axisEnd(reference) + REFERENCE_MARGIN)
      if (o > most) {
        most = o
        pick = l
      }
    }
    if (pick) return pick
  }
  return best.row.reduce((m, l) => (rangeDistance(a, axisStart(l), axisEnd(l)) < rangeDistance(a, axisStart(m), axisEnd(m)) ? l : m))
}

// --- selecting ---

export function selectText(model: TextModel, anchor: Point, focus: Point, wasMultiLine = false): SelectionResult {
  const none: SelectionResult = { highlights: [], text: '', multiLine: wasMultiLine }
  if (Math.abs(focus.x - anchor.x) < MIN_DRAG_BOX && Math.abs(focus.y - anchor.y) < MIN_DRAG_BOX) return none
  const start = pickLineAtPoint(model.lines, anchor)
  let end = start ? pickLineAtPoint(model.lines, focus, start) : null
  if (!start || !end) return none
  const v = start.vertical
  const aC = pCross(anchor, v),
    fC = pCross(focus, v)
  const spanLo = Math.min(aC, fC),
    spanHi = Math.max(aC, fC)
  let multiLine = wasMultiLine
  if (start !== end) {
    if (end.hitCrossStart <= spanHi + TIE_DISTANCE && end.hitCrossEnd >= spanLo - TIE_DISTANCE) multiLine = true
  } else if (Math.abs(fC - aC) > MULTI_LINE_SWITCH * (start.hitCrossEnd - start.hitCrossStart)) {
    multiLine = true
  }
  if (!multiLine) end = start

  // Vertical columns follow each other from right to left: "after" across them is leftwards.
  const sign = crossOrder(v)
  let forward: boolean
  if ((fC - aC) * sign > TIE_DISTANCE) forward = true
  else if ((aC - fC) * sign > TIE_DISTANCE) forward = false
  else if ((end.crossCenter - aC) * sign > TIE_DISTANCE) forward = true
  else if ((aC - end.crossCenter) * sign > TIE_DISTANCE) forward = false
  else forward = (pAxis(focus, v) - pAxis(anchor, v)) * start.axisDirection >= 0

  const boxA0 = Math.min(pAxis(anchor, v), pAxis(focus, v)),
    boxA1 = Math.max(pAxis(anchor, v), pAxis(focus, v))
  let crossLo = Math.min(start.crossCenter, end.crossCenter),
    crossHi = Math.max(start.crossCenter, end.crossCenter)
  if (multiLine) {
    for (const l of model.lines) {
      if (l.vertical !== v) continue
      if (l.crossCenter >= spanLo && l.crossCenter <= spanHi && overlap(axisStart(l), axisEnd(l), boxA0, boxA1) > 0) {
        crossLo = Math.min(crossLo, l.crossCenter)
        crossHi = Math.max(crossHi, l.crossCenter)
      }
    }
  }
  const jointA0 = Math.min(axisStart(start), axisStart(end)),
    jointA1 = Math.max(axisEnd(start), axisEnd(end))

  const pieces: { line: TextLine; piece: Highlight }[] = []
  for (const line of model.lines) {
    const isStart = line === start,
      isEnd = line === end
    if (!isStart && !isEnd) {
      if (!multiLine || line.vertical !== v) continue
      if (line.crossCenter < crossLo - TIE_DISTANCE || line.crossCenter > crossHi + TIE_DISTANCE) continue
      if (overlap(axisStart(line), axisEnd(line), jointA0, jointA1) <= 0) continue
    }
    const lv = line.vertical
    const a = pAxis(anchor, lv),
      f = pAxis(focus, lv)
    const dir = line.axisDirection
    // The part of the line taken, as an axis range.
    const fromPointToEnd = (p: number): [number, number] => (dir > 0 ? [p, Infinity] : [-Infinity, p])
    const fromStartToPoint = (p: number): [number, number] => (dir > 0 ? [-Infinity, p] : [p, Infinity])
    let range: [number, number]
    if (isStart && isEnd) range = [Math.min(a, f), Math.max(a, f)]
    else if (isStart) range = forward ? fromPointToEnd(a) : fromStartToPoint(a)
    else if (isEnd) range = forward ? fromStartToPoint(f) : fromPointToEnd(f)
    else range = [-Infinity, Infinity]
    const taken = line.blockIds
      .map((id) => model.blocks[id])
      .filter((b) => {
        const b0 = axisStart(b),
          b1 = axisEnd(b)
        return Math.min(b1, range[1]) > Math.max(b0, range[0]) || (b0 <= range[0] && b1 >= range[1])
      })
    if (!taken.length) continue
    groupRows(taken).forEach((group, n) => {
      const bb = boundsOf(group.blocks)
      pieces.push({
        line,
        piece: { ...line, ...bb, selectionId: `${line.id}-${n}`, selectedText: group.blocks.map((b) => b.text).join('') },
      })
    })
  }
  const key = (l: TextLine) => l.crossCenter * crossOrder(l.vertical)
  const ordered = pieces.map((p, i) => ({ ...p, i })).sort((p, q) => key(p.line) - key(q.line) || p.i - q.i)
  return { highlights: ordered.map((p) => p.piece), text: ordered.map((p) => p.piece.selectedText).join('\n'), multiLine }
}

/** Where the copy button goes: the corner of the highlights' box nearest the focus. */
export function copyButtonCorner(highlights: { x: number; y: number; width: number; height: number }[], focus: Point, anchor: Point) {
  const ref = highlights.length
    ? boundsOf(highlights.map((h) => ({ ...h, vertical: false })))
    : { x: anchor.x, y: anchor.y, width: 0, height: 0 }
  const cx = ref.x + ref.width / 2,
    cy = ref.y + ref.height / 2
  return `${focus.y < cy ? 'top' : 'bottom'}-${focus.x < cx ? 'left' : 'right'}` as
    'top-left' | 'top-right' | 'bottom-left' | 'bottom-right'
}

export function selectionBounds(highlights: { x: number; y: number; width: number; height: number }[]) {
  return highlights.length ? boundsOf(highlights.map((h) => ({ ...h, vertical: false }))) : null
}
