// Rings expanding from fixed centres, five per centre, with a faint fill.
;(function (root) {
  'use strict'
  const { rgba, viewport } = root.CanvasBgCore.kit
  const COLORS = ['#bbdefb', '#90caf9', '#b2ebf2', '#81d4fa']
  const RINGS = 5

  class RippleSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      const given = Array.isArray(this.config.ripples) && this.config.ripples.length ? this.config.ripples : [{}, {}, {}, {}]
      this.ripples = given.map((r, i) => ({
        x: r.x || 0.2 + 0.2 * i,
        y: r.y || (i % 2 === 0 ? 0.3 : 0.7),
        maxRadius: r.maxRadius || 300,
        width: r.width || 40,
        speed: r.speed || 0.3,
        phase: r.phase || (i * Math.PI) / 2,
        color: r.color || COLORS[i % COLORS.length],
        opacity: r.opacity || 0.25,
      }))
      this.time = 0
    }
    update(dt) {
      this.time += dt * 0.001
    }
    render(ctx) {
      const { w, h } = viewport()
      for (const r of this.ripples) {
        for (let k = 0; k < RINGS; k += 1) {
          const f = (this.time * r.speed + r.phase / (Math.PI * 2) + k / RINGS) % 1
          const radius = f * r.maxRadius
          const alpha = r.opacity * (1 - f)
          ctx.fillStyle = rgba(r.color, alpha * 0.15)
          ctx.beginPath()
          ctx.arc(r.x * w, r.y * h, radius, 0, Math.PI * 2)
          ctx.fill()
          ctx.strokeStyle = rgba(r.color, alpha)
          ctx.lineWidth = r.width * (1 - f) * 0.25 + 1
          ctx.stroke()
        }
      }
    }
    resize() {}
    reduceQuality() {
      this.ripples.length = Math.min(this.ripples.length, 2)
    }
    destroy() {
      this.ripples = []
    }
  }

  root.CanvasBg_ripple = { RippleSystem }
})(typeof window !== 'undefined' ? window : globalThis)
