// Rapid stepping of the many-card slideshow effects: which manual steps form
// a burst, when an idle burst settles, and the neighbour pages the ring and
// track effects show around the current one.
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export const BURST_EFFECTS = Object.freeze(['ring-focus-album', 'timeline-track', 'depth-tunnel-track'])
export const BURST_SETTLE_MS = 150
const TRACK_EFFECTS = ['timeline-track', 'depth-tunnel-track']

/** Burst bookkeeping; `now` is injectable for tests. */
export class SlideshowBursts {
  constructor({ now = () => performance.now() } = {}) {
    this.now = now
    this.reset()
  }

  reset() {
    this.count = 0
    this.cadence = 0
    this.lastRequest = -Infinity
    this.firstPress = -Infinity
    this.lastAnimationEnd = -Infinity
    this.active = false
  }

  /** A step request: whether it belongs to a burst. Autoplay never does. */
  noteStep(effect, source) {
    if (!BURST_EFFECTS.includes(effect) || source === 'autoplay') return false
    const now = this.now()
    const interval = now - this.lastRequest
    this.lastRequest = now
    if (interval >= 16 && interval <= 600) this.cadence = interval
    if (interval > 320) {
      this.count = 1
      this.firstPress = now
    } else this.count += 1
    const repeated = this.active || (interval >= 16 && interval <= 320)
    this.active = effect === 'depth-tunnel-track' ? repeated : true
    return this.active
  }

  noteAnimationEnd() {
    this.lastAnimationEnd = this.now()
  }

  /** Milliseconds until an idle burst may settle (0: now). */
  settleDelay(effect) {
    if (!this.active) return -1
    const now = this.now()
    let idle
    if (this.count <= 1) idle = this.firstPress + (TRACK_EFFECTS.includes(effect) ? 150 : 24)
    else idle = this.lastRequest + (this.cadence ? clamp(this.cadence * 1.45, 120, 190) : 135)
    let due = idle
    if (this.count > 1) due = Math.max(due, this.lastAnimationEnd + (this.cadence ? clamp(this.cadence * 1.2, 150, 220) : 170))
    return Math.max(0, due - now)
  }
}

/**
 * The neighbour context of a step: seven entries around the current page,
 * widened to hold the target. A running burst keeps its context while the
 * target stays inside, and otherwise grows it from the same first page (so
 * the pages already on the track keep their places), up to `MAX_ENTRIES`.
 */
export const MAX_CONTEXT_ENTRIES = 24

export function neighbourContext({ current, target, total, previous = null, entryOf }) {
  const inside = (c) => c && c.pages.includes(current) && c.pages.includes(target)
  let pages
  if (inside(previous)) pages = previous.pages
  else {
    let lo = Math.max(1, Math.min(current, target) - 3)
    const hi = Math.min(total, Math.max(current, target) + 3)
    if (previous?.pages.includes(current) && previous.pages[0] <= lo) {
      // Shift by an even count so the timeline's rows stay as they were.
      const first = previous.pages[0]
      const excess = Math.max(0, hi - first + 1 - MAX_CONTEXT_ENTRIES)
      lo = Math.min(lo, first + 2 * Math.ceil(excess / 2))
    }
    pages = []
    for (let p = lo; p <= hi; p += 1) pages.push(p)
  }
  return {
    pages,
    contexts: pages.map((page) => entryOf(page)),
    currentIndex: pages.indexOf(current),
    targetIndex: pages.indexOf(target),
    cacheKey: `${pages[0]}-${pages.at(-1)}`,
  }
}
