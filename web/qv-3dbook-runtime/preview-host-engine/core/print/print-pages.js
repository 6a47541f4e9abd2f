// Which pages a print request covers, and the print document that shows them:
// one A4 box per page with the page image centred and contained.

/** "current", "all" or "range"; anything else is "current". */
export function normalizePrintMode(mode) {
  return mode === 'all' || mode === 'range' ? mode : 'current'
}

/**
 * Parses "n" and "n-m" parts separated by commas (spaces allowed around "-").
 * Numbers are clamped to 1..total, reversed ranges read in order, duplicates
 * removed, the result sorted; malformed parts are skipped.
 */
export function parsePageRange(text, total) {
  const clamp = (n) => Math.min(total, Math.max(1, n))
  const pages = new Set()
  for (const raw of String(text ?? '').split(',')) {
    const part = raw.trim()
    const m = /^(\d+)(?:\s*-\s*(\d+))?$/.exec(part)
    if (!m) continue
    const a = clamp(Number(m[1]))
    const b = m[2] === undefined ? a : clamp(Number(m[2]))
    for (let p = Math.min(a, b); p <= Math.max(a, b); p += 1) pages.add(p)
  }
  return [...pages].sort((x, y) => x - y)
}

/** The pages of a request, or the text key of why there are none. */
export function pagesToPrint(request, { currentPages = [], total = 0 } = {}) {
  const mode = normalizePrintMode(request?.mode)
  const all = () => Array.from({ length: Math.max(0, total) }, (_, i) => i + 1)
  let pages
  if (mode === 'current') pages = [...new Set(currentPages)].filter((p) => p >= 1 && p <= total).sort((a, b) => a - b)
  else if (mode === 'all') pages = all()
  else pages = String(request?.range ?? '').trim() ? parsePageRange(request.range, total) : all()
  if (pages.length) return { mode, pages }
  return { mode, pages, errorKey: mode === 'range' ? 'printRangeInvalid' : 'printNoPages' }
}

/** Size of a page image copied for print: at most `maxEdge` on its long edge, aspect kept. */
export function printImageSize(width, height, maxEdge = 2400) {
  const w = Math.max(1, Math.round(width))
  const h = Math.max(1, Math.round(height))
  const scale = Math.min(1, maxEdge / Math.max(w, h))
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) }
}

/** Paper of the print document: landscape when the first page image is wider than high. */
export function printPaper(first) {
  const landscape = !!first && first.width > first.height
  return landscape ? { landscape, width: 297, height: 210 } : { landscape, width: 210, height: 297 }
}

const escapeHtml = (s) =>
  String(s ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c])

/** The print document: pages [{ page, url, width, height }], alt texts from `altOf(page)`. */
export function buildPrintDocument({ pages, title, baseHref = '', altOf = (p) => String(p) }) {
  const paper = printPaper(pages[0])
  const size = `${paper.width}mm ${paper.height}mm`
  const boxes = pages
    .map(
      (p, i) =>
        `<div class="qv-print-page"${i < pages.length - 1 ? ' style="break-after: page; page-break-after: always"' : ''}>` +
        `<img src="${escapeHtml(p.url)}" alt="${escapeHtml(altOf(p.page))}" data-page="${p.page}"></div>`,
    )
    .join('')
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>` +
    (baseHref ? `<base href="${escapeHtml(baseHref)}">` : '') +
    `<style>@page { size: ${size}; margin: 0; }` +
    `.qv-print-page { width: ${paper.width}mm; height: ${paper.height}mm; display: flex; align-items: center; justify-content: center; overflow: hidden; }` +
    `.qv-print-page img { max-width: 100%; max-height: 100%; object-fit: contain; }</style></head>` +
    `<body>${boxes}</body></html>`
  )
}
