// Geometry of the text and link overlays, in page coordinates: the projective
// map of a page onto its drawn quadrilateral, character ranges of text boxes
// (left to right, right to left and top to bottom runs), hit testing,
// selection rectangles and selected text, and link hit testing.

const EPS = 1e-8

/**
 * The 3 × 3 projective transform (row-major, last entry 1) that maps the box
 * 0..w × 0..h onto quad (top-left, top-right, bottom-right, bottom-left), or
 * null when the corners are degenerate.
 */
export function solveProjective(w, h, quad) {
  if (!(w > 0) || !(h > 0) || !Array.isArray(quad) || quad.length !== 4) return null
  const src = [
    [0, 0],
    [w, 0],
    [w, h],
    [0, h],
  ]
  const rows = []
  src.forEach(([x, y], i) => {
    const { x: u, y: v } = quad[i]
    rows.push([x, y, 1, 0, 0, 0, -u * x, -u * y, u])
    rows.push([0, 0, 0, x, y, 1, -v * x, -v * y, v])
  })
  // Gauss–Jordan elimination with partial pivoting.
  for (let col = 0; col < 8; col += 1) {
    let pivot = col
    for (let r = col + 1; r < 8; r += 1) if (Math.abs(rows[r][col]) > Math.abs(rows[pivot][col])) pivot = r
    if (Math.abs(rows[pivot][col]) < EPS) return null
    ;[rows[col], rows[pivot]] = [rows[pivot], rows[col]]
    const p = rows[col][col]
    for (let c = col; c < 9; c += 1) rows[col][c] /= p
    for (let r = 0; r < 8; r += 1) {
      if (r === col) continue
      const f = rows[r][col]
      if (f !== 0) for (let c = col; c < 9; c += 1) rows[r][c] -= f * rows[col][c]
    }
  }
  return [...rows.map((r) => r[8]), 1]
}

export function applyProjective(m, x, y) {
  const d = m[6] * x + m[7] * y + m[8]
  return { x: (m[0] * x + m[1] * y + m[2]) / d, y: (m[3] * x + m[4] * y + m[5]) / d }
}

export function invertProjective(m) {
  const [a, b, c, d, e, f, g, h, i] = m
  const A = e * i - f * h
  const B = -(d * i - f * g)
  const C = d * h - e * g
  const det = a * A + b * B + c * C
  if (Math.abs(det) < EPS) return null
  const inv = [A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g), a * e - b * d]
  return inv.map((v) => v / det)
}

/** The CSS matrix3d of a projective transform (tiny values become 0, eight decimals). */
export function projectiveToCss(m) {
  const [a, b, c, d, e, f, g, h, i] = m
  const values = [a, d, 0, g, b, e, 0, h, 0, 0, 1, 0, c, f, 0, i]
  return `matrix3d(${values.map((v) => (Math.abs(v) < EPS ? 0 : Number(v.toFixed(8)))).join(',')})`
}

// ---- text boxes ---------------------------------------------------------------------

/** Characters a box's width stands for: its text or its range, whichever is longer. */
export function boxLength(box) {
  return Math.max(1, [...(box.text ?? '')].length, (box.end ?? 0) - (box.start ?? 0))
}

/** The part of a box from character a to b, in page coordinates. */
export function partRect(box, a, b) {
  const n = boxLength(box)
  const from = Math.min(n, Math.max(0, Math.min(a, b))) / n
  const to = Math.min(n, Math.max(0, Math.max(a, b))) / n
  if (box.dir === 'ttb') return { x: box.x, y: box.y + box.height * from, width: box.width, height: box.height * (to - from) }
  if (box.dir === 'rtl') return { x: box.x + box.width * (1 - to), y: box.y, width: box.width * (to - from), height: box.height }
  return { x: box.x + box.width * from, y: box.y, width: box.width * (to - from), height: box.height }
}

/** Character offset within a box for a point (rounded fraction of its length along the run). */
export function offsetInBox(box, x, y) {
  const n = [...(box.text ?? '')].length
  let f
  if (box.dir === 'ttb') f = (y - box.y) / box.height
  else if (box.dir === 'rtl') f = (box.x + box.width - x) / box.width
  else f = (x - box.x) / box.width
  return Math.round(Math.min(1, Math.max(0, f)) * n)
}

/** Rectangles of a search highlight: every box whose range meets [start, end), clamped to the page. */
export function highlightRects(boxes, start, end, pageWidth = Infinity, pageHeight = Infinity) {
  const rects = []
  for (const box of boxes) {
    if (box.end <= start || box.start >= end) continue
    const r = partRect(box, start - box.start, end - box.start)
    const x = Math.max(0, r.x)
    const y = Math.max(0, r.y)
    const width = Math.min(pageWidth, r.x + r.width) - x
    const height = Math.min(pageHeight, r.y + r.height) - y
    if (width > 0 && height > 0) rects.push({ page: box.page, x, y, width, height })
  }
  return rects
}

const centreY = (b) => b.y + b.height / 2

/**
 * The point's place in the text: { index, offset } of the box under it
 * (vertical slack max(2, 0.18 × height)), else the nearest box edge on that
 * line (to the right: its start; else to the left: its end), else null.
 */
export function hitTestText(boxes, x, y) {
  let lineMates = []
  for (let index = 0; index < boxes.length; index += 1) {
    const b = boxes[index]
    const slack = Math.max(2, 0.18 * (b.dir === 'ttb' ? b.width : b.height))
    const inX = b.dir === 'ttb' ? x >= b.x - slack && x <= b.x + b.width + slack : x >= b.x && x <= b.x + b.width
    const inY = b.dir === 'ttb' ? y >= b.y && y <= b.y + b.height : y >= b.y - slack && y <= b.y + b.height + slack
    if (inX && inY) return { index, offset: offsetInBox(b, x, y) }
    if (b.dir !== 'ttb' && y >= b.y - slack && y <= b.y + b.height + slack) lineMates.push(index)
  }
  if (!lineMates.length) return null
  let right = null
  let left = null
  for (const index of lineMates) {
    const b = boxes[index]
    if (b.x >= x && (right === null || b.x < boxes[right].x)) right = index
    if (b.x + b.width <= x && (left === null || b.x + b.width > boxes[left].x + boxes[left].width)) left = index
  }
  const startOf = (i) => (boxes[i].dir === 'rtl' ? [...boxes[i].text].length : 0)
  if (right !== null) return { index: right, offset: startOf(right) }
  if (left !== null) return { index: left, offset: [...boxes[left].text].length - startOf(left) }
  return null
}

/** The ordered parts { index, from, to } between two points { index, offset } on one page. */
export function selectionParts(boxes, anchor, focus) {
  if (!anchor || !focus) return []
  const [a, b] =
    anchor.index < focus.index || (anchor.index === focus.index && anchor.offset <= focus.offset) ? [anchor, focus] : [focus, anchor]
  const parts = []
  for (let index = a.index; index <= b.index; index += 1) {
    const n = [...boxes[index].text].length
    const from = index === a.index ? a.offset : 0
    const to = index === b.index ? b.offset : n
    if (to > from) parts.push({ index, from, to })
  }
  return parts
}

function sameLine(p, q) {
  if (p.dir === 'ttb' || q.dir === 'ttb') {
    const overlap = Math.min(p.x + p.width, q.x + q.width) - Math.max(p.x, q.x)
    return p.dir === q.dir && overlap >= 0.34 * Math.min(p.width, q.width)
  }
  const overlap = Math.min(p.y + p.height, q.y + q.height) - Math.max(p.y, q.y)
  return overlap >= 0.34 * Math.min(p.height, q.height) || Math.abs(centreY(p) - centreY(q)) <= 0.58 * Math.max(p.height, q.height)
}

/** Highlight rectangles of a selection; neighbouring parts on one visual line merge. */
export function selectionRects(boxes, parts) {
  const rects = []
  for (const part of parts) {
    const box = boxes[part.index]
    const r = { ...partRect(box, part.from, part.to), dir: box.dir }
    const last = rects[rects.length - 1]
    if (last && sameLine(last, r)) {
      const x = Math.min(last.x, r.x)
      const y = Math.min(last.y, r.y)
      last.width = Math.max(last.x + last.width, r.x + r.width) - x
      last.height = Math.max(last.y + last.height, r.y + r.height) - y
      last.x = x
      last.y = y
    } else rects.push(r)
  }
  return rects.map(({ x, y, width, height }) => ({ x, y, width, height }))
}

/** The selected text: a line break between lines, a space where a gap on one line has none. */
export function selectionText(boxes, parts) {
  let out = ''
  let prev = null
  for (const part of parts) {
    const box = boxes[part.index]
    const piece = [...box.text].slice(part.from, part.to).join('')
    const r = partRect(box, part.from, part.to)
    if (prev) {
      const vertical = box.dir === 'ttb'
      const shift = vertical ? Math.abs(prev.x + prev.width / 2 - (r.x + r.width / 2)) : Math.abs(centreY(prev) - centreY(r))
      const size = vertical ? Math.min(prev.width, r.width) : Math.min(prev.height, r.height)
      if (shift > Math.max(8, 0.8 * size)) out += '\n'
      else {
        const gap = vertical ? r.y - (prev.y + prev.height) : box.dir === 'rtl' ? prev.x - (r.x + r.width) : r.x - (prev.x + prev.width)
        if (gap > Math.max(2, 0.18 * (vertical ? r.width : r.height)) && !/\s$/.test(out) && !/^\s/.test(piece)) out += ' '
      }
    }
    out += piece
    prev = r
  }
  return out
}

// ---- links ----------------------------------------------------------------------------

/** A link's rectangle in page fractions, clamped onto the page; null when empty. */
export function clampLinkRect(link) {
  const left = Math.min(1, Math.max(0, Number(link?.left) || 0))
  const top = Math.min(1, Math.max(0, Number(link?.top) || 0))
  const width = Math.min(1 - left, Math.max(0, Number(link?.width) || 0))
  const height = Math.min(1 - top, Math.max(0, Number(link?.height) || 0))
  return width > 0 && height > 0 ? { left, top, width, height } : null
}

/** The link under a point given in page fractions (u across, v down); the last drawn wins. */
export function findLinkAt(links, u, v) {
  for (let i = (links?.length ?? 0) - 1; i >= 0; i -= 1) {
    const r = clampLinkRect(links[i])
    if (r && u >= r.left && u <= r.left + r.width && v >= r.top && v <= r.top + r.height) return links[i]
  }
  return null
}
