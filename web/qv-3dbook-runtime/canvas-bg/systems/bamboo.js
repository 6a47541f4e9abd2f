// Five depth layers of swaying bamboo stalks, pale at the back and dark
// green in front, with falling dots.
;(function (root) {
  'use strict'
  const { rand, viewport, isNarrow, shapes } = root.CanvasBgCore.kit
  const LAYER_COLORS = ['#cfd8cf', '#a5b8a2', '#6f9a6a', '#3f7a3a', '#1f5a1f']

  class BambooSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.time = 0
      this.build()
    }
    build() {
      const { w, h } = viewport()
      const perLayer = isNarrow() ? 3 : 6
      this.stalks = []
      LAYER_COLORS.forEach((color, layer) => {
        for (let i = 0; i < perLayer; i += 1) {
          this.stalks.push({
            x: Math.random() * w,
            height: h * rand(0.7, 1.05),
            width: 4 + layer * 2.5,
            color,
            layer,
            phase: Math.random() * 6,
          })
        }
      })
      this.dots = []
      for (let i = 0; i < (isNarrow() ? 9 : 15); i += 1) this.dots.push({ x: Math.random() * w, y: Math.random() * h, v: rand(0.3, 0.8) })
      this.h = h
      this.w = w
    }
    update(dt) {
      this.time += dt * 0.001
      for (const d of this.dots) {
        d.y += d.v * dt * 0.06
        if (d.y > this.h) {
          d.y = -5
          d.x = Math.random() * this.w
        }
      }
    }
    render(ctx) {
      for (const s of this.stalks) {
        const lean = Math.sin(this.time * 0.8 + s.phase) * (6 + s.layer * 2)
        ctx.strokeStyle = s.color
        ctx.lineWidth = s.width
        ctx.beginPath()
        ctx.moveTo(s.x, this.h)
        ctx.quadraticCurveTo(s.x, this.h - s.height / 2, s.x + lean, this.h - s.height)
        ctx.stroke()
        ctx.fillStyle = s.color
        for (let k = 1; k < 6; k += 1) {
          const f = k / 6
          ctx.fillRect(s.x + lean * f * f - s.width * 0.7, this.h - s.height * f, s.width * 1.4, 2)
        }
        for (let k = 0; k < 2; k += 1) {
          ctx.save()
          ctx.translate(s.x + lean * 0.7, this.h - s.height * (0.7 + k * 0.15))
          ctx.rotate(k ? 0.6 : Math.PI - 0.6)
          ctx.translate(s.width * 3, 0)
          shapes.leaf(ctx, s.width * 3, s.color)
          ctx.restore()
        }
      }
      ctx.fillStyle = 'rgba(120, 160, 110, 0.6)'
      for (const d of this.dots) ctx.fillRect(d.x, d.y, 2.5, 2.5)
    }
    resize() {
      this.build()
    }
    reduceQuality() {
      this.stalks = this.stalks.filter((_s, i) => i % 2 === 0)
      this.dots = this.dots.filter((_d, i) => i % 2 === 0)
    }
    destroy() {
      this.stalks = []
      this.dots = []
    }
  }

  root.CanvasBg_bamboo = { BambooSystem }
})(typeof window !== 'undefined' ? window : globalThis)
