// Fractal trees growing from the bottom edge, swaying, with falling autumn
// leaves.
;(function (root) {
  'use strict'
  const { rand, viewport, shapes } = root.CanvasBgCore.kit
  const MAX_DEPTH = 8
  const LEAF_COLORS = ['#e65100', '#ff8f00', '#c62828', '#f9a825']

  class BranchesSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.color = this.config.color || '#4a3728'
      this.count = this.config.count || 3
      this.time = 0
      this.build()
    }
    build() {
      const { w, h } = viewport()
      this.trees = []
      for (let i = 0; i < this.count; i += 1) {
        this.trees.push({
          x: ((i + 0.5) / this.count) * w + rand(-40, 40),
          length: h * rand(0.14, 0.2),
          thickness: rand(8, 14),
          phase: Math.random() * 6,
        })
      }
      this.leaves = this.leaves && this.leaves.length < 20 ? this.leaves : []
      if (this.leaves.length === 0) {
        for (let i = 0; i < 20; i += 1) {
          this.leaves.push({
            x: Math.random() * w,
            y: Math.random() * h,
            s: rand(4, 7),
            v: rand(0.4, 1),
            p: Math.random() * 6,
            c: LEAF_COLORS[i % 4],
          })
        }
      }
    }
    update(dt) {
      const { w, h } = viewport()
      this.h = h
      this.time += dt * 0.001
      for (const l of this.leaves) {
        l.y += l.v * dt * 0.06
        l.p += dt * 0.002
        l.x += Math.sin(l.p) * 0.6
        if (l.y > h + 10) {
          l.y = -10
          l.x = Math.random() * w
        }
      }
    }
    branch(ctx, x, y, angle, length, thickness, depth, sway) {
      const x2 = x + Math.sin(angle) * length
      const y2 = y - Math.cos(angle) * length
      ctx.lineWidth = thickness
      ctx.beginPath()
      ctx.moveTo(x, y)
      ctx.lineTo(x2, y2)
      ctx.stroke()
      if (depth >= MAX_DEPTH || length < 4) return
      const s = sway * (depth + 1) * 0.02
      this.branch(ctx, x2, y2, angle - 0.4 + s, length * 0.7, thickness * 0.7, depth + 1, sway)
      this.branch(ctx, x2, y2, angle + 0.4 + s, length * 0.7, thickness * 0.7, depth + 1, sway)
    }
    render(ctx) {
      const h = this.h || viewport().h
      ctx.strokeStyle = this.color
      ctx.lineCap = 'round'
      for (const t of this.trees) this.branch(ctx, t.x, h, 0, t.length, t.thickness, 1, Math.sin(this.time * 0.8 + t.phase))
      for (const l of this.leaves) {
        ctx.save()
        ctx.translate(l.x, l.y)
        ctx.rotate(l.p)
        shapes.leaf(ctx, l.s, l.c)
        ctx.restore()
      }
    }
    resize() {
      this.build()
    }
    reduceQuality() {
      this.leaves = this.leaves.filter((_l, i) => i % 2 === 0)
    }
    destroy() {
      this.trees = []
      this.leaves = []
    }
  }

  root.CanvasBg_branches = { BranchesSystem }
})(typeof window !== 'undefined' ? window : globalThis)
