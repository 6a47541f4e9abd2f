// The shelf's frame loop. It runs only while something moves or waits for its
// time: every input, prop change, timer and loaded image wakes it, and once two
// frames in a row changed nothing it stops. A hidden page stops it at once.

/** One frame's verdict: true when nothing changed, undefined when it could not look. */
export type FrameStep = (time: number, elapsed: number) => boolean | undefined

export class FrameLoop {
  private frame = 0
  private lastTime = 0
  private quietFrames = 0
  private hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden'

  constructor(private readonly step: FrameStep) {}

  readonly wake = (): void => {
    this.quietFrames = 0
    if (this.frame || this.hidden) return
    this.lastTime = 0
    this.frame = requestAnimationFrame(this.tick)
  }

  stop(): void {
    if (this.frame) cancelAnimationFrame(this.frame)
    this.frame = 0
  }

  readonly onVisibilityChange = (): void => {
    this.hidden = document.visibilityState === 'hidden'
    if (this.hidden) this.stop()
    else this.wake()
  }

  private readonly tick = (time: number): void => {
    this.frame = requestAnimationFrame(this.tick)
    const elapsed = this.lastTime ? time - this.lastTime : 16.67
    this.lastTime = time
    const still = this.step(time, elapsed)
    if (still === undefined) return
    this.quietFrames = still ? this.quietFrames + 1 : 0
    if (this.quietFrames >= 2) this.stop()
  }
}
