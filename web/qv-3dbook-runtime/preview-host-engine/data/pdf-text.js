// Text runs and links of a PDF page read through pdf.js, turned into the
// manifest's shapes (rectangles in fractions of the page) so that search, the
// text layer and links treat PDF-backed books like page-image books.
import { normalizeAnnotations, normalizeTextItems } from './page-manifest.js'

/**
 * One pdf.js text item → a manifest text item. toViewport maps PDF user
 * space to page pixels at scale 1 (width W, height H). The run's box spans
 * its advance along the text direction and its height across it.
 */
export function pdfTextItemToRun(item, toViewport, W, H) {
  const [a, b, c, d, e, f] = item.transform ?? [1, 0, 0, 1, 0, 0]
  const advance = Number(item.width) || 0
  const size = Number(item.height) || Math.hypot(c, d) || 0
  const along = Math.hypot(a, b) || 1
  const across = Math.hypot(c, d) || 1
  const dx = a / along
  const dy = b / along
  const ux = c / across
  const uy = d / across
  const corners = [
    [e, f],
    [e + dx * advance, f + dy * advance],
    [e + ux * size, f + uy * size],
    [e + dx * advance + ux * size, f + dy * advance + uy * size],
  ].map(([x, y]) => toViewport(x, y))
  const xs = corners.map((p) => p[0])
  const ys = corners.map((p) => p[1])
  const left = Math.min(...xs)
  const top = Math.min(...ys)
  // The run's direction on screen decides how characters spread over its box.
  const [sx, sy] = toViewport(e, f)
  const [tx, ty] = toViewport(e + dx, f + dy)
  const vertical = Math.abs(ty - sy) > Math.abs(tx - sx)
  return {
    str: item.str,
    dir: vertical ? 'ttb' : item.dir === 'rtl' ? 'rtl' : 'ltr',
    left: left / W,
    top: top / H,
    width: (Math.max(...xs) - left) / W,
    height: (Math.max(...ys) - top) / H,
    transform: item.transform,
  }
}

/** A pdf.js link annotation → a manifest link (internal page or external address), or null. */
export async function pdfLinkToAnnotation(annotation, toViewport, W, H, resolvePage) {
  if (annotation?.subtype !== 'Link' || !Array.isArray(annotation.rect)) return null
  const [x1, y1, x2, y2] = annotation.rect
  const p = toViewport(x1, y1)
  const q = toViewport(x2, y2)
  const rect = {
    left: Math.min(p[0], q[0]) / W,
    top: Math.min(p[1], q[1]) / H,
    width: Math.abs(q[0] - p[0]) / W,
    height: Math.abs(q[1] - p[1]) / H,
  }
  // pdf.js fills `url` only for addresses with a safe scheme.
  if (typeof annotation.url === 'string' && annotation.url) {
    return { type: 'external', url: annotation.url, newWindow: annotation.newWindow === true, ...rect }
  }
  if (annotation.dest == null) return null
  const page = await resolvePage(annotation.dest)
  return page > 0 ? { type: 'internal', page, ...rect } : null
}

/**
 * The page's text items. pdf.js's getTextContent iterates its stream with
 * for await, which WebKitGTK's streams do not support; the stream's reader
 * works everywhere.
 */
export async function readTextItems(page) {
  if (typeof page.streamTextContent !== 'function') return (await page.getTextContent()).items ?? []
  const reader = page.streamTextContent().getReader()
  const items = []
  for (;;) {
    const { value, done } = await reader.read()
    if (done) break
    if (Array.isArray(value?.items)) items.push(...value.items)
  }
  return items
}

/** Reads one page's text and links: { textContent, textItems, annotations } as the manifest holds them. */
export async function readPdfPageText(pdfDocument, pageNumber) {
  const page = await pdfDocument.getPage(pageNumber)
  const viewport = page.getViewport({ scale: 1 })
  const W = viewport.width || 1
  const H = viewport.height || 1
  const toViewport = (x, y) => viewport.convertToViewportPoint(x, y)
  const items = await readTextItems(page)
  const runs = items.filter((i) => typeof i.str === 'string').map((i) => pdfTextItemToRun(i, toViewport, W, H))
  const text = normalizeTextItems(runs)
  const resolvePage = async (dest) => {
    try {
      const explicit = typeof dest === 'string' ? await pdfDocument.getDestination(dest) : dest
      const target = Array.isArray(explicit) ? explicit[0] : null
      if (Number.isInteger(target)) return target + 1
      if (target && typeof target === 'object') return (await pdfDocument.getPageIndex(target)) + 1
    } catch {
      // A broken destination is a link that goes nowhere.
    }
    return 0
  }
  let links = []
  try {
    const annotations = await page.getAnnotations({ intent: 'display' })
    links = (await Promise.all(annotations.map((a) => pdfLinkToAnnotation(a, toViewport, W, H, resolvePage)))).filter(Boolean)
  } catch {
    links = []
  }
  return { textContent: text.text, textItems: text.items, annotations: normalizeAnnotations(links) }
}
