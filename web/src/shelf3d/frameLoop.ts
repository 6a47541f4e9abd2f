// The shelf's frame loop. It runs only while something moves or waits for its
// time: every input, prop change, timer and loaded image wakes it, and once two
// frames in a row changed nothing it stops. A hidden page stops it at once.
// While only a slow, small motion runs (a new book's hop), frames come at a
// bounded rate from a timer instead of every display refresh: under software
// GL a full-rate loop would take the whole machine for a bounce.

/**
 * One frame's verdict: true when nothing changed, false when something moved,
 * 'paced' when only a motion that looks right at a bounded rate moved, and
 * undefined when it could not look.
 */
export type FrameVerdict = boolean | 'paced' | undefined
export type FrameStep = (time: number, elapsed: number) => FrameVerdict

/** Time between frames while only paced motion runs (about 20 frames a second). */
export const PACED_FRAME_MS = 50

export class FrameLoop {
  private frame = 0
  private timer: ReturnType<typeof setTimeout> | undefined
  private lastTime = 0
  private quietFrames = 0
  private hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden'
  private inTick = false
  /**
   * Whether something outside the loop asked for this frame (input, a change,
   * a loaded image): such a frame draws the whole picture.
   */
  woken = true

  constructor(private readonly step: FrameStep) {}

  /** Asks for the next display frame now (input and changes do not wait for the paced timer). */
  readonly wake = (): void => {
    this.quietFrames = 0
    if (!this.inTick) this.woken = true
    if (this.timer !== undefined) clearTimeout(this.timer)
    else if (this.frame) return
    this.timer = undefined
    if (this.hidden) return
    this.frame = requestAnimationFrame(this.tick)
  }

  stop(): void {
    if (this.frame) cancelAnimationFrame(this.frame)
    this.frame = 0
    if (this.timer !== undefined) clearTimeout(this.timer)
    this.timer = undefined
    this.lastTime = 0
  }

  readonly onVisibilityChange = (): void => {
    this.hidden = document.visibilityState === 'hidden'
    if (this.hidden) this.stop()
    else this.wake()
  }

  private readonly tick = (time: number): void => {
    this.frame = 0
    const elapsed = this.lastTime ? time - this.lastTime : 16.67
    this.lastTime = time
    const started = performance.now()
    this.inTick = true
    let verdict: FrameVerdict
    try {
      verdict = this.step(time, elapsed)
    } finally {
      this.inTick = false
      this.woken = false
    }
    // The step may have stopped the loop (a shelf without size) or woken it again.
    if (this.frame || this.timer !== undefined) return
    if (verdict === undefined) {
      if (this.lastTime) this.frame = requestAnimationFrame(this.tick)
      return
    }
    this.quietFrames = verdict === true ? this.quietFrames + 1 : 0
    if (this.quietFrames >= 2) {
      this.stop()
      return
    }
    if (verdict === 'paced' && !this.hidden) {
      // The frame's own cost counts toward the gap, so a slow frame is not followed by a long wait.
      const wait = Math.max(0, PACED_FRAME_MS - (performance.now() - started))
      this.timer = setTimeout(() => {
        this.timer = undefined
        this.frame = requestAnimationFrame(this.tick)
      }, wait)
    } else this.frame = requestAnimationFrame(this.tick)
  }
}
