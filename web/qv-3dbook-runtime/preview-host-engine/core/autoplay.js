// Autoplay: steps forward on a timer, loops back to page 1 at the end of the
// book when looping is on, and keeps ticking (with the boundary toast) when
// it cannot go on. Every switch raises a token so stale timers do nothing.

export const AUTOPLAY_FIRST_STEP_MS = 1200

/** Interval between steps: at least 1600 ms, 2600 by default. */
export function normalizeAutoplayInterval(value) {
  const n = Number(value)
  return Math.max(1600, Number.isFinite(n) && n > 0 ? n : 2600)
}

export class AutoplayController {
  /**
   * host: { canGoForward(), totalPages(), step() → Promise<boolean>,
   *         jumpToFirst() → Promise<boolean>, onChange(enabled) }
   */
  constructor(host, { interval, loop } = {}) {
    this.host = host
    this.interval = normalizeAutoplayInterval(interval)
    this.loop = loop !== false
    this.enabled = false
    this.token = 0
    this.timer = 0
  }

  setOptions({ interval, loop } = {}) {
    if (interval !== undefined) this.interval = normalizeAutoplayInterval(interval)
    if (loop !== undefined) this.loop = loop !== false
    if (this.enabled) this.#schedule(this.token)
  }

  /** Turns autoplay on or off; answers whether it changed. */
  setEnabled(flag, { force = false, delay } = {}) {
    const on = flag === true
    if (on === this.enabled && !force) return false
    this.enabled = on
    this.token += 1
    clearTimeout(this.timer)
    this.timer = 0
    if (on) this.#schedule(this.token, delay)
    this.host.onChange?.(on)
    return true
  }

  toggle() {
    return this.setEnabled(!this.enabled)
  }

  #schedule(token, delay) {
    clearTimeout(this.timer)
    const wait = Math.max(AUTOPLAY_FIRST_STEP_MS, Number.isFinite(delay) ? delay : this.interval)
    this.timer = setTimeout(() => void this.tick(token), wait)
  }

  #canLoop() {
    return this.loop && this.host.totalPages() > 1
  }

  async #loopToFirst(token) {
    const ok = await this.host.jumpToFirst()
    if (token !== this.token) return
    if (ok) this.#schedule(token)
    else this.setEnabled(false)
  }

  /** One autoplay step; a tick of an older switch does nothing. */
  async tick(token = this.token) {
    if (token !== this.token || !this.enabled) return
    this.timer = 0
    if (!this.host.canGoForward() && this.#canLoop()) return this.#loopToFirst(token)
    const stepped = await this.host.step()
    if (token !== this.token) return
    if (!stepped && this.#canLoop()) return this.#loopToFirst(token)
    this.#schedule(token)
  }

  destroy() {
    this.token += 1
    clearTimeout(this.timer)
    this.enabled = false
  }
}
