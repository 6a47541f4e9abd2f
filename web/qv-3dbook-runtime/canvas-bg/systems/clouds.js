// Soft clouds of radial-gradient puffs in depth layers, drifting right.
;(function (root) {
  'use strict'
  const { rand, rgb, viewport } = root.CanvasBgCore.kit

  class CloudsSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.count = this.config.count || 6
      this.layerCount = this.config.layers || 3
      this.speed = this.config.speed || 1
      this.color = rgb(this.config.color || '#ffffff')
      const { w, h } = viewport()
      this.w = w
      this.h = h
      this.clouds = []
      for (let i = 0; i < this.count; i += 1) this.clouds.push(this.makeCloud(i % this.layerCount, Math.random() * w))
      this.clouds.sort((a, b) => a.layer - b.layer)
    }
    makeCloud(layer, x) {
      const depth = (layer + 1) / this.layerCount
      const scale = 0.5 + depth
      const puffs = []
      const n = Math.floor(rand(15, 25))
      for (let i = 0; i < n; i += 1) puffs.push({ dx: rand(-90, 90) * scale, dy: rand(-25, 25) * scale, r: rand(25, 55) * scale })
      return { layer, x, y: this.h * rand(0.05, 0.6), puffs, width: 150 * scale, alpha: 0.25 + 0.45 * depth, speed: 0.3 + 0.7 * depth }
    }
    update(dt) {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      for (const c of this.clouds) {
        c.x += this.speed * dt * 0.25 * c.speed * 0.06
        if (c.x - c.width > w) c.x = -c.width
      }
    }
    render(ctx) {
      const { r, g, b } = this.color
      for (const c of this.clouds) {
        for (const p of c.puffs) {
          const x = c.x + p.dx
          const y = c.y + p.dy
          const grad = ctx.createRadialGradient(x, y, 0, x, y, p.r)
          grad.addColorStop(0, `rgba(${r}, ${g}, ${b}, ${c.alpha})`)
          grad.addColorStop(1, `rgba(${r}, ${g}, ${b}, 0)`)
          ctx.fillStyle = grad
          ctx.fillRect(x - p.r, y - p.r, p.r * 2, p.r * 2)
        }
      }
    }
    resize() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
    }
    reduceQuality() {
      if (this.clouds.length > 4) this.clouds = this.clouds.filter((_c, i) => i % 2 === 0)
    }
    destroy() {
      this.clouds = []
    }
  }

  root.CanvasBg_clouds = { CloudsSystem }
})(typeof window !== 'undefined' ? window : globalThis)
