// Horizontal page motion of the 3D shelf: pure functions so the frame loop
// stays thin and the physics can be checked without a browser.

/** Per-frame rates are tuned at 60 fps; scale them by the real frame time. */
export function frameFactor(elapsedMs: number, min = 0.4, max = 3): number {
  const c = elapsedMs / (1000 / 60)
  return Math.min(max, Math.max(min, Number.isFinite(c) ? c : 1))
}

/** A per-frame approach rate r applied over c frames. */
export function scaledRate(rate: number, c: number): number {
  return 1 - Math.pow(1 - rate, c)
}

export function scrollRange(pageCount: number, shellWidth: number): number {
  return Math.max(0, pageCount - 1) * Math.max(0, shellWidth)
}

export function pageStep(pageCount: number, shellWidth: number): number {
  const range = scrollRange(pageCount, shellWidth)
  return pageCount > 1 ? range / (pageCount - 1) : 0
}

export function pageAt(scroll: number, pageCount: number, shellWidth: number): number {
  const step = pageStep(pageCount, shellWidth)
  if (step <= 0) return 0
  return Math.min(pageCount - 1, Math.max(0, Math.round(scroll / step)))
}

/** Shown offset of an overshoot beyond either end (the rubber band). */
export function rubberBand(overshoot: number, shellWidth: number): number {
  const d = Math.min(260, Math.max(84, shellWidth * 0.28))
  const shown = d * (1 - 1 / (Math.abs(overshoot) / d + 1))
  return Math.sign(overshoot) * shown
}

export interface ScrollMotion {
  position: number
  velocity: number
  target: number | null
}

/** One frame of scrolling: toward a target page, else free motion with decay and spring-back. */
export function stepScroll(m: ScrollMotion, range: number, elapsedMs: number, reducedMotion: boolean): ScrollMotion {
  const c = frameFactor(elapsedMs, 0.5, 2.4)
  if (m.target !== null) {
    const distance = m.target - m.position
    if (reducedMotion || Math.abs(distance) <= 0.35) return { position: m.target, velocity: 0, target: null }
    return { position: m.position + distance * scaledRate(0.24, c), velocity: 0, target: m.target }
  }
  let position = m.position + m.velocity * c
  let velocity = m.velocity * Math.pow(0.974, c)
  const bound = position < 0 ? 0 : position > range ? range : null
  if (bound !== null) {
    if (reducedMotion) return { position: bound, velocity: 0, target: null }
    position += (bound - position) * scaledRate(0.36, c)
    velocity *= Math.pow(0.42, c)
    if (Math.abs(bound - position) < 0.35) {
      position = bound
      velocity = 0
    }
  }
  if (Math.abs(velocity) < 0.01) velocity = 0
  return { position, velocity, target: null }
}

/** Wheel deltas summed per direction; every 96 px moves a page, at most one page per 180 ms. */
export class WheelPager {
  private sum = 0
  private lastStepAt = -Infinity
  private deferred: { dir: number; at: number } | null = null

  /** Answers +1/−1 for a page step due now, 0 for none; a step due too soon is deferred. */
  feed(deltaX: number, deltaY: number, now: number): number {
    const delta = Math.abs(deltaX) > Math.abs(deltaY) ? deltaX : deltaY
    if (delta === 0) return 0
    if (Math.sign(delta) !== Math.sign(this.sum)) this.sum = 0
    this.sum += delta
    if (Math.abs(this.sum) < 96) return 0
    const dir = Math.sign(this.sum)
    this.sum = 0
    if (now - this.lastStepAt < 180) {
      this.deferred = { dir, at: this.lastStepAt + 180 }
      return 0
    }
    this.lastStepAt = now
    return dir
  }

  /** Whether a deferred step is still to come. */
  get pending(): boolean {
    return this.deferred !== null
  }

  /** A deferred step once its time has come (checked by the frame loop). */
  due(now: number): number {
    if (!this.deferred || now < this.deferred.at) return 0
    const dir = this.deferred.dir
    this.deferred = null
    this.lastStepAt = now
    return dir
  }
}

/** The page a released pan settles on. */
export function panSnapPage(
  startPage: number,
  swipePx: number,
  releaseSpeed: number,
  nearest: number,
  step: number,
  pageCount: number,
): number {
  const clamp = (p: number) => Math.min(pageCount - 1, Math.max(0, p))
  // Content follows the pointer: dragging left (negative px) reveals the next page.
  if (Math.abs(swipePx) >= Math.min(94, step * 0.16)) return clamp(startPage - Math.sign(swipePx))
  if (Math.abs(releaseSpeed) >= 2.4) return clamp(startPage - Math.sign(releaseSpeed))
  return clamp(nearest)
}

/** Pan velocity in px per frame: smoothed by 0.32, boosted for fast moves, kept within ±92. */
export function panVelocity(previous: number, movedPx: number, ms: number): number {
  if (!(ms > 0)) return previous
  const instant = (13.6 * movedPx) / ms
  const smoothed = previous + (instant - previous) * 0.32
  const boosted = smoothed * (1 + Math.min(0.42, Math.abs(smoothed) / 120))
  return Math.max(-92, Math.min(92, boosted))
}

/** Release speed of a pan: none below 0.35, scaled by the speed and by how fresh the last move is. */
export function panReleaseSpeed(velocity: number, msSinceLastMove: number): number {
  const speed = Math.abs(velocity)
  if (speed < 0.35) return 0
  const bySpeed = 0.28 + (1.12 - 0.28) * Math.min(1, speed / 18)
  const freshness = Math.min(1, Math.max(0.18, 1 - msSinceLastMove / 140))
  return velocity * bySpeed * freshness
}
