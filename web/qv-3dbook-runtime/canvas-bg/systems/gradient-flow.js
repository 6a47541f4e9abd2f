// Large soft colour fields drifting on slow ellipses, fading through the
// colour list and breathing in size, blended with "screen".
;(function (root) {
  'use strict'
  const { rand, rgb, viewport } = root.CanvasBgCore.kit
  const DEFAULT_COLORS = [
    { r: 255, g: 107, b: 107 },
    { r: 78, g: 205, b: 196 },
    { r: 69, g: 183, b: 209 },
    { r: 150, g: 206, b: 180 },
  ]
  const STEP_MS = 12500

  class GradientFlowSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.count = this.config.layers || 3
      this.colors = (Array.isArray(this.config.colors) && this.config.colors.length ? this.config.colors : DEFAULT_COLORS).map(rgb)
      this.time = 0
      this.build()
    }
    build() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      const side = Math.max(w, h)
      this.fields = []
      for (let i = 0; i < this.count; i += 1) {
        this.fields.push({
          radius: side * rand(2.5, 4),
          opacity: rand(0.35, 0.5),
          cx: w * rand(0.2, 0.8),
          cy: h * rand(0.2, 0.8),
          rx: side * 0.8,
          ry: side * 0.48,
          speed: rand(0.00004, 0.00009),
          phase: Math.random() * Math.PI * 2,
          colorOffset: i,
        })
      }
    }
    update(dt) {
      this.time += dt
    }
    render(ctx) {
      const n = this.colors.length
      ctx.globalCompositeOperation = 'screen'
      for (const f of this.fields) {
        const a = this.time * f.speed + f.phase
        const x = f.cx + Math.cos(a) * f.rx
        const y = f.cy + Math.sin(a * 1.3) * f.ry
        const step = this.time / STEP_MS + f.colorOffset
        const c0 = this.colors[Math.floor(step) % n]
        const c1 = this.colors[(Math.floor(step) + 1) % n]
        const k = step - Math.floor(step)
        const r = c0.r + (c1.r - c0.r) * k
        const g = c0.g + (c1.g - c0.g) * k
        const b = c0.b + (c1.b - c0.b) * k
        const radius = f.radius * (0.25 + 0.7 * (0.5 + 0.5 * Math.sin(a * 2)))
        const grad = ctx.createRadialGradient(x, y, 0, x, y, Math.max(1, radius))
        grad.addColorStop(0, `rgba(${r | 0}, ${g | 0}, ${b | 0}, ${f.opacity})`)
        grad.addColorStop(1, `rgba(${r | 0}, ${g | 0}, ${b | 0}, 0)`)
        ctx.fillStyle = grad
        ctx.fillRect(0, 0, this.w, this.h)
      }
      ctx.globalCompositeOperation = 'source-over'
    }
    resize() {
      this.build()
    }
    reduceQuality() {
      this.count = Math.min(this.count, 2)
      this.fields.length = Math.min(this.fields.length, 2)
    }
    destroy() {
      this.fields = []
    }
  }

  root.CanvasBg_gradient_flow = { GradientFlowSystem }
})(typeof window !== 'undefined' ? window : globalThis)
