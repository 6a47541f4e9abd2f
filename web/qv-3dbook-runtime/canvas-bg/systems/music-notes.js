// Rising note symbols over a scene (classical, neon, equalizer, floating,
// particles) and a visualiser (bar, equalizer, wave, ripple, circle, none).
;(function (root) {
  'use strict'
  const { rand, list, rgba, viewport, LayerStack } = root.CanvasBgCore.kit
  const GLYPHS = ['♪', '♫', '♬', '♩', '♭', '♮', '♯']

  const SCENES = {
    classical: () => [
      { kind: 'sky', colors: ['#2c1810', '#4a2c1d', '#2c1810'] },
      { kind: 'paint', draw: staff },
    ],
    neon: () => [
      { kind: 'sky', colors: ['#0f0c29', '#24243e'] },
      { kind: 'paint', draw: neonWaves },
    ],
    equalizer: () => [{ kind: 'sky', colors: ['#141e30', '#243b55'] }],
    floating: () => [
      { kind: 'sky', colors: ['#d4fc79', '#96e6a1'] },
      { kind: 'drift', shape: 'leaf', count: 14, size: [6, 10], speed: [0.3, 0.7], colors: ['#558b2f', '#7cb342'] },
    ],
    particles: () => [
      { kind: 'sky', colors: ['#1a2a6c', '#b21f1f', '#fdbb2d'] },
      { kind: 'glow', count: 30, yMin: 0, yMax: 1, color: '#ffffff', speed: 0.3, size: [1, 2] },
    ],
  }

  function staff(ctx, w, h, t) {
    ctx.strokeStyle = 'rgba(255, 236, 179, 0.25)'
    ctx.lineWidth = 1
    for (let k = 0; k < 5; k += 1) {
      ctx.beginPath()
      for (let x = 0; x <= w; x += 20) ctx.lineTo(x, h * 0.35 + k * 14 + Math.sin(x * 0.004 + t * 0.5) * 20)
      ctx.stroke()
    }
  }

  function neonWaves(ctx, w, h, t) {
    ctx.lineWidth = 2
    for (const [color, k] of [
      ['#ff00e6', 0],
      ['#00f0ff', 1],
    ]) {
      ctx.strokeStyle = rgba(color, 0.5)
      ctx.beginPath()
      for (let x = 0; x <= w; x += 10) ctx.lineTo(x, h * 0.5 + Math.sin(x * 0.01 + t * 2 + k * 2) * 40 * Math.sin(t + k))
      ctx.stroke()
    }
  }

  class MusicNotesSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.colors = list(c.color, ['#ff6b6b', '#feca57', '#48dbfb', '#ff9ff3'])
      this.visualizer = c.visualizer || 'bar'
      this.stack = new LayerStack((SCENES[c.scene] || SCENES.classical)())
      this.time = 0
      const { w, h } = viewport()
      this.notes = []
      for (let i = 0; i < (c.noteCount || 20); i += 1) {
        this.notes.push({
          x: Math.random() * w,
          y: Math.random() * h,
          v: rand(0.3, 0.9),
          size: rand(14, 28),
          p: Math.random() * 6,
          glyph: GLYPHS[i % GLYPHS.length],
          color: this.colors[i % this.colors.length],
        })
      }
      this.bars = []
      for (let i = 0; i < (c.barCount || 20); i += 1) this.bars.push({ phase: Math.random() * 6, speed: rand(2, 5) })
    }
    update(dt) {
      const { w, h } = viewport()
      this.stack.update(dt)
      this.time += dt * 0.001
      for (const n of this.notes) {
        n.y -= n.v * dt * 0.06
        n.p += dt * 0.002
        if (n.y < -30) {
          n.y = h + 30
          n.x = Math.random() * w
        }
      }
    }
    level(i) {
      const b = this.bars[i]
      return 0.2 + 0.8 * Math.abs(Math.sin(this.time * b.speed + b.phase))
    }
    drawVisualizer(ctx, w, h) {
      const n = this.bars.length
      if (n === 0 || this.visualizer === 'none') return
      const bw = w / n
      if (this.visualizer === 'bar' || this.visualizer === 'equalizer') {
        for (let i = 0; i < n; i += 1) {
          const lh = this.level(i) * h * 0.25
          ctx.fillStyle = rgba(this.colors[i % this.colors.length], 0.55)
          if (this.visualizer === 'bar') ctx.fillRect(i * bw + 2, h - lh, bw - 4, lh)
          else for (let y = h - 8; y > h - lh; y -= 10) ctx.fillRect(i * bw + 2, y, bw - 4, 7)
        }
      } else if (this.visualizer === 'wave') {
        ctx.strokeStyle = rgba(this.colors[0], 0.7)
        ctx.lineWidth = 2
        ctx.beginPath()
        for (let i = 0; i < n; i += 1) ctx.lineTo(i * bw + bw / 2, h * 0.8 - (this.level(i) - 0.5) * h * 0.2)
        ctx.stroke()
      } else {
        const r0 = Math.min(w, h) * 0.15
        for (let i = 0; i < n; i += 1) {
          const a = (i / n) * Math.PI * 2
          const r = r0 + this.level(i) * r0 * (this.visualizer === 'ripple' ? 1.5 : 0.8)
          ctx.strokeStyle = rgba(this.colors[i % this.colors.length], 0.6)
          ctx.lineWidth = 3
          ctx.beginPath()
          if (this.visualizer === 'ripple') ctx.arc(w / 2, h / 2, r * (i / n), 0, Math.PI * 2)
          else {
            ctx.moveTo(w / 2 + Math.cos(a) * r0, h / 2 + Math.sin(a) * r0)
            ctx.lineTo(w / 2 + Math.cos(a) * r, h / 2 + Math.sin(a) * r)
          }
          ctx.stroke()
        }
      }
    }
    render(ctx) {
      const { w, h } = viewport()
      this.stack.render(ctx)
      this.drawVisualizer(ctx, w, h)
      ctx.textAlign = 'center'
      ctx.textBaseline = 'middle'
      for (const n of this.notes) {
        ctx.font = `${Math.round(n.size)}px serif`
        ctx.fillStyle = rgba(n.color, 0.85)
        ctx.fillText(n.glyph, n.x + Math.sin(n.p) * 10, n.y)
      }
    }
    resize() {
      this.stack.resize()
    }
    reduceQuality() {
      this.notes = this.notes.filter((_n, i) => i % 2 === 0)
      this.bars = this.bars.filter((_b, i) => i % 2 === 0)
    }
    destroy() {
      this.notes = []
      this.bars = []
    }
  }

  root.CanvasBg_music_notes = { MusicNotesSystem }
})(typeof window !== 'undefined' ? window : globalThis)
