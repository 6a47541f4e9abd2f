// The pool of eight turning cards: which card a new animated turn takes,
// how earlier turns in the air are hurried to land behind it, and the
// progress of every running turn at a moment. Time is passed in, so the
// scheduling runs the same in tests and in the render loop.
import { easeInOutCubic, easeInOutCubicSlope } from './flip-motion.js'

export const POOL_SIZE = 8
export const CASCADE_LAND_MS = 260
// A turn whose landing pages are still loading runs its second half at this pace and stops short of
// landing (at this share of its time), for at most its wait budget, so that a far jump lands with its
// pages instead of their placeholders.
export const LANDING_WAIT_FROM = 0.5
export const LANDING_WAIT_PACE = 0.35
export const LANDING_HOLD_AT = 0.8

const clamp01 = (v) => Math.min(1, Math.max(0, v))

/**
 * Progress of an animation at `now`. A shortened animation follows a cubic
 * that starts at the progress and speed it had when it was shortened and
 * reaches 1 at rest at its new end, so it never jumps forward.
 */
export function progressAt(anim, now) {
  const tail = anim.tail
  if (tail) {
    const u = clamp01((now - tail.start) / tail.duration)
    const u2 = u * u
    const u3 = u2 * u
    return clamp01((2 * u3 - 3 * u2 + 1) * tail.p0 + (u3 - 2 * u2 + u) * tail.m0 + (-2 * u3 + 3 * u2))
  }
  return easeInOutCubic(clamp01((now - anim.start) / anim.duration))
}

/** Progress per millisecond at `now`. */
export function speedAt(anim, now) {
  const tail = anim.tail
  if (tail) {
    const u = clamp01((now - tail.start) / tail.duration)
    const d = (6 * u * u - 6 * u) * tail.p0 + (3 * u * u - 4 * u + 1) * tail.m0 + (-6 * u * u + 6 * u)
    return d / tail.duration
  }
  const t = clamp01((now - anim.start) / anim.duration)
  return easeInOutCubicSlope(t) / anim.duration
}

export const endOf = (anim) => (anim.tail ? anim.tail.start + anim.tail.duration : anim.start + anim.duration)

/** Makes `anim` land at now + `within` ms, continuing from its current progress. */
export function shortenAnimation(anim, now, within = CASCADE_LAND_MS) {
  const p0 = progressAt(anim, now)
  const gap = 1 - p0
  // Keep the current speed where it does not overshoot (monotone cubic: slope ≤ 3 × gap).
  const m0 = Math.min(3 * gap, Math.max(0, speedAt(anim, now) * within))
  anim.tail = { start: now, duration: within, p0, m0 }
}

/**
 * Slows an animation whose `landing` is still pending ({ pending() → bool, budgetMs }): past
 * LANDING_WAIT_FROM of its time its clock runs at LANDING_WAIT_PACE, and stops at LANDING_HOLD_AT,
 * until the pages are there or the budget is spent; then it runs at full pace again. A shortened
 * animation (a cascade) never waits.
 */
export function waitForLanding(anim, now) {
  const wait = anim.landing
  const last = anim.lastAdvanceAt ?? now
  anim.lastAdvanceAt = now
  if (!wait || anim.tail || now <= last) return
  const used = wait.usedMs ?? 0
  // Only the time spent past the threshold is slowed (frames may be far apart on a busy machine).
  const from = Math.max(last, anim.start + anim.duration * LANDING_WAIT_FROM)
  if (used >= wait.budgetMs || now <= from) return
  if (!wait.pending()) {
    anim.landing = null
    return
  }
  let delay = (now - from) * (1 - LANDING_WAIT_PACE)
  // The slowed clock alone would still land the page after a long frame on a busy machine.
  const over = now - (anim.start + delay) - anim.duration * LANDING_HOLD_AT
  if (over > 0) delay += over
  delay = Math.min(wait.budgetMs - used, delay)
  anim.start += delay
  wait.usedMs = used + delay
}

export class FlipPool {
  /** `cards`: the pool's card objects, each with a boolean `busy`. */
  constructor(cards) {
    this.cards = cards
    this.running = []
    this.nextId = 1
  }

  /**
   * Starts an animation of `duration` ms at `now`. Takes the first free
   * card, else drops the oldest running animation (returned as `dropped`)
   * and reuses its card. Earlier animations that would land later than
   * 260 ms from now are shortened to land then.
   */
  start(now, duration, extra = {}) {
    let dropped = null
    let card = this.cards.find((c) => !c.busy) ?? null
    if (!card && this.running.length) {
      dropped = this.running.shift()
      card = dropped.card
      card.busy = false
    }
    if (!card) return { anim: null, dropped }
    for (const anim of this.running) if (endOf(anim) > now + CASCADE_LAND_MS) shortenAnimation(anim, now)
    const depth = 0.14 + 0.018 * Math.min(this.running.length, 6)
    card.busy = true
    const anim = { id: this.nextId++, card, start: now, duration, depth, progress: 0, lastFullFrame: -1, lastFullProgress: -1, ...extra }
    this.running.push(anim)
    return { anim, dropped }
  }

  /** Advances every running animation to `now` (oldest first); answers the ones that landed. */
  advance(now) {
    const landed = []
    for (const anim of this.running) {
      waitForLanding(anim, now)
      anim.progress = progressAt(anim, now)
      if (now >= endOf(anim)) anim.progress = 1
    }
    for (const anim of [...this.running]) {
      if (anim.progress >= 1) {
        this.running.splice(this.running.indexOf(anim), 1)
        anim.card.busy = false
        landed.push(anim)
      }
    }
    return landed
  }

  /** Whether an older animation needs its bend redone this frame (the newest two always do). */
  needsFullUpdate(anim, frame) {
    const rank = this.running.length - 1 - this.running.indexOf(anim)
    if (rank < 2) return true
    return frame % 2 === 0 || Math.abs(anim.progress - anim.lastFullProgress) > 0.08
  }

  get newest() {
    return this.running[this.running.length - 1] ?? null
  }

  clear() {
    for (const anim of this.running) anim.card.busy = false
    this.running = []
  }
}
