// Translucent silk veils: wide rotated bands with sinusoidal edges, a
// gradient clear at both ends and a thin highlight line.
;(function (root) {
  'use strict'
  const { rand, rgb, viewport } = root.CanvasBgCore.kit
  const DEFAULT_COLORS = [
    { r: 255, g: 182, b: 193 },
    { r: 173, g: 216, b: 230 },
    { r: 221, g: 160, b: 221 },
    { r: 255, g: 218, b: 185 },
  ]

  class SilkSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.count = this.config.veilCount || 3
      this.colors = (Array.isArray(this.config.colors) && this.config.colors.length ? this.config.colors : DEFAULT_COLORS).map(rgb)
      this.time = 0
      this.build()
    }
    build() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      this.veils = []
      for (let i = 0; i < this.count; i += 1) {
        this.veils.push({
          width: w * rand(1.5, 2),
          tilt: rand(-0.2, 0.2),
          y: h * ((i + 1) / (this.count + 1)),
          thickness: h * rand(0.12, 0.22),
          amp: rand(60, 140),
          freq: rand(0.002, 0.004),
          speed: rand(0.0003, 0.0007),
          phase: Math.random() * Math.PI * 2,
          opacity: rand(0.08, 0.16),
          color: this.colors[i % this.colors.length],
        })
      }
    }
    update(dt) {
      this.time += dt
    }
    render(ctx) {
      for (const v of this.veils) {
        const { r, g, b } = v.color
        ctx.save()
        ctx.translate(this.w / 2, v.y)
        ctx.rotate(v.tilt + Math.sin(this.time * 0.0002 + v.phase) * 0.03)
        const half = v.width / 2
        const grad = ctx.createLinearGradient(-half, 0, half, 0)
        grad.addColorStop(0, `rgba(${r}, ${g}, ${b}, 0)`)
        grad.addColorStop(0.5, `rgba(${r}, ${g}, ${b}, ${v.opacity})`)
        grad.addColorStop(1, `rgba(${r}, ${g}, ${b}, 0)`)
        const edge = (x, off) => Math.sin(x * v.freq + this.time * v.speed + v.phase + off) * v.amp
        ctx.beginPath()
        for (let x = -half; x <= half; x += 24) ctx.lineTo(x, -v.thickness / 2 + edge(x, 0))
        for (let x = half; x >= -half; x -= 24) ctx.lineTo(x, v.thickness / 2 + edge(x, 1.2))
        ctx.closePath()
        ctx.fillStyle = grad
        ctx.fill()
        ctx.strokeStyle = `rgba(255, 255, 255, ${v.opacity * 1.5})`
        ctx.lineWidth = 1
        ctx.beginPath()
        for (let x = -half; x <= half; x += 24) ctx.lineTo(x, edge(x, 0.6) * 0.8)
        ctx.stroke()
        ctx.restore()
      }
    }
    resize() {
      this.build()
    }
    reduceQuality() {
      this.veils = this.veils.filter((_v, i) => i % 2 === 0)
    }
    destroy() {
      this.veils = []
    }
  }

  root.CanvasBg_silk = { SilkSystem }
})(typeof window !== 'undefined' ? window : globalThis)
