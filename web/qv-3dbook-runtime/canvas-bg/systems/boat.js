// Small sailing boats bobbing across the lower third, with a wake.
;(function (root) {
  'use strict'
  const { rand, viewport, shapes } = root.CanvasBgCore.kit

  class BoatSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.color = this.config.color || '#8b4513'
      const { w, h } = viewport()
      this.boats = []
      for (let i = 0; i < (this.config.count || 2); i += 1) {
        this.boats.push({
          x: Math.random() * w,
          y: h * rand(0.72, 0.9),
          size: rand(18, 30),
          speed: rand(0.2, 0.45),
          phase: Math.random() * 6,
        })
      }
      this.time = 0
    }
    update(dt) {
      const { w } = viewport()
      this.time += dt * 0.001
      for (const b of this.boats) {
        b.x += b.speed * dt * 0.06
        if (b.x > w + 60) b.x = -60
      }
    }
    render(ctx) {
      for (const b of this.boats) {
        const bob = Math.sin(this.time * 2 + b.phase) * 3
        ctx.strokeStyle = 'rgba(255, 255, 255, 0.35)'
        ctx.lineWidth = 1.5
        ctx.beginPath()
        ctx.moveTo(b.x - b.size * 0.7, b.y + b.size * 0.35 + bob)
        ctx.lineTo(b.x - b.size * 3, b.y + b.size * 0.2 + bob)
        ctx.moveTo(b.x - b.size * 0.7, b.y + b.size * 0.4 + bob)
        ctx.lineTo(b.x - b.size * 2.6, b.y + b.size * 0.6 + bob)
        ctx.stroke()
        ctx.save()
        ctx.translate(b.x, b.y + bob)
        ctx.rotate(Math.sin(this.time * 2 + b.phase) * 0.05)
        shapes.boat(ctx, b.size, this.color)
        ctx.restore()
      }
    }
    resize() {}
    reduceQuality() {
      if (this.boats.length > 1) this.boats.pop()
    }
    destroy() {
      this.boats = []
    }
  }

  root.CanvasBg_boat = { BoatSystem }
})(typeof window !== 'undefined' ? window : globalThis)
