// Layered translucent sine waves filling the lower part of the window.
;(function (root) {
  'use strict'
  const DEFAULT_COLORS = ['#0077be', '#004d80', '#002040']

  class WavesSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      const count = this.config.count || 3
      const colors = this.config.color || DEFAULT_COLORS
      this.time = 0
      this.width = root.innerWidth
      this.height = root.innerHeight
      this.waves = []
      for (let i = 0; i < count; i += 1) {
        this.waves.push({
          amplitude: 20 + 10 * i,
          frequency: 0.002 + 0.001 * i,
          speed: 0.001 + 0.0005 * i,
          phase: (2 * Math.PI * i) / count,
          color: Array.isArray(colors) ? colors[i % colors.length] : colors,
          baseY: 0,
        })
      }
    }

    update(dt) {
      this.time += dt
      this.width = root.innerWidth
      this.height = root.innerHeight
      this.waves.forEach((wave, i) => {
        wave.baseY = this.height * (0.6 + 0.12 * i)
      })
    }

    render(ctx) {
      const w = this.width
      const n = Math.max(1, Math.min(100, Math.floor(w / 20)))
      ctx.globalAlpha = 0.6
      for (const wave of this.waves) {
        ctx.fillStyle = wave.color
        ctx.beginPath()
        ctx.moveTo(0, this.height)
        for (let k = 0; k <= n; k += 1) {
          const x = (k / n) * w
          ctx.lineTo(x, wave.baseY + wave.amplitude * Math.sin(x * wave.frequency + this.time * wave.speed + wave.phase))
        }
        ctx.lineTo(w, this.height)
        ctx.closePath()
        ctx.fill()
      }
      ctx.globalAlpha = 1
    }

    resize() {
      this.width = root.innerWidth
      this.height = root.innerHeight
    }

    reduceQuality() {
      if (this.waves.length > 2) this.waves.pop()
      for (const wave of this.waves) wave.amplitude *= 0.8
    }

    destroy() {
      this.waves = []
    }
  }

  root.CanvasBg_waves = { WavesSystem }
})(typeof window !== 'undefined' ? window : globalThis)
