// The canvas background engine: owns one opaque 2D canvas, a timer-driven
// frame loop limited to a target frame rate, the rendering quality (pixel
// budget of a 1920 × 1080 window) and the list of active effect systems.
// A plain page script: it publishes `CanvasBgCore` and imports nothing. The
// effects' drawing kit follows in canvas-bg.kit.js, canvas-bg.shapes.js and
// canvas-bg.layers.js, loaded in that order after this file.
;(function (root) {
  'use strict'

  const FULL_HD_PIXELS = 1920 * 1080
  const MAX_DPR = 2
  const CHECK_EVERY = 60

  const lerp = (a, b, t) => a + (b - a) * t
  const randomColor = (c) => (Array.isArray(c) ? c[Math.floor(Math.random() * c.length)] : c)
  const randomRange = (a, b) => a + Math.random() * (b - a)
  const clampFps = (fps) => Math.min(120, Math.max(1, Number(fps) || 30))
  const now = () => (root.performance && typeof root.performance.now === 'function' ? root.performance.now() : Date.now())

  class CanvasBackground {
    constructor(canvasId, options) {
      const opts = options || {}
      this.canvas = root.document.getElementById(canvasId)
      // Opaque: a fresh engine that has drawn nothing shows black, and the
      // compositor skips blending the full-window layer.
      this.ctx = this.canvas ? this.canvas.getContext('2d', { alpha: false }) : null
      this.activeSystems = []
      this.targetFps = 30
      this.frameInterval = 1000 / 30
      this.actualFps = 0
      this.quality = 1
      this.performance = { targetFps: 30, adaptiveQuality: true, maxParticles: 80 }
      this.staticMode = false
      this.running = false
      this.cachedDpr = 1
      this.cachedScale = 1
      this.cachedBgColor = '#000000'
      this.config = null
      this.timer = null
      this.lastFrame = 0
      this.lastCheck = 0
      this.fpsFrames = 0
      this.fpsStart = 0
      this.frameCount = 0
      this.wasRunning = false
      if (opts.fps) this.setFps(opts.fps)
      if (opts.staticMode === true) this.staticMode = true
      this.onResize = () => this.resize()
      this.onVisibility = () => this.handleVisibility()
      root.addEventListener('resize', this.onResize)
      root.document.addEventListener('visibilitychange', this.onVisibility)
    }

    adjustQuality() {
      const w = root.innerWidth
      const h = root.innerHeight
      this.cachedDpr = Math.min(MAX_DPR, root.devicePixelRatio || 1)
      let quality = Math.min(1, Math.sqrt(FULL_HD_PIXELS / Math.max(1, w * h)))
      if (this.performance.targetFps < 60) quality *= 0.9
      this.quality = quality
      this.cachedScale = this.cachedDpr * quality
      if (!this.canvas) return
      // Assigning the same size would still clear the canvas; a switch of
      // background keeps the old picture until the new one draws.
      const pw = Math.floor(w * this.cachedScale)
      const ph = Math.floor(h * this.cachedScale)
      if (this.canvas.width !== pw) this.canvas.width = pw
      if (this.canvas.height !== ph) this.canvas.height = ph
      this.canvas.style.width = w + 'px'
      this.canvas.style.height = h + 'px'
      if (this.ctx) {
        this.ctx.setTransform(1, 0, 0, 1, 0, 0)
        this.ctx.scale(this.cachedScale, this.cachedScale)
      }
    }

    resize() {
      if (this.activeSystems.length === 0) return
      this.adjustQuality()
      for (const system of this.activeSystems) if (typeof system.resize === 'function') system.resize()
    }

    renderFrame(dt) {
      const step = Math.max(0, typeof dt === 'number' && dt ? dt : this.frameInterval)
      const ctx = this.ctx
      if (!ctx) return
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.globalAlpha = 1
      ctx.globalCompositeOperation = 'source-over'
      ctx.fillStyle = this.cachedBgColor
      ctx.fillRect(0, 0, this.canvas.width, this.canvas.height)
      ctx.scale(this.cachedScale, this.cachedScale)
      for (const system of this.activeSystems) {
        system.update(step)
        // Effects may leave alpha or blending behind; each starts clean.
        ctx.save()
        system.render(ctx)
        ctx.restore()
      }
    }

    render(dt) {
      this.renderFrame(dt)
    }

    start() {
      if (this.activeSystems.length === 0) return
      // A background that finishes loading behind a hidden page waits for
      // the page to show before it draws anything.
      if (root.document.hidden) {
        this.wasRunning = true
        return
      }
      if (this.timer !== null) root.clearTimeout(this.timer)
      this.timer = null
      this.running = true
      const t = now()
      this.lastFrame = t
      this.lastCheck = t
      this.fpsStart = t
      this.fpsFrames = 0
      this.frameCount = 0
      this.loop()
    }

    loop() {
      this.timer = null
      if (!this.running) return
      const t = now()
      const elapsed = t - this.lastFrame
      if (elapsed >= this.frameInterval) {
        // Keep the remainder so the frame clock does not drift.
        this.lastFrame = t - (elapsed % this.frameInterval)
        this.fpsFrames += 1
        this.frameCount += 1
        if (t - this.fpsStart >= 1000) {
          this.actualFps = Math.round((this.fpsFrames * 1000) / (t - this.fpsStart))
          this.fpsFrames = 0
          this.fpsStart = t
        }
        this.renderFrame(elapsed)
        if (this.performance.adaptiveQuality && this.frameCount % CHECK_EVERY === 0) this.adaptiveCheck(t)
        if (this.staticMode) {
          this.stop()
          return
        }
      }
      if (this.running) this.timer = root.setTimeout(() => this.loop(), 1)
    }

    adaptiveCheck(t) {
      const measured = (CHECK_EVERY * 1000) / Math.max(1, t - this.lastCheck)
      this.lastCheck = t
      if (measured >= 0.7 * this.performance.targetFps) return
      for (const system of this.activeSystems) if (typeof system.reduceQuality === 'function') system.reduceQuality()
    }

    stop() {
      this.running = false
      if (this.timer !== null) root.clearTimeout(this.timer)
      this.timer = null
    }

    handleVisibility() {
      if (root.document.hidden) {
        this.wasRunning = this.running
        this.stop()
      } else if (this.wasRunning && this.activeSystems.length > 0) {
        this.wasRunning = false
        this.start()
      }
    }

    setFps(fps) {
      this.targetFps = clampFps(fps)
      this.frameInterval = 1000 / this.targetFps
      this.performance.targetFps = this.targetFps
    }

    setStaticMode(flag) {
      this.staticMode = flag === true
    }

    isStaticMode() {
      return this.staticMode
    }

    destroy() {
      this.stop()
      root.removeEventListener('resize', this.onResize)
      root.document.removeEventListener('visibilitychange', this.onVisibility)
      for (const system of this.activeSystems) if (typeof system.destroy === 'function') system.destroy()
      this.activeSystems = []
    }
  }

  const core = root.CanvasBgCore || {}
  core.CanvasBackground = CanvasBackground
  core.lerp = lerp
  core.randomColor = randomColor
  core.randomRange = randomRange
  root.CanvasBgCore = core
})(typeof window !== 'undefined' ? window : globalThis)
