// Out-of-focus light discs in four depth layers, with halos, pulsing.
;(function (root) {
  'use strict'
  const { rand, list, rgba, viewport } = root.CanvasBgCore.kit
  const BLUR = [0, 2, 5, 8]

  class BokehSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.colors = list(this.config.colors, ['#ffffff', '#e3f2fd', '#bbdefb'])
      const { w, h } = viewport()
      this.time = 0
      this.discs = []
      for (let i = 0; i < (this.config.count || 90); i += 1) {
        const layer = i % 4
        this.discs.push({
          x: Math.random() * w,
          y: Math.random() * h,
          r: rand(130, 220),
          layer,
          alpha: rand(0.04, 0.12),
          phase: Math.random() * Math.PI * 2,
          vx: rand(-0.1, 0.1),
          vy: rand(-0.15, -0.03),
          color: this.colors[i % this.colors.length],
        })
      }
      this.discs.sort((a, b) => b.layer - a.layer)
    }
    update(dt) {
      const { w, h } = viewport()
      this.time += dt
      for (const d of this.discs) {
        d.x += d.vx * dt * 0.06
        d.y += d.vy * dt * 0.06
        if (d.y < -d.r) d.y = h + d.r
        if (d.x < -d.r) d.x = w + d.r
        if (d.x > w + d.r) d.x = -d.r
      }
    }
    render(ctx) {
      for (const d of this.discs) {
        const pulse = 0.75 + 0.25 * Math.sin(this.time * 0.0012 + d.phase)
        // Blur is drawn as a wider soft edge rather than a filter, which is
        // slow in software rendering.
        const edge = 1 - BLUR[d.layer] / 12
        const g = ctx.createRadialGradient(d.x, d.y, 0, d.x, d.y, d.r)
        g.addColorStop(0, rgba(d.color, d.alpha * pulse))
        g.addColorStop(0.7 * edge, rgba(d.color, d.alpha * pulse * 0.9))
        g.addColorStop(0.72, rgba(d.color, d.alpha * pulse * 0.35))
        g.addColorStop(1, rgba(d.color, 0))
        ctx.fillStyle = g
        ctx.beginPath()
        ctx.arc(d.x, d.y, d.r, 0, Math.PI * 2)
        ctx.fill()
      }
    }
    resize() {}
    reduceQuality() {
      this.discs.length = Math.min(this.discs.length, 45)
    }
    destroy() {
      this.discs = []
    }
  }

  root.CanvasBg_bokeh = { BokehSystem }
})(typeof window !== 'undefined' ? window : globalThis)
