// Rolling frame statistics of the book: frame time (smoothed) and frames
// per second over windows of at least 240 ms, for drawn frames and for
// compositor preview frames.

const WINDOW_MS = 240

export class FrameCounter {
  constructor() {
    this.frameTimeMs = 0
    this.fps = 0
    this.last = null
    this.windowStart = null
    this.windowFrames = 0
    this.total = 0
    this.samples = []
  }

  /** Records a frame at `now`; answers true when a measuring window just ended. */
  record(now) {
    this.total += 1
    if (this.last !== null) {
      const dt = now - this.last
      this.frameTimeMs = this.frameTimeMs === 0 ? dt : this.frameTimeMs + (dt - this.frameTimeMs) * 0.18
      if (this.samples.length < 4096) this.samples.push(dt)
    }
    this.last = now
    if (this.windowStart === null) this.windowStart = now
    this.windowFrames += 1
    if (now - this.windowStart >= WINDOW_MS) {
      this.fps = ((this.windowFrames - 1) * 1000) / (now - this.windowStart) || this.fps
      this.windowStart = now
      this.windowFrames = 1
      return true
    }
    return false
  }

  /** A pause longer than a frame starts a fresh window, so idle time is not counted as a slow frame. */
  idle() {
    this.last = null
    this.windowStart = null
    this.windowFrames = 0
  }

  resetSamples() {
    this.samples = []
  }
}

/** The five lines of the performance overlay. */
export function formatStatsLines(s) {
  return [
    `fps ${s.fps.toFixed(1)}  frame ${s.frameTimeMs.toFixed(1)}ms`,
    `pr ${s.pixelRatio.toFixed(2)}/${s.maxPixelRatio.toFixed(2)}  zoom ${s.zoom.toFixed(2)}`,
    `mode ${s.interaction}${s.cssPreview ? '-css' : ''}  lowpan ${s.panLowLatency ? 1 : 0}`,
    `vp ${s.viewportWidth}x${s.viewportHeight}  canvas ${s.canvasWidth}x${s.canvasHeight}`,
    `dirty s${s.sceneDirty ? 1 : 0}/h${s.shadowDirty ? 1 : 0}  vt ${s.viewportTransition || '-'}`,
  ]
}
