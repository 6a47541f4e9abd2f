// Free pattern: green leaves rocking gently, placed at random with room
// between them.
;(function (root) {
  'use strict'
  const { rand, viewport, shapes } = root.CanvasBgCore.kit
  const TAU = Math.PI * 2
  const MAX_ATTEMPTS = 500

  class SoundWavePatternSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.count = this.config.count || 25
      this.leafSize = this.config.leafSize || 55
      this.leaves = null
      this.time = 0
    }
    /** Random places at least 2.2 leaf sizes apart; gives up after 500 attempts. */
    build() {
      const { w, h } = viewport()
      const gap = this.leafSize * 2.2
      this.leaves = []
      for (let attempt = 0; attempt < MAX_ATTEMPTS && this.leaves.length < this.count; attempt += 1) {
        const x = Math.random() * w
        const y = Math.random() * h
        if (this.leaves.some((l) => Math.hypot(l.x - x, l.y - y) < gap)) continue
        this.leaves.push({ x, y, angle: Math.random() * TAU, phase: Math.random() * TAU, shade: Math.floor(rand(0, 3)) })
      }
    }
    update(dt) {
      if (!this.leaves) this.build()
      this.time += dt * 0.001
    }
    render(ctx) {
      if (!this.leaves) this.build()
      const colors = ['#66bb6a', '#81c784', '#43a047']
      for (const l of this.leaves) {
        ctx.save()
        ctx.translate(l.x, l.y)
        ctx.rotate(l.angle + Math.sin(this.time * 1.2 + l.phase) * 0.15)
        ctx.globalAlpha = 0.8
        shapes.leaf(ctx, this.leafSize / 2, colors[l.shade])
        ctx.strokeStyle = 'rgba(27, 94, 32, 0.6)'
        ctx.lineWidth = 1
        ctx.beginPath()
        ctx.moveTo(-this.leafSize / 2, 0)
        ctx.lineTo(this.leafSize / 2, 0)
        ctx.stroke()
        ctx.restore()
      }
    }
    resize() {
      this.leaves = null
    }
    reduceQuality() {
      this.count = 15
      this.build()
    }
    destroy() {
      this.leaves = []
    }
  }

  root.CanvasBg_sound_wave_pattern = { SoundWavePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
