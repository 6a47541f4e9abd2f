// The canvas background engine: owns one opaque 2D canvas, a timer-driven
// frame loop limited to a target frame rate, the rendering quality (pixel
// budget of a 1920 × 1080 window) and the list of active effect systems.
// A plain page script: it publishes `CanvasBgCore` and imports nothing.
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

// Shared drawing kit of the effect scripts (`CanvasBgCore.kit`): parameter
// defaults, colours, the honeycomb tile grid of the tiled patterns, and the
// layer kinds and small shapes from which the illustrated scenes are built.
;(function (root) {
  'use strict'

  const TAU = Math.PI * 2
  const rand = (a, b) => a + Math.random() * (b - a)
  const range = (r, min, max) => (r && typeof r === 'object' ? { min: Number(r.min) || 0, max: Number(r.max) || 0 } : { min, max })
  const list = (c, fallback) => (Array.isArray(c) && c.length ? c : c ? [c] : fallback)
  /** The fractional part, also of negative numbers (tile phases can be). */
  const frac = (x) => x - Math.floor(x)
  const pick = (arr) => arr[Math.floor(Math.random() * arr.length)]
  const viewport = () => ({ w: root.innerWidth || 1, h: root.innerHeight || 1 })
  const isNarrow = () => (root.innerWidth || 0) < 768

  function rgb(c) {
    if (c && typeof c === 'object') return { r: c.r | 0, g: c.g | 0, b: c.b | 0 }
    const text = String(c || '').trim()
    let m = /^#?([0-9a-f]{6})$/i.exec(text)
    if (m) return { r: parseInt(m[1].slice(0, 2), 16), g: parseInt(m[1].slice(2, 4), 16), b: parseInt(m[1].slice(4, 6), 16) }
    m = /^#?([0-9a-f]{3})$/i.exec(text)
    if (m) return { r: parseInt(m[1][0] + m[1][0], 16), g: parseInt(m[1][1] + m[1][1], 16), b: parseInt(m[1][2] + m[1][2], 16) }
    m = /^rgba?\(([^)]+)\)$/i.exec(text)
    if (m) {
      const [r, g, b] = m[1].split(',').map((x) => parseFloat(x) || 0)
      return { r, g, b }
    }
    return { r: 255, g: 255, b: 255 }
  }
  const rgba = (c, a) => {
    const { r, g, b } = rgb(c)
    return `rgba(${r | 0}, ${g | 0}, ${b | 0}, ${Math.max(0, Math.min(1, a))})`
  }
  const css = (c) => (c && typeof c === 'object' ? rgba(c, 1) : String(c))

  function verticalGradient(ctx, y0, y1, stops) {
    const g = ctx.createLinearGradient(0, y0, 0, y1)
    const cs = list(stops, ['#000000', '#000000'])
    cs.forEach((c, i) => g.addColorStop(cs.length === 1 ? 0 : i / (cs.length - 1), css(c)))
    return g
  }

  function glowDisc(ctx, x, y, r, color, alpha) {
    const g = ctx.createRadialGradient(x, y, 0, x, y, r)
    g.addColorStop(0, rgba(color, alpha))
    g.addColorStop(1, rgba(color, 0))
    ctx.fillStyle = g
    ctx.beginPath()
    ctx.arc(x, y, r, 0, TAU)
    ctx.fill()
  }

  // ---- tiled patterns ---------------------------------------------------------

  /**
   * One honeycomb grid of tiles of side T: rows 0.866 T apart, every other
   * row shifted by T / 2; each tile draws one shape with the phase
   * 0.5 × (row + column), so the animation travels as a diagonal wave.
   */
  class TiledPattern {
    constructor(engine, config, tile, reducedTile, color) {
      this.engine = engine
      this.config = config || {}
      this.tile = tile
      this.reducedTile = reducedTile
      this.color = color
      this.time = 0
      this.resize()
    }
    update(dt) {
      this.time += dt * 0.001
    }
    resize() {
      const { w, h } = viewport()
      this.width = w
      this.height = h
    }
    /** Last column and row index: indices run from -1 to these, inclusive. */
    gridSize() {
      const T = this.tile
      return { cols: Math.ceil(this.width / T) + 1, rows: Math.ceil(this.height / (0.866 * T)) + 1 }
    }
    stroke(alpha) {
      const [r, g, b] = this.color
      return `rgba(${r}, ${g}, ${b}, ${Math.max(0, Math.min(1, alpha))})`
    }
    render(ctx) {
      const T = this.tile
      const { cols, rows } = this.gridSize()
      // One tile record, reused: the grid is walked every frame.
      const tile = this.cursor || (this.cursor = { x: 0, y: 0, row: 0, col: 0, phase: 0 })
      ctx.lineWidth = 1.5
      for (let row = -1; row <= rows; row += 1) {
        const shift = ((row % 2) + 2) % 2 === 1 ? T / 2 : 0
        for (let col = -1; col <= cols; col += 1) {
          tile.x = col * T + T / 2 + shift
          tile.y = row * 0.866 * T + 0.433 * T
          tile.row = row
          tile.col = col
          tile.phase = 0.5 * (row + col)
          this.drawTile(ctx, tile, T, this.time)
        }
      }
    }
    drawTile() {}
    reduceQuality() {
      this.tile = this.reducedTile
    }
    destroy() {}
  }

  // ---- small shapes (drawn around the origin, size s) ----------------------------

  const shapes = {
    dot(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, 0, s, 0, TAU)
      ctx.fill()
    },
    glow(ctx, s, c) {
      glowDisc(ctx, 0, 0, s * 3, c, 0.5)
      shapes.dot(ctx, s * 0.6, c)
    },
    ring(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(1, s * 0.12)
      ctx.beginPath()
      ctx.arc(0, 0, s, 0, TAU)
      ctx.stroke()
      ctx.fillStyle = 'rgba(255,255,255,0.35)'
      ctx.beginPath()
      ctx.arc(-s * 0.35, -s * 0.35, s * 0.2, 0, TAU)
      ctx.fill()
    },
    petal(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.55, 0, 0, TAU)
      ctx.fill()
    },
    leaf(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s, 0)
      ctx.quadraticCurveTo(0, -s * 0.7, s, 0)
      ctx.quadraticCurveTo(0, s * 0.7, -s, 0)
      ctx.fill()
    },
    snowflake(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(1, s * 0.15)
      ctx.beginPath()
      for (let i = 0; i < 6; i += 1) {
        const a = (i * Math.PI) / 3
        ctx.moveTo(0, 0)
        ctx.lineTo(Math.cos(a) * s, Math.sin(a) * s)
      }
      ctx.stroke()
    },
    feather(ctx, s, c) {
      shapes.leaf(ctx, s, c)
      ctx.strokeStyle = 'rgba(255,255,255,0.6)'
      ctx.lineWidth = 1
      ctx.beginPath()
      ctx.moveTo(-s * 1.2, 0)
      ctx.lineTo(s, 0)
      ctx.stroke()
    },
    candy(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.6, 0, 0, TAU)
      ctx.fill()
      for (const side of [-1, 1]) {
        ctx.beginPath()
        ctx.moveTo(side * s * 0.9, 0)
        ctx.lineTo(side * s * 1.6, -s * 0.5)
        ctx.lineTo(side * s * 1.6, s * 0.5)
        ctx.fill()
      }
      ctx.fillStyle = 'rgba(255,255,255,0.45)'
      ctx.fillRect(-s * 0.2, -s * 0.6, s * 0.3, s * 1.2)
    },
    star(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      for (let i = 0; i < 10; i += 1) {
        const r = i % 2 === 0 ? s : s * 0.45
        const a = (i * Math.PI) / 5 - Math.PI / 2
        ctx.lineTo(Math.cos(a) * r, Math.sin(a) * r)
      }
      ctx.closePath()
      ctx.fill()
    },
    heart(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(0, s * 0.35)
      ctx.bezierCurveTo(-s, -s * 0.3, -s * 0.4, -s, 0, -s * 0.4)
      ctx.bezierCurveTo(s * 0.4, -s, s, -s * 0.3, 0, s * 0.35)
      ctx.fill()
    },
    bird(ctx, s, c, p) {
      const flap = Math.sin(p) * s * 0.4
      ctx.strokeStyle = css(c)
      ctx.lineWidth = 2
      ctx.beginPath()
      ctx.moveTo(-s, -flap)
      ctx.quadraticCurveTo(-s * 0.4, -s * 0.2, 0, 0)
      ctx.quadraticCurveTo(s * 0.4, -s * 0.2, s, -flap)
      ctx.stroke()
    },
    fish(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.45, 0, 0, TAU)
      ctx.fill()
      ctx.beginPath()
      ctx.moveTo(-s * 0.8, 0)
      ctx.lineTo(-s * 1.5, -s * 0.45)
      ctx.lineTo(-s * 1.5, s * 0.45)
      ctx.fill()
      ctx.fillStyle = '#102030'
      ctx.beginPath()
      ctx.arc(s * 0.55, -s * 0.1, s * 0.1, 0, TAU)
      ctx.fill()
    },
    plane(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(s, 0)
      ctx.lineTo(-s, -s * 0.5)
      ctx.lineTo(-s * 0.5, 0)
      ctx.lineTo(-s, s * 0.5)
      ctx.closePath()
      ctx.fill()
      ctx.strokeStyle = 'rgba(0,0,0,0.15)'
      ctx.lineWidth = 1
      ctx.stroke()
    },
    balloon(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * 0.8, s, 0, 0, TAU)
      ctx.fill()
      ctx.strokeStyle = 'rgba(80,50,20,0.8)'
      ctx.lineWidth = 1
      ctx.beginPath()
      ctx.moveTo(-s * 0.5, s * 0.8)
      ctx.lineTo(-s * 0.2, s * 1.4)
      ctx.moveTo(s * 0.5, s * 0.8)
      ctx.lineTo(s * 0.2, s * 1.4)
      ctx.stroke()
      ctx.fillStyle = '#8d5a2b'
      ctx.fillRect(-s * 0.22, s * 1.4, s * 0.44, s * 0.3)
    },
    boat(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s, 0)
      ctx.lineTo(s, 0)
      ctx.lineTo(s * 0.7, s * 0.35)
      ctx.lineTo(-s * 0.7, s * 0.35)
      ctx.closePath()
      ctx.fill()
      ctx.fillStyle = 'rgba(255,255,255,0.9)'
      ctx.beginPath()
      ctx.moveTo(0, -s * 1.1)
      ctx.lineTo(s * 0.6, -s * 0.1)
      ctx.lineTo(0, -s * 0.1)
      ctx.fill()
    },
    pine(ctx, s, c) {
      ctx.fillStyle = '#5d4037'
      ctx.fillRect(-s * 0.08, -s * 0.3, s * 0.16, s * 0.3)
      ctx.fillStyle = css(c)
      for (let i = 0; i < 3; i += 1) {
        ctx.beginPath()
        ctx.moveTo(0, -s * (1.2 - i * 0.25) - s * 0.2)
        ctx.lineTo(-s * (0.3 + i * 0.12), -s * (0.55 - i * 0.2))
        ctx.lineTo(s * (0.3 + i * 0.12), -s * (0.55 - i * 0.2))
        ctx.fill()
      }
    },
    palm(ctx, s, c, p) {
      ctx.strokeStyle = '#8d6e63'
      ctx.lineWidth = s * 0.08
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.quadraticCurveTo(s * 0.15, -s * 0.6, s * 0.05, -s * 1.2)
      ctx.stroke()
      ctx.fillStyle = css(c)
      for (let i = 0; i < 5; i += 1) {
        ctx.save()
        ctx.translate(s * 0.05, -s * 1.2)
        ctx.rotate(-Math.PI / 2 + (i - 2) * 0.6 + Math.sin(p) * 0.05)
        ctx.translate(s * 0.35, 0)
        shapes.leaf(ctx, s * 0.35, c)
        ctx.restore()
      }
    },
    house(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.fillRect(-s * 0.5, -s * 0.7, s, s * 0.7)
      ctx.fillStyle = 'rgba(120,40,40,0.9)'
      ctx.beginPath()
      ctx.moveTo(-s * 0.62, -s * 0.7)
      ctx.lineTo(0, -s * 1.15)
      ctx.lineTo(s * 0.62, -s * 0.7)
      ctx.fill()
      ctx.fillStyle = 'rgba(255,230,150,0.9)'
      ctx.fillRect(-s * 0.3, -s * 0.5, s * 0.2, s * 0.2)
      ctx.fillRect(s * 0.1, -s * 0.5, s * 0.2, s * 0.2)
    },
    building(ctx, s, c) {
      const w = s * 0.6
      ctx.fillStyle = css(c)
      ctx.fillRect(-w / 2, -s * 1.6, w, s * 1.6)
      ctx.fillStyle = 'rgba(255,220,120,0.7)'
      for (let y = -s * 1.5; y < -s * 0.1; y += s * 0.22) {
        for (let x = -w / 2 + w * 0.15; x < w / 2 - w * 0.1; x += w * 0.3) ctx.fillRect(x, y, w * 0.14, s * 0.1)
      }
    },
    mushroom(ctx, s, c) {
      ctx.fillStyle = '#f5e6d3'
      ctx.fillRect(-s * 0.15, -s * 0.6, s * 0.3, s * 0.6)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, -s * 0.6, s * 0.6, s * 0.4, 0, Math.PI, TAU)
      ctx.fill()
      ctx.fillStyle = 'rgba(255,255,255,0.85)'
      for (const [x, y] of [
        [-0.25, -0.75],
        [0.15, -0.85],
        [0.35, -0.68],
      ]) {
        ctx.beginPath()
        ctx.arc(x * s, y * s, s * 0.07, 0, TAU)
        ctx.fill()
      }
    },
    windmill(ctx, s, c, p) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s * 0.25, 0)
      ctx.lineTo(-s * 0.15, -s)
      ctx.lineTo(s * 0.15, -s)
      ctx.lineTo(s * 0.25, 0)
      ctx.fill()
      ctx.save()
      ctx.translate(0, -s)
      ctx.rotate(p)
      ctx.fillStyle = 'rgba(250,245,235,0.95)'
      for (let i = 0; i < 4; i += 1) {
        ctx.rotate(Math.PI / 2)
        ctx.fillRect(-s * 0.05, 0, s * 0.1, s * 0.7)
      }
      ctx.restore()
    },
    tent(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s, 0)
      ctx.lineTo(0, -s * 0.9)
      ctx.lineTo(s, 0)
      ctx.fill()
      ctx.fillStyle = 'rgba(20,20,30,0.8)'
      ctx.beginPath()
      ctx.moveTo(-s * 0.2, 0)
      ctx.lineTo(0, -s * 0.5)
      ctx.lineTo(s * 0.2, 0)
      ctx.fill()
    },
    fire(ctx, s, c, p) {
      const f = 1 + Math.sin(p * 3) * 0.15
      glowDisc(ctx, 0, -s * 0.4, s * 2.5, '#ff9800', 0.35)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s * 0.5, 0)
      ctx.quadraticCurveTo(-s * 0.3, -s * f, 0, -s * 1.3 * f)
      ctx.quadraticCurveTo(s * 0.3, -s * f, s * 0.5, 0)
      ctx.fill()
    },
    cactus(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.fillRect(-s * 0.1, -s, s * 0.2, s)
      ctx.fillRect(-s * 0.35, -s * 0.7, s * 0.12, s * 0.3)
      ctx.fillRect(s * 0.23, -s * 0.8, s * 0.12, s * 0.35)
      ctx.fillRect(-s * 0.35, -s * 0.45, s * 0.3, s * 0.1)
      ctx.fillRect(s * 0.05, -s * 0.5, s * 0.3, s * 0.1)
    },
    camel(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, -s * 0.55, s * 0.5, s * 0.22, 0, 0, TAU)
      ctx.ellipse(-s * 0.1, -s * 0.75, s * 0.18, s * 0.15, 0, 0, TAU)
      ctx.fill()
      ctx.fillRect(s * 0.4, -s * 0.95, s * 0.1, s * 0.45)
      ctx.fillRect(s * 0.4, -s * 1.0, s * 0.25, s * 0.1)
      for (const x of [-0.35, -0.15, 0.15, 0.35]) ctx.fillRect(x * s, -s * 0.4, s * 0.07, s * 0.4)
    },
    sheep(ctx, s, c, p) {
      ctx.fillStyle = css(c)
      for (const [x, y] of [
        [-0.3, 0],
        [0, -0.12],
        [0.3, 0],
        [-0.15, 0.1],
        [0.15, 0.1],
      ]) {
        ctx.beginPath()
        ctx.arc(x * s, -s * 0.5 + y * s, s * 0.28, 0, TAU)
        ctx.fill()
      }
      ctx.fillStyle = '#444444'
      ctx.beginPath()
      ctx.ellipse(s * 0.55, -s * 0.5 + Math.sin(p) * s * 0.1, s * 0.15, s * 0.12, 0, 0, TAU)
      ctx.fill()
      for (const x of [-0.3, -0.1, 0.1, 0.3]) ctx.fillRect(x * s, -s * 0.25, s * 0.06, s * 0.25)
    },
    lantern(ctx, s, c) {
      glowDisc(ctx, 0, 0, s * 2.2, c, 0.35)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * 0.5, s * 0.65, 0, 0, TAU)
      ctx.fill()
      ctx.fillStyle = '#3e2723'
      ctx.fillRect(-s * 0.3, -s * 0.75, s * 0.6, s * 0.12)
      ctx.fillRect(-s * 0.3, s * 0.63, s * 0.6, s * 0.12)
    },
    book(ctx, s, c, p) {
      const open = 0.3 + Math.abs(Math.sin(p)) * 0.5
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(-s, -s * open)
      ctx.lineTo(-s, -s * open + s * 0.7)
      ctx.lineTo(0, s * 0.7)
      ctx.lineTo(s, -s * open + s * 0.7)
      ctx.lineTo(s, -s * open)
      ctx.closePath()
      ctx.fill()
      ctx.strokeStyle = 'rgba(255,255,255,0.7)'
      ctx.lineWidth = 1
      ctx.stroke()
    },
    lollipop(ctx, s, c) {
      ctx.fillStyle = '#f5f5f5'
      ctx.fillRect(-s * 0.05, -s * 0.8, s * 0.1, s * 0.8)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, -s, s * 0.4, 0, TAU)
      ctx.fill()
      ctx.strokeStyle = 'rgba(255,255,255,0.8)'
      ctx.lineWidth = s * 0.06
      ctx.beginPath()
      ctx.arc(0, -s, s * 0.22, 0, Math.PI * 1.5)
      ctx.stroke()
    },
    seaweed(ctx, s, c, p) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(2, s * 0.08)
      ctx.beginPath()
      ctx.moveTo(0, 0)
      for (let i = 1; i <= 6; i += 1) ctx.lineTo(Math.sin(p + i * 0.8) * s * 0.12 * i * 0.4, (-s * i) / 6)
      ctx.stroke()
    },
    coral(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(2, s * 0.1)
      ctx.lineCap = 'round'
      ctx.beginPath()
      for (const a of [-0.6, -0.2, 0.2, 0.6]) {
        ctx.moveTo(0, 0)
        ctx.lineTo(Math.sin(a) * s * 0.7, -Math.cos(a) * s * 0.8)
      }
      ctx.stroke()
    },
    jellyfish(ctx, s, c, p) {
      const pulse = 1 + Math.sin(p) * 0.1
      ctx.fillStyle = rgba(c, 0.6)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * pulse, s * 0.7, 0, Math.PI, TAU)
      ctx.fill()
      ctx.strokeStyle = rgba(c, 0.5)
      ctx.lineWidth = 1.5
      ctx.beginPath()
      for (let i = -2; i <= 2; i += 1) {
        ctx.moveTo(i * s * 0.3, 0)
        ctx.quadraticCurveTo(i * s * 0.3 + Math.sin(p + i) * s * 0.3, s * 0.8, i * s * 0.3, s * 1.5)
      }
      ctx.stroke()
    },
    submarine(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.35, 0, 0, TAU)
      ctx.fill()
      ctx.fillRect(-s * 0.15, -s * 0.6, s * 0.35, s * 0.3)
      ctx.fillStyle = '#b3e5fc'
      for (const x of [-0.4, 0, 0.4]) {
        ctx.beginPath()
        ctx.arc(x * s, 0, s * 0.1, 0, TAU)
        ctx.fill()
      }
    },
    rocket(ctx, s, c, p) {
      ctx.fillStyle = '#ff9800'
      ctx.beginPath()
      ctx.moveTo(-s * 0.2, s * 0.6)
      ctx.lineTo(0, s * (1 + Math.abs(Math.sin(p * 4)) * 0.4))
      ctx.lineTo(s * 0.2, s * 0.6)
      ctx.fill()
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(0, -s)
      ctx.quadraticCurveTo(s * 0.35, -s * 0.3, s * 0.25, s * 0.6)
      ctx.lineTo(-s * 0.25, s * 0.6)
      ctx.quadraticCurveTo(-s * 0.35, -s * 0.3, 0, -s)
      ctx.fill()
      ctx.fillStyle = '#4fc3f7'
      ctx.beginPath()
      ctx.arc(0, -s * 0.2, s * 0.12, 0, TAU)
      ctx.fill()
    },
    ufo(ctx, s, c) {
      ctx.fillStyle = '#b2ebf2'
      ctx.beginPath()
      ctx.ellipse(0, -s * 0.2, s * 0.4, s * 0.3, 0, Math.PI, TAU)
      ctx.fill()
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.25, 0, 0, TAU)
      ctx.fill()
    },
    planet(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, 0, s, 0, TAU)
      ctx.fill()
      ctx.strokeStyle = rgba('#ffffff', 0.5)
      ctx.lineWidth = Math.max(1, s * 0.08)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * 1.6, s * 0.35, -0.3, 0, TAU)
      ctx.stroke()
    },
    lotus(ctx, s, c) {
      ctx.fillStyle = css(c)
      for (let i = -2; i <= 2; i += 1) {
        ctx.save()
        ctx.rotate(i * 0.35)
        ctx.beginPath()
        ctx.ellipse(0, -s * 0.5, s * 0.22, s * 0.5, 0, 0, TAU)
        ctx.fill()
        ctx.restore()
      }
    },
    lilypad(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.35, 0, 0.2, TAU - 0.2)
      ctx.lineTo(0, 0)
      ctx.fill()
    },
    bamboo(ctx, s, c, p) {
      const lean = Math.sin(p) * s * 0.05
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(2, s * 0.06)
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(lean, -s * 2)
      ctx.stroke()
      ctx.fillStyle = css(c)
      for (let i = 1; i < 6; i += 1) ctx.fillRect(lean * (i / 6) - s * 0.05, (-s * 2 * i) / 6, s * 0.1, 2)
      for (let i = 0; i < 3; i += 1) {
        ctx.save()
        ctx.translate(lean * 0.8, -s * (1.2 + i * 0.3))
        ctx.rotate(i % 2 ? 0.5 : Math.PI - 0.5)
        ctx.translate(s * 0.2, 0)
        shapes.leaf(ctx, s * 0.2, c)
        ctx.restore()
      }
    },
    willow(ctx, s, c, p) {
      ctx.strokeStyle = '#3e3e3e'
      ctx.lineWidth = s * 0.08
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(0, -s)
      ctx.stroke()
      ctx.strokeStyle = css(c)
      ctx.lineWidth = 1
      ctx.beginPath()
      for (let i = -4; i <= 4; i += 1) {
        ctx.moveTo(0, -s)
        ctx.quadraticCurveTo(i * s * 0.15, -s * 1.2, i * s * 0.12 + Math.sin(p + i) * 4, -s * 0.3)
      }
      ctx.stroke()
    },
    bridge(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = s * 0.12
      ctx.beginPath()
      ctx.arc(0, 0, s, Math.PI, TAU)
      ctx.stroke()
    },
    umbrella(ctx, s, c) {
      ctx.strokeStyle = '#795548'
      ctx.lineWidth = 2
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(0, -s)
      ctx.stroke()
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, -s, s * 0.6, Math.PI, TAU)
      ctx.fill()
    },
    train(ctx, s, c) {
      ctx.fillStyle = css(c)
      for (let i = 0; i < 4; i += 1) ctx.fillRect(-i * s * 1.1, -s * 0.6, s, s * 0.5)
      ctx.fillRect(s * 0.6, -s * 0.9, s * 0.3, s * 0.35)
      ctx.fillStyle = 'rgba(255,240,180,0.9)'
      for (let i = 0; i < 4; i += 1) ctx.fillRect(-i * s * 1.1 + s * 0.15, -s * 0.5, s * 0.7, s * 0.15)
      ctx.fillStyle = '#222'
      for (let i = 0; i < 8; i += 1) {
        ctx.beginPath()
        ctx.arc(-Math.floor(i / 2) * s * 1.1 + (i % 2 ? s * 0.8 : s * 0.2), -s * 0.08, s * 0.1, 0, TAU)
        ctx.fill()
      }
    },
    note(ctx, s, c, p, glyph) {
      ctx.fillStyle = css(c)
      ctx.font = `${Math.round(s * 2)}px serif`
      ctx.textAlign = 'center'
      ctx.textBaseline = 'middle'
      ctx.fillText(glyph || '♪', 0, 0)
    },
  }

  function drawShape(ctx, name, x, y, s, color, phase, rotation, extra) {
    const fn = shapes[name] || shapes.dot
    ctx.save()
    ctx.translate(x, y)
    if (rotation) ctx.rotate(rotation)
    fn(ctx, s, color, phase || 0, extra)
    ctx.restore()
  }

  // ---- scene layers -------------------------------------------------------------
  // A layer kind builds its state for the window size, advances it, draws it
  // and optionally sheds elements. Scenes and the larger effects stack them.

  function items(count, make) {
    const out = []
    for (let i = 0; i < count; i += 1) out.push(make(i))
    return out
  }

  const layerKinds = {
    sky: {
      draw(ctx, s, l, w, h) {
        ctx.fillStyle = verticalGradient(ctx, (l.from || 0) * h, (l.to || 1) * h, l.colors)
        ctx.fillRect(0, (l.from || 0) * h, w, ((l.to || 1) - (l.from || 0)) * h)
      },
    },
    body: {
      draw(ctx, s, l, w, h, t) {
        const x = l.x * w
        const y = l.y * h
        const r = l.size || 40
        if (l.glow !== false) glowDisc(ctx, x, y, r * 3, l.glowColor || l.color, 0.35 + Math.sin(t * 0.8) * 0.05)
        drawShape(ctx, l.shape || 'dot', x, y, r, l.color, t)
        if (l.crescent) {
          ctx.fillStyle = css(l.crescent)
          ctx.beginPath()
          ctx.arc(x + r * 0.4, y - r * 0.2, r * 0.9, 0, TAU)
          ctx.fill()
        }
      },
    },
    stars: {
      build: (l, w, h, n) =>
        items(n, () => ({ x: Math.random() * w, y: Math.random() * h * (l.top || 0.6), r: rand(0.5, 1.8), p: Math.random() * TAU })),
      draw(ctx, s, l, w, h, t) {
        ctx.fillStyle = css(l.color || '#ffffff')
        for (const st of s) {
          ctx.globalAlpha = 0.35 + 0.65 * Math.abs(Math.sin(t * (l.twinkle || 1.5) + st.p))
          ctx.beginPath()
          ctx.arc(st.x, st.y, st.r, 0, TAU)
          ctx.fill()
        }
        ctx.globalAlpha = 1
      },
    },
    clouds: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: h * rand(l.yMin ?? 0.05, l.yMax ?? 0.4),
          k: rand(0.6, 1.4) * (l.scale || 1),
          v: rand(0.5, 1),
        })),
      update(s, l, dt, w) {
        for (const c of s) {
          c.x += (l.speed ?? 0.2) * c.v * dt * 0.06
          if (c.x - 120 * c.k > w) c.x = -120 * c.k
        }
      },
      draw(ctx, s, l) {
        ctx.fillStyle = rgba(l.color || '#ffffff', l.alpha ?? 0.75)
        for (const c of s) {
          ctx.beginPath()
          for (const [dx, dy, r] of [
            [0, 0, 30],
            [30, -12, 36],
            [64, 0, 30],
            [34, 12, 28],
          ]) {
            ctx.moveTo(c.x + (dx + r) * c.k, c.y + dy * c.k)
            ctx.arc(c.x + dx * c.k, c.y + dy * c.k, r * c.k, 0, TAU)
          }
          ctx.fill()
        }
      },
    },
    hills: {
      build: (l, w, h) => {
        const n = l.peaks || 6
        return items(n + 1, (i) => ({ x: (w / n) * i, y: h * (l.base ?? 0.7) - rand(0.3, 1) * (l.height ?? 0.18) * h }))
      },
      draw(ctx, s, l, w, h) {
        ctx.fillStyle = Array.isArray(l.color)
          ? verticalGradient(ctx, h * ((l.base ?? 0.7) - (l.height ?? 0.18)), h, l.color)
          : css(l.color)
        ctx.beginPath()
        ctx.moveTo(0, h)
        ctx.lineTo(s[0].x, s[0].y)
        for (let i = 1; i < s.length; i += 1) {
          const mx = (s[i - 1].x + s[i].x) / 2
          ctx.bezierCurveTo(mx, s[i - 1].y, mx, s[i].y, s[i].x, s[i].y)
        }
        ctx.lineTo(w, h)
        ctx.closePath()
        ctx.fill()
      },
    },
    water: {
      draw(ctx, s, l, w, h, t) {
        const top = h * l.from
        ctx.fillStyle = verticalGradient(ctx, top, h, l.colors || ['#4fc3f7', '#01579b'])
        ctx.fillRect(0, top, w, h - top)
        ctx.strokeStyle = rgba(l.line || '#ffffff', 0.25)
        ctx.lineWidth = 1.5
        for (let k = 0; k < (l.lines ?? 5); k += 1) {
          const y = top + (h - top) * ((k + 0.5) / (l.lines ?? 5))
          ctx.beginPath()
          for (let x = 0; x <= w; x += 20) ctx.lineTo(x, y + Math.sin(x * 0.02 + t * 1.5 + k) * 3)
          ctx.stroke()
        }
      },
    },
    // Falling (dir 1) or rising (dir -1) elements that sway, turn and wrap.
    drift: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: Math.random() * h,
          s: rand(l.size?.[0] ?? 4, l.size?.[1] ?? 10),
          v: rand(l.speed?.[0] ?? 0.5, l.speed?.[1] ?? 1.5),
          p: Math.random() * TAU,
          rot: Math.random() * TAU,
          spin: rand(-0.02, 0.02) * (l.spin ?? 1),
          c: pick(list(l.colors, ['#ffffff'])),
          g: l.glyphs ? pick(l.glyphs) : undefined,
        })),
      update(s, l, dt, w, h) {
        const dir = l.dir ?? 1
        const yMin = (l.yMin ?? 0) * h
        const yMax = (l.yMax ?? 1) * h
        for (const e of s) {
          e.y += dir * e.v * dt * 0.06
          e.p += dt * 0.002
          e.x += Math.sin(e.p) * (l.sway ?? 0.5) + (l.wind ?? 0) * dt * 0.06
          e.rot += e.spin * dt * 0.06
          if (dir > 0 && e.y > yMax + 20) {
            e.y = yMin - 20
            e.x = Math.random() * w
          } else if (dir < 0 && e.y < yMin - 40) {
            e.y = yMax + 40
            e.x = Math.random() * w
          }
          if (e.x > w + 30) e.x = -30
          else if (e.x < -30) e.x = w + 30
        }
      },
      draw(ctx, s, l) {
        ctx.globalAlpha = l.alpha ?? 1
        for (const e of s) drawShape(ctx, l.shape, e.x, e.y, e.s, e.c, e.p, l.spin === 0 ? 0 : e.rot, e.g)
        ctx.globalAlpha = 1
      },
    },
    // Elements crossing the window horizontally, bobbing a little.
    cross: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: h * rand(l.yMin ?? 0.1, l.yMax ?? 0.4),
          s: rand(l.size?.[0] ?? 10, l.size?.[1] ?? 20),
          v: rand(l.speed?.[0] ?? 0.3, l.speed?.[1] ?? 0.8),
          p: Math.random() * TAU,
          c: pick(list(l.colors, ['#ffffff'])),
        })),
      update(s, l, dt, w) {
        const dir = l.dir ?? 1
        for (const e of s) {
          e.x += dir * e.v * dt * 0.06
          e.p += dt * (l.flap ?? 0.004)
          if (dir > 0 && e.x > w + e.s * 3) e.x = -e.s * 3
          if (dir < 0 && e.x < -e.s * 3) e.x = w + e.s * 3
        }
      },
      draw(ctx, s, l) {
        for (const e of s) {
          ctx.save()
          ctx.translate(e.x, e.y + Math.sin(e.p * 0.5) * (l.bob ?? 4))
          if ((l.dir ?? 1) < 0) ctx.scale(-1, 1)
          drawShape(ctx, l.shape, 0, 0, e.s, e.c, e.p, 0)
          ctx.restore()
        }
      },
    },
    // Wandering glowing dots (fireflies, sparks, light spots).
    glow: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: h * rand(l.yMin ?? 0.2, l.yMax ?? 0.9),
          a: Math.random() * TAU,
          p: Math.random() * TAU,
          s: rand(l.size?.[0] ?? 1.5, l.size?.[1] ?? 3),
        })),
      update(s, l, dt, w, h) {
        for (const e of s) {
          e.a += rand(-0.2, 0.2)
          e.x += Math.cos(e.a) * (l.speed ?? 0.4) * dt * 0.06
          e.y += Math.sin(e.a) * (l.speed ?? 0.4) * dt * 0.06 - (l.rise ?? 0) * dt * 0.06
          e.p += dt * 0.003
          if (e.x < 0) e.x = w
          if (e.x > w) e.x = 0
          if (e.y < h * (l.yMin ?? 0.2) - 20) e.y = h * (l.yMax ?? 0.9)
          if (e.y > h * (l.yMax ?? 0.9) + 20) e.y = h * (l.yMin ?? 0.2)
        }
      },
      draw(ctx, s, l) {
        for (const e of s) {
          const a = 0.3 + 0.7 * Math.abs(Math.sin(e.p))
          glowDisc(ctx, e.x, e.y, e.s * 4, l.color || '#ffeb3b', 0.45 * a)
          ctx.fillStyle = rgba(l.color || '#ffeb3b', a)
          ctx.beginPath()
          ctx.arc(e.x, e.y, e.s, 0, TAU)
          ctx.fill()
        }
      },
    },
    // Elements standing on a base line (trees, houses, windmills...).
    row: {
      build: (l, w, h, n) =>
        items(n, (i) => ({
          x: l.even ? ((i + 0.5) / n) * w : Math.random() * w,
          y: h * rand(l.yMin ?? 0.75, l.yMax ?? l.yMin ?? 0.75),
          s: rand(l.size?.[0] ?? 30, l.size?.[1] ?? 60) * (w < 768 ? 0.7 : 1),
          p: Math.random() * TAU,
          c: pick(list(l.colors, ['#2e7d32'])),
        })).sort((a, b) => a.y - b.y),
      update(s, l, dt) {
        for (const e of s) e.p += dt * (l.turn ?? 0.001)
      },
      draw(ctx, s, l) {
        for (const e of s) drawShape(ctx, l.shape, e.x, e.y, e.s, e.c, e.p, 0)
      },
    },
    rays: {
      draw(ctx, s, l, w, h, t) {
        ctx.globalCompositeOperation = 'lighter'
        const n = l.count || 5
        for (let i = 0; i < n; i += 1) {
          const x = ((i + 0.5) / n) * w + Math.sin(t * 0.3 + i) * 40
          const g = ctx.createLinearGradient(x, 0, x, h * (l.length ?? 0.8))
          g.addColorStop(0, rgba(l.color || '#ffffff', 0.12 + 0.05 * Math.sin(t + i)))
          g.addColorStop(1, rgba(l.color || '#ffffff', 0))
          ctx.fillStyle = g
          ctx.beginPath()
          ctx.moveTo(x - 20, 0)
          ctx.lineTo(x + 20, 0)
          ctx.lineTo(x + 120, h * (l.length ?? 0.8))
          ctx.lineTo(x - 60, h * (l.length ?? 0.8))
          ctx.fill()
        }
        ctx.globalCompositeOperation = 'source-over'
      },
    },
    rainbow: {
      draw(ctx, s, l, w, h) {
        const cols = ['#ff5252', '#ffab40', '#ffee58', '#66bb6a', '#42a5f5', '#7e57c2']
        const r = Math.min(w, h) * (l.radius ?? 0.5)
        ctx.lineWidth = r * 0.05
        ctx.globalAlpha = l.alpha ?? 0.45
        cols.forEach((c, i) => {
          ctx.strokeStyle = c
          ctx.beginPath()
          ctx.arc(w * (l.x ?? 0.5), h * (l.y ?? 0.75), r - i * ctx.lineWidth, Math.PI, TAU)
          ctx.stroke()
        })
        ctx.globalAlpha = 1
      },
    },
    mist: {
      build: (l, w, h, n) => items(n, () => ({ x: Math.random() * w, y: h * rand(l.yMin ?? 0.4, l.yMax ?? 0.9), r: rand(0.3, 0.6) * w })),
      update(s, l, dt, w) {
        for (const m of s) {
          m.x += (l.speed ?? 0.1) * dt * 0.06
          if (m.x - m.r > w) m.x = -m.r
        }
      },
      draw(ctx, s, l) {
        for (const m of s) {
          ctx.save()
          ctx.translate(m.x, m.y)
          ctx.scale(1, 0.18)
          glowDisc(ctx, 0, 0, m.r, l.color || '#ffffff', l.alpha ?? 0.35)
          ctx.restore()
        }
      },
    },
    rain: {
      build: (l, w, h, n) => items(n, () => ({ x: Math.random() * w, y: Math.random() * h, v: rand(0.8, 1.2) })),
      update(s, l, dt, w, h) {
        for (const d of s) {
          d.y += (l.speed ?? 10) * d.v * dt * 0.06
          d.x += (l.slant ?? 0) * dt * 0.06
          if (d.y > h) {
            d.y = -(l.length ?? 15)
            d.x = Math.random() * w
          }
        }
      },
      draw(ctx, s, l) {
        ctx.strokeStyle = rgba(l.color || '#aeeaff', l.alpha ?? 0.4)
        ctx.lineWidth = l.width ?? 1
        ctx.beginPath()
        for (const d of s) {
          ctx.moveTo(d.x, d.y)
          ctx.lineTo(d.x + (l.slant ?? 0), d.y + (l.length ?? 15))
        }
        ctx.stroke()
      },
    },
    ground: {
      draw(ctx, s, l, w, h) {
        const top = h * l.from
        ctx.fillStyle = verticalGradient(ctx, top, h, l.colors)
        ctx.fillRect(0, top, w, h - top)
      },
    },
    // One picture element drawn by the scene's own function.
    paint: {
      draw(ctx, s, l, w, h, t) {
        l.draw(ctx, w, h, t)
      },
    },
  }

  /**
   * A stack of layers for one window size. `layers` entries name a kind and
   * its options; `count` is halved on narrow windows when `narrow` is set and
   * cut to `reduceTo` × count by each reduction.
   */
  class LayerStack {
    constructor(layers, { narrow = false } = {}) {
      this.layers = layers
      this.narrow = narrow
      this.states = null
      this.time = 0
      this.cut = 1
    }
    build() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      const factor = this.narrow && w < 768 ? 0.6 : 1
      this.states = this.layers.map((l) => {
        const kind = layerKinds[l.kind]
        const n = Math.max(l.count ? 1 : 0, Math.round((l.count || 0) * factor * this.cut))
        return kind && kind.build ? kind.build(l, w, h, n) : []
      })
    }
    update(dt) {
      if (!this.states) this.build()
      this.time += dt * 0.001
      this.layers.forEach((l, i) => {
        const kind = layerKinds[l.kind]
        if (kind && kind.update) kind.update(this.states[i], l, dt, this.w, this.h, this.time)
      })
    }
    render(ctx) {
      if (!this.states) this.build()
      this.layers.forEach((l, i) => {
        const kind = layerKinds[l.kind]
        if (kind) kind.draw(ctx, this.states[i], l, this.w, this.h, this.time)
      })
    }
    resize() {
      this.states = null
    }
    reduceQuality() {
      this.cut = Math.max(0.25, this.cut * 0.5)
      if (!this.states) return
      this.layers.forEach((l, i) => {
        const s = this.states[i]
        if (Array.isArray(s) && l.count && s.length > 1) s.length = Math.max(1, Math.ceil(s.length / 2))
      })
    }
    destroy() {
      this.states = null
    }
  }

  /** An effect drawn entirely by a layer stack that a function of the config builds. */
  function layeredSystem(makeLayers, { narrow = false, name = 'LayeredSystem' } = {}) {
    const cls = class {
      constructor(engine, config) {
        this.engine = engine
        this.config = config || {}
        this.stack = new LayerStack(makeLayers(this.config), { narrow })
      }
      update(dt) {
        this.stack.update(dt)
      }
      render(ctx) {
        this.stack.render(ctx)
      }
      resize() {
        this.stack.resize()
      }
      reduceQuality() {
        this.stack.reduceQuality()
      }
      destroy() {
        this.stack.destroy()
      }
    }
    Object.defineProperty(cls, 'name', { value: name })
    return cls
  }

  const core = root.CanvasBgCore || {}
  core.kit = {
    rand,
    range,
    list,
    pick,
    frac,
    viewport,
    isNarrow,
    rgb,
    rgba,
    css,
    verticalGradient,
    glowDisc,
    TiledPattern,
    shapes,
    drawShape,
    layerKinds,
    LayerStack,
    layeredSystem,
  }
  root.CanvasBgCore = core
})(typeof window !== 'undefined' ? window : globalThis)
