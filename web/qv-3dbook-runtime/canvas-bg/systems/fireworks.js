// Fireworks over a night-sky gradient: twinkling stars, rockets rising with
// sparks and bursting into shaped particle showers with gravity.
;(function (root) {
  'use strict'
  const { rand, rgb, viewport, verticalGradient } = root.CanvasBgCore.kit
  const TAU = Math.PI * 2
  const DEFAULT_COLORS = [
    { r: 255, g: 82, b: 82 },
    { r: 255, g: 171, b: 64 },
    { r: 255, g: 235, b: 59 },
    { r: 105, g: 240, b: 174 },
    { r: 64, g: 196, b: 255 },
    { r: 124, g: 77, b: 255 },
    { r: 255, g: 64, b: 129 },
    { r: 255, g: 255, b: 255 },
    { r: 255, g: 215, b: 0 },
  ]
  const MAX_ROCKETS = 5
  const MAX_PARTICLES = 1500

  /** Unit offsets of a burst shape for particle i of n. */
  function shapeVector(shape, i, n) {
    const a = (i / n) * TAU
    if (shape === 'heart') {
      const x = 16 * Math.sin(a) ** 3
      const y = -(13 * Math.cos(a) - 5 * Math.cos(2 * a) - 2 * Math.cos(3 * a) - Math.cos(4 * a))
      return { x: x / 16, y: y / 16 }
    }
    if (shape === 'star') {
      const r = 0.55 + 0.45 * Math.abs(Math.cos((a * 5) / 2))
      return { x: Math.cos(a) * r, y: Math.sin(a) * r }
    }
    if (shape === 'circle') return { x: Math.cos(a), y: Math.sin(a) }
    const r = Math.random()
    return { x: Math.cos(a) * r, y: Math.sin(a) * r }
  }

  class FireworksSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.skyColors = c.skyColors || ['#0a0a1a', '#1a1a3a', '#2a2a4a']
      this.frequency = c.frequency || 0.02
      this.shapes = c.shapes || ['circle', 'heart', 'star', 'random']
      this.colors = (c.colors || DEFAULT_COLORS).map(rgb)
      this.particleSize = c.particleSize || 1
      this.keepEvery = 1
      const { w, h } = viewport()
      this.w = w
      this.h = h
      this.stars = []
      for (let i = 0; i < (c.starCount || 50); i += 1)
        this.stars.push({ x: Math.random() * w, y: Math.random() * h * 0.7, p: Math.random() * TAU })
      this.rockets = []
      this.particles = []
      this.pending = []
      this.time = 0
    }
    launch() {
      const color = this.colors[Math.floor(Math.random() * this.colors.length)]
      this.rockets.push({
        x: this.w * rand(0.15, 0.85),
        y: this.h + 10,
        vy: -rand(7, 10),
        targetY: this.h * rand(0.15, 0.45),
        color,
        shape: this.shapes[Math.floor(Math.random() * this.shapes.length)],
        double: Math.random() < 0.3,
      })
    }
    burst(x, y, color, shape, count) {
      for (let i = 0; i < count; i += 1) {
        if (i % this.keepEvery !== 0 || this.particles.length >= MAX_PARTICLES) continue
        const v = shapeVector(shape, i, count)
        const speed = rand(2.5, 4)
        this.particles.push({ x, y, vx: v.x * speed, vy: v.y * speed, life: 1, decay: rand(0.008, 0.015), color })
      }
    }
    update(dt) {
      this.time += dt
      const k = dt * 0.06
      if (this.rockets.length < MAX_ROCKETS && Math.random() < this.frequency * k) this.launch()
      for (const r of this.rockets) {
        r.y += r.vy * k
        this.particles.length < MAX_PARTICLES &&
          this.particles.push({ x: r.x, y: r.y, vx: rand(-0.3, 0.3), vy: rand(0.5, 1), life: 0.6, decay: 0.05, color: r.color })
        if (r.y <= r.targetY) {
          r.done = true
          this.burst(r.x, r.y, r.color, r.shape, Math.floor(rand(80, 140)))
          if (r.double)
            this.pending.push({ at: this.time + 200, x: r.x, y: r.y, color: this.colors[Math.floor(Math.random() * this.colors.length)] })
        }
      }
      this.rockets = this.rockets.filter((r) => !r.done)
      this.pending = this.pending.filter((p) => {
        if (p.at > this.time) return true
        this.burst(p.x, p.y, p.color, 'random', 40)
        return false
      })
      for (const p of this.particles) {
        p.x += p.vx * k
        p.y += p.vy * k
        p.vy += 0.05 * k
        p.vx *= 0.99
        p.life -= p.decay * k
      }
      this.particles = this.particles.filter((p) => p.life > 0)
    }
    render(ctx) {
      ctx.fillStyle = verticalGradient(ctx, 0, this.h, this.skyColors)
      ctx.fillRect(0, 0, this.w, this.h)
      ctx.fillStyle = '#ffffff'
      for (const s of this.stars) {
        ctx.globalAlpha = 0.3 + 0.6 * Math.abs(Math.sin(this.time * 0.002 + s.p))
        ctx.fillRect(s.x, s.y, 1.5, 1.5)
      }
      ctx.globalAlpha = 1
      ctx.globalCompositeOperation = 'lighter'
      for (const p of this.particles) {
        ctx.fillStyle = `rgba(${p.color.r}, ${p.color.g}, ${p.color.b}, ${Math.max(0, p.life)})`
        ctx.beginPath()
        ctx.arc(p.x, p.y, 1.6 * this.particleSize, 0, TAU)
        ctx.fill()
      }
      ctx.globalCompositeOperation = 'source-over'
    }
    resize() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
    }
    reduceQuality() {
      this.keepEvery *= 2
      this.particles = this.particles.filter((_p, i) => i % 2 === 0)
    }
    destroy() {
      this.particles = []
      this.rockets = []
    }
  }

  root.CanvasBg_fireworks = { FireworksSystem }
})(typeof window !== 'undefined' ? window : globalThis)
