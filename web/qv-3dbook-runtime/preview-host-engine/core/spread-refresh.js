// Keeping what the renderer shows in step with the page images: the spread
// refresh queue (one running, one queued, started on an animation frame or
// a timer, held back while the renderer is busy) and the rules that fit a
// page texture to its size on screen.

export const REFRESH_FRAME_FALLBACK_MS = 120
export const REFRESH_BLOCKED_RETRY_MS = 80

/**
 * host: { isBlocked() → bool, isBurst() → bool, run() → Promise (one refresh),
 *         onDeferredRetry() (drop cached signatures before a retry) }
 */
export class SpreadRefreshQueue {
  constructor(host, { retryMs = REFRESH_BLOCKED_RETRY_MS, fallbackMs = REFRESH_FRAME_FALLBACK_MS } = {}) {
    this.host = host
    this.retryMs = Math.max(48, retryMs)
    this.fallbackMs = fallbackMs
    this.running = null
    this.queued = null
    this.deferred = false
    this.burstDeferred = false
    this.retryTimer = 0
    this.startFrame = 0
    this.startTimer = 0
    this.startWaiters = []
    this.runs = 0
    this.destroyed = false
  }

  /** Asks for one refresh; the promise settles when a refresh that covers it has run. */
  request() {
    if (this.destroyed) return Promise.resolve()
    if (this.host.isBurst?.()) {
      this.burstDeferred = true
      return Promise.resolve()
    }
    if (this.host.isBlocked()) {
      this.deferred = true
      this.#armRetry()
      return Promise.resolve()
    }
    if (this.running) {
      if (!this.queued) {
        let resolve
        const promise = new Promise((r) => (resolve = r))
        this.queued = { promise, resolve }
      }
      return this.queued.promise
    }
    return this.#startSoon()
  }

  /** Runs an owed refresh (turn end, zoom end, end of rapid stepping). */
  flushOwed() {
    if (!this.deferred && !this.burstDeferred) return Promise.resolve()
    this.burstDeferred = false
    return this.request()
  }

  get pending() {
    return !!(this.running || this.queued || this.startWaiters.length || this.deferred || this.burstDeferred)
  }

  #armRetry() {
    if (this.retryTimer) return
    this.retryTimer = setTimeout(() => {
      this.retryTimer = 0
      if (this.destroyed || !this.deferred) return
      this.host.onDeferredRetry?.()
      if (this.host.isBlocked()) this.#armRetry()
      else void this.request()
    }, this.retryMs)
  }

  #startSoon() {
    const promise = new Promise((resolve) => this.startWaiters.push(resolve))
    if (this.startWaiters.length === 1) {
      const go = () => {
        cancelAnimationFrame(this.startFrame)
        clearTimeout(this.startTimer)
        this.startFrame = 0
        this.startTimer = 0
        const waiters = this.startWaiters.splice(0)
        void this.#run().then(() => waiters.forEach((w) => w()))
      }
      this.startFrame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(go) : 0
      this.startTimer = setTimeout(go, this.fallbackMs)
    }
    return promise
  }

  async #run() {
    if (this.destroyed) return
    if (this.host.isBlocked()) {
      this.deferred = true
      this.#armRetry()
      return
    }
    this.deferred = false
    this.burstDeferred = false
    this.runs += 1
    const run = Promise.resolve().then(() => this.host.run())
    this.running = run
    try {
      await run
    } catch (error) {
      console.warn('[qv-preview-engine] spread refresh failed', error)
    } finally {
      this.running = null
    }
    const next = this.queued
    this.queued = null
    if (next) void this.#startSoon().then(next.resolve)
  }

  destroy() {
    this.destroyed = true
    clearTimeout(this.retryTimer)
    clearTimeout(this.startTimer)
    if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(this.startFrame)
    for (const w of this.startWaiters.splice(0)) w()
    this.queued?.resolve()
    this.queued = null
  }
}

// ---- texture fitting -----------------------------------------------------------------

const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y)

/** On-screen size of a page frame: the longer of each pair of opposite quad edges, else the rectangle. */
export function frameSize(frame, pageAspect = 0) {
  const q = frame?.quad
  if (Array.isArray(q) && q.length === 4) {
    return { width: Math.max(dist(q[0], q[1]), dist(q[3], q[2])), height: Math.max(dist(q[0], q[3]), dist(q[1], q[2])) }
  }
  const r = frame?.rect ?? { width: 0, height: 0 }
  if (pageAspect > 0 && r.width > 0 && r.height > 0) {
    // The rectangle fitted to the page's aspect ratio.
    return r.width / r.height > pageAspect
      ? { width: r.height * pageAspect, height: r.height }
      : { width: r.width, height: r.width / pageAspect }
  }
  return { width: r.width, height: r.height }
}

/** Texture size for a page shown at `size` CSS pixels. */
export function fitTarget(size, { pixelRatio = 1, zoom = 1, slideshow = false, smallTouch = false, maxTextureSize = 16384 } = {}) {
  const boost = zoom > 1.001 ? 1.28 : 1
  let width = Math.round(size.width * pixelRatio * boost)
  let height = Math.round(size.height * pixelRatio * boost)
  if (slideshow) {
    const longLimit = Math.min(smallTouch ? 2560 : 3584, maxTextureSize)
    const pixelLimit = smallTouch ? 5_000_000 : 8_000_000
    const s = Math.min(1, longLimit / Math.max(width, height, 1), Math.sqrt(pixelLimit / Math.max(1, width * height)))
    width = Math.round(width * s)
    height = Math.round(height * s)
  }
  return { width: Math.max(1, width), height: Math.max(1, height) }
}

/**
 * Whether a source of `sourceLong` pixels (long edge) is uploaded as it is for a
 * target of `targetLong`; otherwise it is resampled to the target.
 */
export function usesSourceDirectly({
  sourceLong,
  sourceWidth = sourceLong,
  sourceHeight = sourceLong,
  targetLong,
  visibleBookFace = false,
  zoom = 1,
  bookMode = true,
  detailSource = false,
  slideshow = false,
  smallTouch = false,
  maxTextureSize = 16384,
}) {
  if (sourceLong > maxTextureSize) return false
  if (slideshow) {
    if (sourceLong > (smallTouch ? 2560 : 3584) || sourceWidth * sourceHeight > (smallTouch ? 5_000_000 : 8_000_000)) return false
    if (detailSource && sourceLong > 1.08 * targetLong) return false
  }
  const zoomed = zoom > 1.001
  if (visibleBookFace && !zoomed && sourceLong < 1.02 * targetLong) return true
  if (visibleBookFace && zoomed && bookMode && detailSource && sourceLong <= 1.72 * targetLong) return true
  if (sourceLong <= 1.02 * targetLong) return true
  if (zoom > 1.15 && sourceLong <= 1.72 * targetLong) return true
  return false
}
