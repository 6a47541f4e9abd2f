// Reading the page-image manifest of a book configuration: pages, sizes,
// text runs, link rectangles and the outline, all normalised.

const clamp01 = (v) => Math.min(1, Math.max(0, Number.isFinite(Number(v)) ? Number(v) : 0))
const nonNegative = (v) => Math.max(0, Number.isFinite(Number(v)) ? Number(v) : 0)
const collapse = (v) => (typeof v === 'string' ? v : v == null ? '' : String(v)).replace(/\s+/g, ' ').trim()

function sizeOf(...candidates) {
  for (const c of candidates) {
    const n = Number(c)
    if (Number.isFinite(n) && n > 0) return Math.max(1, Math.round(n))
  }
  return 0
}

function positivePage(value) {
  const n = Math.round(Number(value))
  return Number.isFinite(n) && n > 0 ? n : null
}

/** Text runs with collapsed strings and recomputed offsets; the page text joins them. */
export function normalizeTextItems(items, textContent = '') {
  const out = []
  let offset = 0
  for (const raw of Array.isArray(items) ? items : []) {
    if (!raw || typeof raw !== 'object') continue
    const str = collapse(raw.str ?? raw.text)
    if (!str) continue
    out.push({
      str,
      dir: raw.dir === 'rtl' || raw.dir === 'ttb' ? raw.dir : 'ltr',
      left: clamp01(raw.left),
      top: clamp01(raw.top),
      width: clamp01(raw.width),
      height: clamp01(raw.height),
      textWidth: nonNegative(raw.textWidth),
      textHeight: nonNegative(raw.textHeight),
      transform: Array.isArray(raw.transform) ? raw.transform.map(Number).filter(Number.isFinite) : [],
      start: offset,
      end: offset + str.length,
    })
    offset += str.length + 1
  }
  const text = out.length ? out.map((i) => i.str).join(' ') : collapse(textContent)
  return { items: out, text }
}

export function normalizeAnnotations(list) {
  const out = []
  for (const raw of Array.isArray(list) ? list : []) {
    if (!raw || typeof raw !== 'object') continue
    const a = {
      type: raw.type === 'external' ? 'external' : 'internal',
      page: positivePage(raw.page),
      url: typeof raw.url === 'string' ? raw.url : '',
      title: typeof raw.title === 'string' ? raw.title : '',
      left: nonNegative(raw.left),
      top: nonNegative(raw.top),
      width: nonNegative(raw.width),
      height: nonNegative(raw.height),
      newWindow: raw.newWindow === true,
    }
    if (a.width > 0 && a.height > 0) out.push(a)
  }
  return out
}

export function normalizeOutline(nodes) {
  const out = []
  for (const raw of Array.isArray(nodes) ? nodes : []) {
    if (!raw || typeof raw !== 'object') continue
    const node = { title: collapse(raw.title ?? raw.name), page: positivePage(raw.page), items: normalizeOutline(raw.items) }
    if (!node.title && node.page === null && !node.items.length) continue
    out.push(node)
  }
  return out
}

/** The manifest of the configuration, or null when it has no usable page. */
export function normalizeImageManifest(manifest) {
  if (!manifest || typeof manifest !== 'object') return null
  const byPage = new Map()
  ;(Array.isArray(manifest.pages) ? manifest.pages : []).forEach((raw, index) => {
    if (!raw || typeof raw !== 'object') return
    const base = typeof raw.base === 'string' ? raw.base.trim() : ''
    const detail = typeof raw.detail === 'string' ? raw.detail.trim() : ''
    if (!base && !detail) return
    const page = positivePage(raw.page) ?? index + 1
    const baseWidth = sizeOf(raw.baseWidth, raw.width)
    const baseHeight = sizeOf(raw.baseHeight, raw.height)
    const detailWidth = sizeOf(raw.detailWidth, raw.width, baseWidth)
    const detailHeight = sizeOf(raw.detailHeight, raw.height, baseHeight)
    const text = normalizeTextItems(raw.textItems, raw.textContent)
    byPage.set(page, {
      page,
      base: base || detail,
      detail: detail || base,
      baseWidth,
      baseHeight,
      detailWidth,
      detailHeight,
      width: sizeOf(baseWidth, raw.viewportWidth, detailWidth),
      height: sizeOf(baseHeight, raw.viewportHeight, detailHeight),
      textContent: text.text,
      textItems: text.items,
      annotations: normalizeAnnotations(raw.annotations),
    })
  })
  if (!byPage.size) return null
  const declared = Math.round(Number(manifest.pageCount))
  return {
    pageCount: Math.max(byPage.size, Number.isFinite(declared) ? declared : 0, Math.max(...byPage.keys())),
    outlineTree: Array.isArray(manifest.outlineTree) ? manifest.outlineTree : [],
    pages: byPage,
  }
}

/**
 * Text-layer boxes of a page in page pixels, sanitised against broken runs
 * (page-wide boxes, giant heights).
 */
export function buildTextLayerBoxes(items, pageWidth, pageHeight) {
  const W = Math.max(1, Number(pageWidth) || 1)
  const H = Math.max(1, Number(pageHeight) || 1)
  const boxes = []
  for (const item of items ?? []) {
    const x = Math.min(W, Math.max(0, item.left * W))
    const y = Math.min(H, Math.max(0, item.top * H))
    boxes.push({
      text: item.str,
      x,
      y,
      width: Math.max(1, Math.min(W - x, item.width * W)),
      height: Math.max(1, Math.min(H - y, item.height * H)),
      start: item.start,
      end: item.end,
      dir: item.dir ?? 'ltr',
    })
  }
  return sanitizeTextBoxes(boxes, W, H)
}

export function sanitizeTextBoxes(boxes, pageWidth, pageHeight) {
  const W = pageWidth
  const H = pageHeight
  const valid = boxes.filter((b) => b.text && Number.isFinite(b.width) && Number.isFinite(b.height) && b.width > 0 && b.height > 0)
  const heights = valid
    .map((b) => b.height)
    .filter((h) => h <= 0.18 * H)
    .sort((a, b) => a - b)
  const typical = heights.length
    ? heights.length % 2
      ? heights[(heights.length - 1) / 2]
      : (heights[heights.length / 2 - 1] + heights[heights.length / 2]) / 2
    : Math.max(2, 0.018 * H)
  return valid.map((b) => {
    const x = Math.min(W - 1, Math.max(0, b.x))
    const y = Math.min(H - 1, Math.max(0, b.y))
    // A top-to-bottom run is long on the vertical axis: only the room below bounds it.
    const vertical = b.dir === 'ttb'
    let height = vertical ? Math.min(b.height, H - y) : Math.min(b.height, Math.min(0.18 * H, Math.max(0.04 * H, 5.5 * typical)), H - y)
    height = Math.max(1, height)
    let width = b.width
    const chars = [...b.text].length
    if (chars <= 12 && !vertical) width = Math.min(width, Math.max(0.1 * W, Math.max(height, typical) * chars * 2.4))
    return { ...b, x, y, width: Math.max(1, width), height }
  })
}
