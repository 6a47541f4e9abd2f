// Shooting stars with tapering tails, re-entering from the top.
;(function (root) {
  'use strict'
  const { rand, range, list, rgba, viewport } = root.CanvasBgCore.kit

  class TrailsSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.colors = list(c.color, ['#ffffff', '#ffe9c4', '#d4fbff'])
      this.speed = range(c.speed, 2, 5)
      this.length = c.length || 20
      this.stars = []
      for (let i = 0; i < (c.count || 3); i += 1) this.stars.push(this.spawn({}, true))
    }
    spawn(s, anywhere) {
      const { w, h } = viewport()
      const angle = rand(0.5, 0.9)
      const speed = rand(this.speed.min, this.speed.max)
      s.x = rand(-0.2, 1) * w
      s.y = anywhere ? rand(0, h) : -20
      s.vx = Math.cos(angle) * speed
      s.vy = Math.sin(angle) * speed
      s.color = this.colors[Math.floor(Math.random() * this.colors.length)]
      s.points = []
      return s
    }
    update(dt) {
      const { w, h } = viewport()
      const k = dt * 0.06
      for (const s of this.stars) {
        s.x += s.vx * k
        s.y += s.vy * k
        s.points.unshift({ x: s.x, y: s.y })
        if (s.points.length > this.length) s.points.length = this.length
        if (s.x > w + 100 || s.y > h + 100 || s.x < -100) this.spawn(s, false)
      }
    }
    render(ctx) {
      ctx.lineCap = 'round'
      for (const s of this.stars) {
        const pts = s.points
        for (let i = 1; i < pts.length; i += 1) {
          const f = 1 - i / pts.length
          ctx.strokeStyle = rgba(s.color, f * 0.9)
          ctx.lineWidth = 2.5 * f + 0.3
          ctx.beginPath()
          ctx.moveTo(pts[i - 1].x, pts[i - 1].y)
          ctx.lineTo(pts[i].x, pts[i].y)
          ctx.stroke()
        }
        ctx.fillStyle = rgba(s.color, 1)
        ctx.beginPath()
        ctx.arc(s.x, s.y, 2, 0, Math.PI * 2)
        ctx.fill()
      }
    }
    resize() {}
    reduceQuality() {
      if (this.stars.length > 2) this.stars.pop()
      this.length = Math.max(2, Math.floor(this.length * 0.8))
    }
    destroy() {
      this.stars = []
    }
  }

  root.CanvasBg_trails = { TrailsSystem }
})(typeof window !== 'undefined' ? window : globalThis)
