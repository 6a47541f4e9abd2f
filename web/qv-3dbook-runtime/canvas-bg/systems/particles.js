// A pool of drifting, optionally twinkling and glowing particles.
;(function (root) {
  'use strict'
  const range = (r, min, max) => (r && typeof r === 'object' ? { min: Number(r.min) || 0, max: Number(r.max) || 0 } : { min, max })
  const between = (r) => r.min + Math.random() * (r.max - r.min)

  class ParticleSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.count = c.count || 50
      this.size = range(c.size, 1, 3)
      this.opacity = range(c.opacity, 0.3, 1)
      this.speed = range(c.speed, 0.1, 0.5)
      this.direction = c.direction || 'random'
      this.colors = c.color || '#ffffff'
      this.drift = c.drift && typeof c.drift === 'object' ? { x: Number(c.drift.x) || 0, y: Number(c.drift.y) || 0 } : { x: 0, y: 0 }
      this.twinkle = c.twinkle || false
      this.glow = c.glow || false
      this.width = root.innerWidth
      this.height = root.innerHeight
      this.cursor = 0
      this.pool = []
      for (let i = 0; i < this.count; i += 1) this.pool.push({ active: false })
      for (let i = 0; i < this.count; i += 1) this.spawn(true)
    }

    /** Takes the next inactive particle of the pool, cycling on from the last one. */
    spawn(initial) {
      const n = this.pool.length
      for (let k = 0; k < n; k += 1) {
        const index = (this.cursor + k) % n
        const p = this.pool[index]
        if (p.active) continue
        this.cursor = (index + 1) % n
        this.place(p, initial)
        return true
      }
      return false
    }

    place(p, initial) {
      const w = this.width
      const h = this.height
      const dir = this.direction
      p.x = Math.random() * w
      p.y = Math.random() * h
      if (!initial) {
        if (dir === 'top') p.y = -10
        else if (dir === 'bottom') p.y = h + 10
        else if (dir === 'left') p.x = -10
        else if (dir === 'right') p.x = w + 10
      }
      if (dir === 'top' || dir === 'bottom') {
        p.vx = (Math.random() - 0.5) * this.speed.max
        p.vy = between(this.speed) * (dir === 'bottom' ? -1 : 1)
      } else {
        p.vx = (Math.random() - 0.5) * 2 * this.speed.max
        p.vy = (Math.random() - 0.5) * 2 * this.speed.max
      }
      p.size = between(this.size)
      p.opacity = between(this.opacity)
      p.color = Array.isArray(this.colors) ? this.colors[Math.floor(Math.random() * this.colors.length)] : this.colors
      p.life = 3000 + Math.random() * 4000
      p.age = 0
      p.phase = Math.random() * Math.PI * 2
      p.active = true
    }

    update(dt) {
      this.width = root.innerWidth
      this.height = root.innerHeight
      let active = this.pool.reduce((n, p) => n + (p.active ? 1 : 0), 0)
      while (active < this.count && this.spawn(false)) active += 1
      for (const p of this.pool) {
        if (!p.active) continue
        p.x += p.vx * dt * 0.06 + this.drift.x * dt * 0.001
        p.y += p.vy * dt * 0.06 + this.drift.y * dt * 0.001
        p.age += dt
        if (this.twinkle) p.phase += 0.002 * dt
        const outside = p.x < -20 || p.x > this.width + 20 || p.y < -20 || p.y > this.height + 20
        if (outside || p.age > p.life) {
          p.active = false
          this.spawn(false)
        }
      }
    }

    render(ctx) {
      for (const p of this.pool) {
        if (!p.active) continue
        const alpha = this.twinkle ? p.opacity * (0.3 + 0.7 * Math.abs(Math.sin(p.phase))) : p.opacity
        ctx.fillStyle = p.color
        ctx.globalAlpha = alpha
        ctx.beginPath()
        ctx.arc(p.x, p.y, p.size, 0, Math.PI * 2)
        ctx.fill()
        if (this.glow && p.size > 2) {
          ctx.globalAlpha = alpha * 0.3
          ctx.beginPath()
          ctx.arc(p.x, p.y, p.size * 2, 0, Math.PI * 2)
          ctx.fill()
        }
      }
      ctx.globalAlpha = 1
    }

    resize() {
      this.width = root.innerWidth
      this.height = root.innerHeight
    }

    reduceQuality() {
      this.count = Math.floor(this.count * 0.8)
      this.pool.length = Math.min(this.pool.length, this.count)
      this.cursor = 0
    }

    destroy() {
      this.pool = []
    }
  }

  root.CanvasBg_particles = { ParticleSystem }
})(typeof window !== 'undefined' ? window : globalThis)
