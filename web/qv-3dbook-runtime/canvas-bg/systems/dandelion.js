// Dandelions swaying on tall stems whose seeds drift away; `scene` adds
// stars (float), fireflies (night), grass (field) or light spots (dream).
;(function (root) {
  'use strict'
  const { rand, list, viewport, isNarrow, LayerStack } = root.CanvasBgCore.kit
  const TAU = Math.PI * 2

  const SCENES = {
    wind: { sky: ['#a1c4fd', '#c2e9fb'], extra: [{ kind: 'clouds', count: 4, yMin: 0.05, yMax: 0.3, speed: 0.2 }] },
    float: { sky: ['#1e3c72', '#2a5298'], extra: [{ kind: 'stars', count: 80, top: 0.6 }] },
    night: { sky: ['#0f2027', '#203a43', '#2c5364'], extra: [{ kind: 'glow', count: 20, yMin: 0.4, yMax: 0.95, color: '#d4ff6b' }] },
    field: {
      sky: ['#f6d365', '#fda085'],
      extra: [
        { kind: 'hills', color: '#7cb342', base: 0.85, height: 0.08 },
        { kind: 'row', shape: 'leaf', count: 30, yMin: 0.9, yMax: 1, size: [6, 10], colors: ['#558b2f', '#689f38'] },
      ],
    },
    dream: {
      sky: ['#e0c3fc', '#8ec5fc'],
      extra: [{ kind: 'glow', count: 16, yMin: 0.05, yMax: 0.95, color: '#ffffff', speed: 0.15, size: [3, 6] }],
    },
  }

  class DandelionSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      const scene = SCENES[c.scene] || SCENES.wind
      this.stack = new LayerStack([{ kind: 'sky', colors: scene.sky }, ...scene.extra])
      this.count = isNarrow() ? 3 : c.count || 5
      this.seedCount = isNarrow() ? 20 : c.seedCount || 30
      this.colors = list(c.color, ['#fff', '#f0f0f0', '#e8e8e8'])
      this.time = 0
      this.build()
    }
    build() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      this.flowers = []
      for (let i = 0; i < this.count; i += 1)
        this.flowers.push({ x: ((i + 0.5) / this.count) * w + rand(-30, 30), stem: h * rand(0.3, 0.5), phase: Math.random() * TAU })
      this.seeds = []
      for (let i = 0; i < this.seedCount; i += 1) this.seeds.push(this.seed({}, true))
      this.stack.resize()
    }
    seed(s, anywhere) {
      const f = this.flowers[Math.floor(Math.random() * this.flowers.length)]
      s.x = anywhere ? Math.random() * this.w : f.x
      s.y = anywhere ? Math.random() * this.h : this.h - f.stem
      s.vx = rand(0.4, 1.2)
      s.vy = rand(-0.5, 0.1)
      s.p = Math.random() * TAU
      s.size = rand(5, 9)
      s.color = this.colors[Math.floor(Math.random() * this.colors.length)]
      return s
    }
    update(dt) {
      this.stack.update(dt)
      this.time += dt * 0.001
      const k = dt * 0.06
      for (const s of this.seeds) {
        s.p += dt * 0.002
        s.x += s.vx * k
        s.y += (s.vy + Math.sin(s.p) * 0.3) * k
        if (s.x > this.w + 20 || s.y < -20 || s.y > this.h + 20) this.seed(s, false)
      }
    }
    drawSeed(ctx, x, y, size, color, angle) {
      ctx.save()
      ctx.translate(x, y)
      ctx.rotate(angle)
      ctx.strokeStyle = color
      ctx.lineWidth = 1
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(0, size)
      for (let i = -3; i <= 3; i += 1) {
        ctx.moveTo(0, 0)
        ctx.lineTo(i * size * 0.15, -size * 0.4)
      }
      ctx.stroke()
      ctx.restore()
    }
    render(ctx) {
      this.stack.render(ctx)
      for (const f of this.flowers) {
        const sway = Math.sin(this.time * 1.2 + f.phase) * 12
        const topX = f.x + sway
        const topY = this.h - f.stem
        ctx.strokeStyle = '#6b8e23'
        ctx.lineWidth = 2
        ctx.beginPath()
        ctx.moveTo(f.x, this.h)
        ctx.quadraticCurveTo(f.x, this.h - f.stem / 2, topX, topY)
        ctx.stroke()
        ctx.fillStyle = 'rgba(255, 255, 255, 0.25)'
        ctx.beginPath()
        ctx.arc(topX, topY, 22, 0, TAU)
        ctx.fill()
        for (let i = 0; i < 24; i += 1) {
          const a = (i / 24) * TAU
          this.drawSeed(ctx, topX + Math.cos(a) * 4, topY + Math.sin(a) * 4, 18, '#ffffff', a + Math.PI / 2)
        }
      }
      for (const s of this.seeds) this.drawSeed(ctx, s.x, s.y, s.size, s.color, Math.sin(s.p) * 0.5)
    }
    resize() {
      this.build()
    }
    reduceQuality() {
      if (this.flowers.length > 1) this.flowers = this.flowers.filter((_f, i) => i % 2 === 0)
      this.seeds = this.seeds.filter((_s, i) => i % 2 === 0)
      this.stack.reduceQuality()
    }
    destroy() {
      this.flowers = []
      this.seeds = []
      this.stack.destroy()
    }
  }

  root.CanvasBg_dandelion = { DandelionSystem }
})(typeof window !== 'undefined' ? window : globalThis)
