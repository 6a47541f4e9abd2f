// The document strip's arithmetic: page sizes and positions along the
// scroll axis, which pages to load, keep and mount for a scroll position,
// and the zoom, scroll and wheel rules. Pure functions, so the renderer
// stays a thin owner of elements and timers.

export const MIN_PAGE_EDGE = 220
export const RENDER_VIEWPORTS = 1.15
export const RENDER_WIDEN_PAGES = 2
export const KEEP_VIEWPORTS = 3.2
export const FRAME_VIEWPORTS = 0.08
export const RETAINED_READY_PAGES = 48
export const RETAINED_READY_PAGES_TOUCH = 24
export const ZOOM_MIN = 0.5
export const ZOOM_MAX = 6
export const PAGE_ZOOM_MAX = 4
export const PAGE_ZOOM_TOGGLE = 2.35
export const PAGE_ZOOMED_ABOVE = 1.018
export const SCROLL_SETTLE_MS = 140
export const LOCK_CHECKPOINTS_MS = [0, 32, 120, 280, 520, 900, 1280]

const finite = (v, fallback) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : fallback)
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/** The renderer's options with their ranges applied. */
export function normalizeDocumentOptions(options = {}) {
  const speed = Number(options.flipSpeed)
  return {
    axis: options.documentAxis === 'horizontal' ? 'horizontal' : 'vertical',
    gap: clamp(finite(options.documentPageGap, 18), 0, 96),
    inertia: options.documentInertiaEnabled !== false,
    flipSpeed: Number.isFinite(speed) ? clamp(speed, 0.25, 3) : 1,
    pageAspect: Math.max(0.4, finite(options.pageAspect, 0.707) || 0.707),
  }
}

/** "base" or "detail" (anything else counts as detail); detail ranks above base. */
export function qualityRank(quality) {
  return quality === 'base' ? 1 : 2
}

export function clampDocumentZoom(value) {
  return clamp(finite(value, 1), ZOOM_MIN, ZOOM_MAX)
}

export function clampPageZoom(value) {
  return clamp(finite(value, 1), 1, PAGE_ZOOM_MAX)
}

/** Width over height of a page: its payload's viewport, else its image, else the initial aspect. */
export function pageAspectOf(payload, fallback) {
  const w = Number(payload?.viewportWidth)
  const h = Number(payload?.viewportHeight)
  if (w > 0 && h > 0) return w / h
  const src = payload?.canvas ?? payload?.image
  const iw = Number(src?.naturalWidth || src?.width)
  const ih = Number(src?.naturalHeight || src?.height)
  if (iw > 0 && ih > 0) return iw / ih
  return fallback
}

/**
 * Lays the strip out. pages: [{ page, aspect, pageZoom }]; available: the scroll
 * port minus the insets. Answers the metric of every page (positions along the
 * axis relative to the track's start) and the track's minimum size. `held`
 * (while a page-zoom animation runs): { along: Map(page → size), trackWidth,
 * trackHeight } — those wrappers and the track keep at least those sizes.
 */
export function computeDocumentLayout({ pages, axis = 'vertical', gap = 18, zoom = 1, availableWidth, availableHeight, held = null }) {
  const availW = Math.max(MIN_PAGE_EDGE, availableWidth)
  const availH = Math.max(MIN_PAGE_EDGE, availableHeight)
  const vertical = axis !== 'horizontal'
  const sized = pages.map((p) => {
    const aspect = p.aspect > 0 ? p.aspect : 0.707
    const base = vertical ? Math.max(MIN_PAGE_EDGE, availW * zoom) : Math.max(MIN_PAGE_EDGE, availH * aspect * zoom)
    const width = Math.max(1, Math.round(base * (p.pageZoom > 0 ? p.pageZoom : 1)))
    return { page: p.page, width, height: Math.max(1, Math.round(width / aspect)) }
  })
  const trackWidth = Math.max(vertical ? Math.max(availW, ...sized.map((s) => s.width)) : availW, held?.trackWidth ?? 0)
  const trackHeight = Math.max(vertical ? availH : Math.max(availH, ...sized.map((s) => s.height)), held?.trackHeight ?? 0)
  let cursor = 0
  const metrics = sized.map((s, i) => {
    const along = Math.max(vertical ? s.height : s.width, held?.along?.get(s.page) ?? 0)
    const across = vertical ? trackWidth : trackHeight
    const start = cursor + (i > 0 ? gap : 0)
    cursor = start + along
    // Pages are centred in their wrappers on both axes.
    const inset = Math.round((along - (vertical ? s.height : s.width)) / 2)
    return {
      page: s.page,
      start,
      end: cursor,
      along,
      across,
      offsetX: vertical ? Math.round((trackWidth - s.width) / 2) : start + inset,
      offsetY: vertical ? start + inset : Math.round((trackHeight - s.height) / 2),
      width: s.width,
      height: s.height,
    }
  })
  return { metrics, trackWidth, trackHeight, length: cursor }
}

/** What a page-zoom animation holds: every wrapper's size along the axis (but `except`) and the track. */
export function layoutHold(layout, except = 0) {
  const along = new Map()
  for (const m of layout.metrics) if (m.page !== except) along.set(m.page, m.along)
  return { along, trackWidth: layout.trackWidth, trackHeight: layout.trackHeight }
}

/** Index of the first metric whose end reaches `pos` (bisection; metrics are sorted). */
export function firstIndexEndingAfter(metrics, pos) {
  let lo = 0
  let hi = metrics.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (metrics[mid].end < pos) lo = mid + 1
    else hi = mid
  }
  return lo
}

/** Index just past the last metric starting at or before `pos`. */
export function indexStartingAfter(metrics, pos) {
  let lo = 0
  let hi = metrics.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (metrics[mid].start <= pos) lo = mid + 1
    else hi = mid
  }
  return lo
}

/** Pages whose wrappers lie within [scroll − extend·view, scroll + view + extend·view]. */
export function pagesWithin(metrics, scroll, view, extend = 0) {
  const from = scroll - extend * view
  const to = scroll + view + extend * view
  const a = firstIndexEndingAfter(metrics, from)
  const b = indexStartingAfter(metrics, to)
  const out = []
  for (let i = a; i < b; i += 1) out.push(metrics[i].page)
  return out
}

/** Pages to load now: within 1.15 viewports, widened by two pages each way. */
export function renderSet(metrics, scroll, view) {
  if (!metrics.length) return []
  const a = firstIndexEndingAfter(metrics, scroll - RENDER_VIEWPORTS * view)
  const b = indexStartingAfter(metrics, scroll + view + RENDER_VIEWPORTS * view)
  const from = Math.max(0, Math.min(a, metrics.length - 1) - RENDER_WIDEN_PAGES)
  const to = Math.min(metrics.length, Math.max(b, a + 1) + RENDER_WIDEN_PAGES)
  const out = []
  for (let i = from; i < to; i += 1) out.push(metrics[i].page)
  return out
}

/** Pages to keep: within `viewports`, plus the visible ones, the zoomed page and the current page ± 1. */
export function keepSet(
  metrics,
  scroll,
  view,
  { viewports = KEEP_VIEWPORTS, zoomedPage = 0, currentPage = 0, total = metrics.length } = {},
) {
  const set = new Set(pagesWithin(metrics, scroll, view, viewports))
  for (const p of pagesWithin(metrics, scroll, view, 0)) set.add(p)
  if (zoomedPage > 0) set.add(zoomedPage)
  for (const p of [currentPage - 1, currentPage, currentPage + 1]) if (p >= 1 && p <= total) set.add(p)
  return set
}

/**
 * Pages whose payloads stay after a scroll ends: the keep set and the `limit` most
 * recently used ready pages outside it; pages still loading are never dropped.
 * nodes: [{ page, ready, loading, access }]. Answers the pages to drop.
 */
export function payloadsToDrop(nodes, kept, limit) {
  const outside = nodes.filter((n) => !kept.has(n.page) && !n.loading && n.hasPayload !== false)
  const ready = outside.filter((n) => n.ready).sort((a, b) => b.access - a.access)
  const retained = new Set(ready.slice(0, Math.max(0, limit)).map((n) => n.page))
  return outside.filter((n) => !retained.has(n.page)).map((n) => n.page)
}

/** Whether a page needs a request at `quality` given what it shows and what is pending. */
export function needsRequest({ payloadStatus, payloadQuality, pendingQuality, failedQualities = [] }, quality) {
  const want = qualityRank(quality)
  if (payloadStatus === 'ready' && qualityRank(payloadQuality) >= want) return false
  if (failedQualities.some((q) => qualityRank(q) >= want) || (payloadStatus === 'error' && qualityRank(payloadQuality) >= want))
    return false
  if (pendingQuality && qualityRank(pendingQuality) >= want) return false
  return true
}

/** Whether a new payload may replace the shown one (a ready base never replaces a ready detail). */
export function acceptsPayload(current, next) {
  if (!next) return false
  if (current?.status !== 'ready') return true
  if (next.status !== 'ready') return false
  return qualityRank(next.quality) >= qualityRank(current.quality)
}

/** The page whose wrapper centre lies nearest the viewport centre along the axis. */
export function nearestPage(metrics, scroll, view) {
  if (!metrics.length) return 0
  const centre = scroll + view / 2
  const i = firstIndexEndingAfter(metrics, centre)
  let best = 0
  let bestDistance = Infinity
  for (const j of [i - 1, i, i + 1]) {
    const m = metrics[j]
    if (!m) continue
    const d = Math.abs((m.start + m.end) / 2 - centre)
    if (d < bestDistance) {
      bestDistance = d
      best = m.page
    }
  }
  return best
}

/** Scroll target of a page: its wrapper start, rounded, never negative. */
export function scrollTargetOf(metric) {
  return metric ? Math.max(0, Math.round(metric.start)) : 0
}

export function easeInOutCubic(t) {
  const x = clamp(t, 0, 1)
  return x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2
}

/** Duration of a smooth scroll to a spread: the given one, else from the flip speed. */
export function spreadScrollDuration(duration, flipSpeed) {
  if (Number.isFinite(duration)) return Math.max(80, Math.round(duration))
  return Math.max(100, Math.round(760 / (flipSpeed > 0 ? flipSpeed : 1)))
}

/** Times (ms after opening) at which the initial page is jumped to again. */
export function lockCheckpoints(durationMs) {
  const d = Math.min(2200, Math.max(0, finite(durationMs, 0)))
  return LOCK_CHECKPOINTS_MS.filter((t) => t <= d + 80)
}

/** A wheel in pixels: lines × 40, pages × the scroll port. */
export function wheelPixels(event, portWidth, portHeight) {
  const mode = event.deltaMode ?? 0
  const fx = mode === 1 ? 40 : mode === 2 ? portWidth : 1
  const fy = mode === 1 ? 40 : mode === 2 ? portHeight : 1
  return { dx: (event.deltaX ?? 0) * fx, dy: (event.deltaY ?? 0) * fy }
}

/** How a captured wheel scrolls: a horizontal strip at zoom 1 takes the dominant delta sideways. */
export function externalWheelScroll({ dx, dy }, { axis, zoom }) {
  if (axis === 'horizontal' && zoom <= 1.001) return { left: Math.abs(dx) > Math.abs(dy) ? dx : dy, top: 0 }
  return { left: dx, top: dy }
}

/** One inertia frame; answers the new velocities and movement, or null when inertia ends. */
export function inertiaStep({ vx, vy }, elapsedMs) {
  const dt = clamp(elapsedMs, 1, 32)
  const move = { dx: vx * dt, dy: vy * dt }
  const decay = Math.pow(0.5, dt / 260)
  const next = { vx: vx * decay, vy: vy * decay }
  return { ...move, ...next, done: Math.hypot(next.vx, next.vy) < 0.025 }
}

/** Release velocities clamped to ±2.8 px/ms; null when too slow to coast. */
export function inertiaStart(vx, vy) {
  const c = (v) => clamp(v, -2.8, 2.8)
  const out = { vx: c(vx), vy: c(vy) }
  return Math.hypot(out.vx, out.vy) < 0.06 ? null : out
}

/** Smoothed drag velocity (px/ms). */
export function smoothVelocity(previous, current) {
  return 0.72 * previous + 0.28 * current
}

/** Which half of the root a click falls in: the first half steps back. */
export function tapSide({ axis, x, y, width, height }) {
  return axis === 'horizontal' ? (x < width / 2 ? 'left' : 'right') : y < height / 2 ? 'left' : 'right'
}

/** Anchor bookkeeping for zoom: where a point lies on a page, as fractions. */
export function anchorOnPage(metric, pointAlongTrack, pointAcrossTrack, axis) {
  if (!metric) return null
  const vertical = axis !== 'horizontal'
  const alongSize = vertical ? metric.height : metric.width
  const acrossStart = vertical ? metric.offsetX : metric.offsetY
  const acrossSize = vertical ? metric.width : metric.height
  return {
    page: metric.page,
    along: alongSize > 0 ? (pointAlongTrack - metric.start) / alongSize : 0,
    across: acrossSize > 0 ? (pointAcrossTrack - acrossStart) / acrossSize : 0,
  }
}

/** Where an anchor lies in track coordinates after a relayout. */
export function anchorPosition(metric, anchor, axis) {
  const vertical = axis !== 'horizontal'
  const alongSize = vertical ? metric.height : metric.width
  const acrossStart = vertical ? metric.offsetX : metric.offsetY
  const acrossSize = vertical ? metric.width : metric.height
  return { along: metric.start + anchor.along * alongSize, across: acrossStart + anchor.across * acrossSize }
}
