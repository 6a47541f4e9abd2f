// Which pages the reader keeps loaded: the pages near a spread (warmed ahead
// in reading order), those kept around the visible spread, and the memory
// budget of ready base images, smaller on small touch screens.

/** Ready base images kept by a memory budget: 0.55 × edge² × 4 bytes per page. */
export function retainedBaseImageLimit(baseLongEdge, mobile) {
  const bytes = 0.55 * baseLongEdge * baseLongEdge * 4
  return mobile ? Math.min(24, Math.max(8, Math.floor(160_000_000 / bytes))) : Math.min(48, Math.max(12, Math.floor(320_000_000 / bytes)))
}

/** A touch screen no longer than `maxLongEdge` (a simulated viewport counts as its device). */
export function isSmallTouchViewport(maxLongEdge = 1600, viewport = null) {
  const w = viewport?.width ?? window.innerWidth
  const h = viewport?.height ?? window.innerHeight
  if (viewport && viewport.device === 'pc') return false
  const coarse =
    window.matchMedia?.('(pointer: coarse)').matches || (navigator.maxTouchPoints ?? 0) > 0 || (viewport && viewport.device !== 'pc')
  return !!coarse && Math.min(w, h) <= 920 && Math.max(w, h) <= maxLongEdge
}

/** Nearby pages of a spread: the anchor, the spread's pages, then alternately outward. */
export function getNearbyActualPages(spread, total, count = 6, direction = null) {
  const out = []
  const push = (p) => {
    if (p >= 1 && p <= total && !out.includes(p)) out.push(p)
  }
  const anchor = spread.focusLogicalPage ?? spread.rightLogicalPage ?? spread.leftLogicalPage ?? 1
  push(anchor)
  push(spread.leftLogicalPage)
  push(spread.rightLogicalPage)
  const lo = Math.min(...out)
  const hi = Math.max(...out)
  for (let step = 1; out.length < count && (lo - step >= 1 || hi + step <= total); step += 1) {
    const order = direction === 'forward' ? [hi + step, lo - step] : [lo - step, hi + step]
    for (const p of order) if (out.length < count) push(p)
  }
  return out
}

/**
 * The pages whose thumbnails must stay: the pages kept around the spread,
 * the pages of the track context in use and those of the renderer's cards.
 */
export function thumbPagesInUse(kept, context, cardPages) {
  const pages = new Set([...(kept ?? []), ...(cardPages ?? [])])
  for (const entry of context?.contexts ?? []) {
    for (const slot of ['left', 'right']) {
      const page = entry.payloads?.[slot]?.actualPage
      if (page) pages.add(page)
    }
  }
  return [...pages]
}

/** The pages a trim keeps: the nearby pages plus each visible page's neighbours (its turning backs). */
export function keptPagesAround(spread, total, mobile) {
  const kept = new Set(getNearbyActualPages(spread, total, mobile ? 8 : 12))
  for (const p of [spread.leftLogicalPage, spread.rightLogicalPage]) {
    if (!p) continue
    kept.add(p)
    if (p > 1) kept.add(p - 1)
    if (p < total) kept.add(p + 1)
  }
  return [...kept]
}
