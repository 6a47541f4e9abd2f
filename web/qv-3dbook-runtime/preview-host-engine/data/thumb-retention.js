// How many page thumbnails (thumb-quality variants) the page source keeps.
// Slideshow tracks ask for the thumbnail of every page they pass, so without
// a bound a long book read with them collects one canvas per page visited.

/** Ready thumbnails kept at most (a timeline or tunnel track holds up to 24 cards, plus the pages around the reader). */
export const THUMB_BUDGET = 40

/**
 * The pages whose thumbnails go so that at most `budget` stay. `ready` lists
 * { page, lastUsed } of the ready thumbnails; the least recently used go
 * first; pages in `inUse` (shown on cards) and `justReady` never go, even
 * when that leaves more than the budget. A budget that is not positive keeps all.
 */
export function thumbsToDrop(ready, { budget, inUse = [], justReady = null } = {}) {
  const excess = ready.length - budget
  if (!(budget > 0) || excess <= 0) return []
  const kept = new Set(inUse)
  return ready
    .filter((t) => !kept.has(t.page) && t.page !== justReady)
    .sort((a, b) => a.lastUsed - b.lastUsed)
    .slice(0, excess)
    .map((t) => t.page)
}

/** Gives a dropped canvas's pixels back at once instead of when it is collected. */
export function releaseCanvas(canvas) {
  if (!canvas) return
  canvas.width = 0
  canvas.height = 0
}
