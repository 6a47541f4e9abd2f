// Drifting nodes joined to their nearest neighbours by lines that fade with
// distance.
;(function (root) {
  'use strict'
  const { rand, range, rgba, viewport } = root.CanvasBgCore.kit
  const MARGIN = 50

  class NetworkSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.size = range(c.size, 2, 4)
      this.maxSpeed = (c.speed && typeof c.speed === 'object' ? c.speed.max : c.speed) || 0.6
      this.color = c.color || '#ffffff'
      this.maxDistance = c.maxDistance || 150
      this.maxConnections = c.maxConnections || 3
      const { w, h } = viewport()
      this.nodes = []
      for (let i = 0; i < (c.count || 30); i += 1) {
        this.nodes.push({
          x: Math.random() * w,
          y: Math.random() * h,
          vx: rand(-1, 1) * this.maxSpeed,
          vy: rand(-1, 1) * this.maxSpeed,
          r: rand(this.size.min, this.size.max),
        })
      }
    }
    update(dt) {
      const { w, h } = viewport()
      const k = dt * 0.06
      for (const n of this.nodes) {
        n.x += n.vx * k
        n.y += n.vy * k
        if (n.x < -MARGIN || n.x > w + MARGIN) n.vx = -n.vx
        if (n.y < -MARGIN || n.y > h + MARGIN) n.vy = -n.vy
      }
    }
    render(ctx) {
      const nodes = this.nodes
      const maxD2 = this.maxDistance * this.maxDistance
      ctx.lineWidth = 1
      for (let i = 0; i < nodes.length; i += 1) {
        const a = nodes[i]
        const near = []
        for (let j = 0; j < nodes.length; j += 1) {
          if (i === j) continue
          const d2 = (a.x - nodes[j].x) ** 2 + (a.y - nodes[j].y) ** 2
          if (d2 < maxD2) near.push({ j, d2 })
        }
        near.sort((p, q) => p.d2 - q.d2)
        for (const { j, d2 } of near.slice(0, this.maxConnections)) {
          if (j < i) continue
          ctx.strokeStyle = rgba(this.color, 0.5 * (1 - Math.sqrt(d2) / this.maxDistance))
          ctx.beginPath()
          ctx.moveTo(a.x, a.y)
          ctx.lineTo(nodes[j].x, nodes[j].y)
          ctx.stroke()
        }
      }
      for (const n of nodes) {
        ctx.fillStyle = rgba(this.color, 0.15)
        ctx.beginPath()
        ctx.arc(n.x, n.y, n.r * 2.5, 0, Math.PI * 2)
        ctx.fill()
        ctx.fillStyle = rgba(this.color, 0.9)
        ctx.beginPath()
        ctx.arc(n.x, n.y, n.r, 0, Math.PI * 2)
        ctx.fill()
      }
    }
    resize() {}
    reduceQuality() {
      this.nodes.length = Math.floor(this.nodes.length * 0.8)
      this.maxConnections = Math.max(1, this.maxConnections - 1)
    }
    destroy() {
      this.nodes = []
    }
  }

  root.CanvasBg_network = { NetworkSystem }
})(typeof window !== 'undefined' ? window : globalThis)
