// Broad soft ribbons along two superposed sines, filled with a vertical
// gradient that is clear at both edges.
;(function (root) {
  'use strict'
  const { rgba, viewport } = root.CanvasBgCore.kit
  const PASTELS = ['#ffcdd2', '#e1bee7', '#c5cae9', '#b2dfdb', '#f0f4c3']

  class FlowWaveSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      const given = Array.isArray(this.config.waves) && this.config.waves.length ? this.config.waves : [{}, {}, {}]
      this.waves = given.map((wv, i) => ({
        y: wv.y || 0.3 + 0.25 * i,
        amplitude: wv.amplitude || 100,
        frequency: wv.frequency || 0.002,
        speed: wv.speed || 0.3,
        phase: wv.phase || (i * Math.PI) / 3,
        color: wv.color || PASTELS[i % PASTELS.length],
        opacity: wv.opacity || 0.3,
        thickness: wv.thickness || 150,
      }))
      this.time = 0
    }
    update(dt) {
      this.time += dt * 0.001
    }
    render(ctx) {
      const { w, h } = viewport()
      for (const wv of this.waves) {
        const centre = (x) =>
          wv.y * h +
          wv.amplitude * Math.sin(x * wv.frequency + this.time * wv.speed + wv.phase) +
          wv.amplitude * 0.4 * Math.sin(x * wv.frequency * 2.3 - this.time * wv.speed * 1.4)
        const half = wv.thickness / 2
        const g = ctx.createLinearGradient(0, wv.y * h - wv.amplitude - half, 0, wv.y * h + wv.amplitude + half)
        g.addColorStop(0, rgba(wv.color, 0))
        g.addColorStop(0.5, rgba(wv.color, wv.opacity))
        g.addColorStop(1, rgba(wv.color, 0))
        ctx.fillStyle = g
        ctx.beginPath()
        for (let x = 0; x <= w + 20; x += 20) ctx.lineTo(x, centre(x) - half)
        for (let x = Math.ceil(w / 20) * 20; x >= 0; x -= 20) ctx.lineTo(x, centre(x) + half)
        ctx.closePath()
        ctx.fill()
      }
    }
    resize() {}
    reduceQuality() {
      this.waves.length = Math.min(this.waves.length, 2)
    }
    destroy() {
      this.waves = []
    }
  }

  root.CanvasBg_flow_wave = { FlowWaveSystem }
})(typeof window !== 'undefined' ? window : globalThis)
