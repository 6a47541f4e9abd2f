// Large elliptical light pools sweeping across the window, pulsing and
// swaying sideways.
;(function (root) {
  'use strict'
  const { rand, list, rgba, viewport } = root.CanvasBgCore.kit

  class SpotlightSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.colors = list(this.config.color, ['#ffd700', '#ff6b35'])
      this.time = 0
      this.lights = []
      for (let i = 0; i < (this.config.count || 2); i += 1) {
        this.lights.push({
          radius: rand(300, 500),
          period: rand(9000, 16000),
          phase: Math.random() * Math.PI * 2,
          sway: rand(100, 250),
          color: this.colors[i % this.colors.length],
          fromLeft: i % 2 === 0,
        })
      }
    }
    update(dt) {
      this.time += dt
    }
    render(ctx) {
      const { w, h } = viewport()
      ctx.globalCompositeOperation = 'lighter'
      for (const l of this.lights) {
        // Sweep between points 300 px beyond opposite edges.
        const k = 0.5 + 0.5 * Math.sin((this.time / l.period) * Math.PI * 2 + l.phase)
        const x0 = l.fromLeft ? -300 : w + 300
        const x1 = l.fromLeft ? w + 300 : -300
        const x = x0 + (x1 - x0) * k
        const y = h * 0.5 + Math.sin(this.time * 0.0007 + l.phase) * l.sway
        const r = l.radius * (0.9 + 0.1 * Math.sin(this.time * 0.002 + l.phase))
        ctx.save()
        ctx.translate(x, y)
        ctx.scale(1, 0.6)
        const g = ctx.createRadialGradient(0, 0, 0, 0, 0, r)
        g.addColorStop(0, rgba(l.color, 0.35))
        g.addColorStop(0.6, rgba(l.color, 0.12))
        g.addColorStop(1, rgba(l.color, 0))
        ctx.fillStyle = g
        ctx.beginPath()
        ctx.arc(0, 0, r, 0, Math.PI * 2)
        ctx.fill()
        ctx.restore()
      }
      ctx.globalCompositeOperation = 'source-over'
    }
    resize() {}
    reduceQuality() {
      if (this.lights.length > 1) this.lights.pop()
    }
    destroy() {
      this.lights = []
    }
  }

  root.CanvasBg_spotlight = { SpotlightSystem }
})(typeof window !== 'undefined' ? window : globalThis)
