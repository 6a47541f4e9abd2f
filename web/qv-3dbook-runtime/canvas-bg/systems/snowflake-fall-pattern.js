// Free pattern: white snowflakes of three designs falling and turning.
;(function (root) {
  'use strict'
  const { rand, viewport } = root.CanvasBgCore.kit
  const TAU = Math.PI * 2

  function drawFlake(ctx, f) {
    ctx.save()
    ctx.translate(f.x, f.y)
    ctx.rotate(f.rot)
    ctx.strokeStyle = `rgba(255, 255, 255, ${f.alpha})`
    ctx.lineWidth = Math.max(1, f.size * 0.12)
    ctx.beginPath()
    for (let i = 0; i < 6; i += 1) {
      const a = (i * TAU) / 6
      const cx = Math.cos(a)
      const sy = Math.sin(a)
      ctx.moveTo(0, 0)
      ctx.lineTo(cx * f.size, sy * f.size)
      if (f.design >= 1) {
        // side branches
        const bx = cx * f.size * 0.6
        const by = sy * f.size * 0.6
        ctx.moveTo(bx, by)
        ctx.lineTo(bx + Math.cos(a + 0.7) * f.size * 0.3, by + Math.sin(a + 0.7) * f.size * 0.3)
        ctx.moveTo(bx, by)
        ctx.lineTo(bx + Math.cos(a - 0.7) * f.size * 0.3, by + Math.sin(a - 0.7) * f.size * 0.3)
      }
    }
    ctx.stroke()
    if (f.design === 2) {
      ctx.beginPath()
      ctx.arc(0, 0, f.size * 0.3, 0, TAU)
      ctx.stroke()
    }
    ctx.restore()
  }

  class SnowflakeFallPatternSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.count = this.config.count || 60
      this.flakes = null
    }
    build() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      this.flakes = []
      for (let i = 0; i < this.count; i += 1) {
        this.flakes.push({
          x: Math.random() * w,
          y: Math.random() * h,
          size: rand(4, 12),
          speed: rand(0.3, 1),
          rot: Math.random() * TAU,
          spin: rand(-0.02, 0.02),
          sway: Math.random() * TAU,
          alpha: rand(0.5, 0.95),
          design: i % 3,
        })
      }
    }
    update(dt) {
      if (!this.flakes) this.build()
      for (const f of this.flakes) {
        f.y += f.speed * dt * 0.06
        f.sway += dt * 0.001
        f.x += Math.sin(f.sway) * 0.3
        f.rot += f.spin * dt * 0.06
        if (f.y > this.h + 15) {
          f.y = -15
          f.x = Math.random() * this.w
        }
      }
    }
    render(ctx) {
      if (!this.flakes) this.build()
      for (const f of this.flakes) drawFlake(ctx, f)
    }
    resize() {
      this.flakes = null
    }
    reduceQuality() {
      this.count = 35
      this.build()
    }
    destroy() {
      this.flakes = []
    }
  }

  root.CanvasBg_snowflake_fall_pattern = { SnowflakeFallPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
