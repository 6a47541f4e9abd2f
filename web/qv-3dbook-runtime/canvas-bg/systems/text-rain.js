// Falling characters from a character set over a scene: matrix trails and
// scan lines, a cyber hexagon grid, a hacker terminal, data, circuit, ancient.
;(function (root) {
  'use strict'
  const { rand, list, rgba, viewport } = root.CanvasBgCore.kit

  const range = (from, to) => Array.from({ length: to - from + 1 }, (_v, i) => String.fromCharCode(from + i)).join('')
  const CHARSETS = {
    matrix: '0123456789ABCDEF',
    hex: '0123456789ABCDEF',
    letters: range(65, 90),
    mixed: '0123456789' + range(65, 90) + range(97, 122),
    code: '{}[]()<>;:=+-*/&|!?#$%',
    binary: '0123456789',
    japanese: range(0x30a2, 0x30f3),
    glitch: '█▓▒░▌▐▀▄■□',
    chinese: '天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏',
  }
  const SCENE_BG = {
    matrix: '#000800',
    cyber: '#050a1a',
    hacker: '#000000',
    data: '#04121f',
    circuit: '#001a12',
    ancient: '#2b1d0e',
  }

  class TextRainSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.colors = list(c.color, ['#00ff00', '#00cc00', '#009900'])
      this.chars = CHARSETS[c.charType] || CHARSETS.matrix
      this.scene = SCENE_BG[c.scene] ? c.scene : 'matrix'
      this.time = 0
      const { w, h } = viewport()
      this.drops = []
      for (let i = 0; i < (c.count || 50); i += 1) {
        this.drops.push({
          x: Math.random() * w,
          y: Math.random() * h,
          v: rand(1, 3),
          size: rand(12, 20),
          trail: [],
          color: this.colors[i % this.colors.length],
          tick: 0,
        })
      }
    }
    char() {
      return this.chars[Math.floor(Math.random() * this.chars.length)]
    }
    update(dt) {
      const { w, h } = viewport()
      this.time += dt * 0.001
      for (const d of this.drops) {
        d.y += d.v * dt * 0.06
        d.tick += dt
        if (d.tick > 90 || d.trail.length === 0) {
          d.tick = 0
          d.trail.unshift({ y: d.y, ch: this.char() })
          if (d.trail.length > 12) d.trail.length = 12
        }
        if (d.y > h + 200) {
          d.y = -20
          d.x = Math.random() * w
          d.trail = []
        }
      }
    }
    drawScene(ctx, w, h) {
      ctx.fillStyle = SCENE_BG[this.scene]
      ctx.fillRect(0, 0, w, h)
      const accent = this.colors[0]
      ctx.strokeStyle = rgba(accent, 0.08)
      ctx.lineWidth = 1
      if (this.scene === 'matrix' || this.scene === 'hacker') {
        const y = ((this.time * 120) % (h + 40)) - 20
        ctx.fillStyle = rgba(accent, 0.06)
        ctx.fillRect(0, y, w, 3)
        for (let sy = 0; sy < h; sy += 4) ctx.fillRect(0, sy, w, 1)
      } else if (this.scene === 'cyber') {
        const r = 30
        for (let y = 0; y < h + r; y += r * 1.5) {
          for (let x = (y / (r * 1.5)) % 2 ? r * 0.866 : 0; x < w + r; x += r * 1.732) {
            ctx.beginPath()
            for (let i = 0; i < 6; i += 1)
              ctx.lineTo(x + Math.cos((i * Math.PI) / 3 + Math.PI / 6) * r, y + Math.sin((i * Math.PI) / 3 + Math.PI / 6) * r)
            ctx.closePath()
            ctx.stroke()
          }
        }
      } else if (this.scene === 'circuit' || this.scene === 'data') {
        for (let x = 0; x < w; x += 60) {
          ctx.beginPath()
          ctx.moveTo(x, 0)
          ctx.lineTo(x, h)
          ctx.stroke()
        }
        for (let y = 0; y < h; y += 60) {
          ctx.beginPath()
          ctx.moveTo(0, y)
          ctx.lineTo(w, y)
          ctx.stroke()
        }
      } else {
        ctx.strokeStyle = 'rgba(255, 215, 150, 0.08)'
        for (let x = 40; x < w; x += 80) {
          ctx.beginPath()
          ctx.moveTo(x, 0)
          ctx.lineTo(x, h)
          ctx.stroke()
        }
      }
    }
    render(ctx) {
      const { w, h } = viewport()
      this.drawScene(ctx, w, h)
      ctx.textAlign = 'center'
      ctx.textBaseline = 'middle'
      for (const d of this.drops) {
        ctx.font = `${Math.round(d.size)}px monospace`
        d.trail.forEach((t, i) => {
          ctx.fillStyle = i === 0 ? 'rgba(220, 255, 220, 0.95)' : rgba(d.color, 0.85 * (1 - i / d.trail.length))
          ctx.fillText(t.ch, d.x, d.y - i * d.size)
        })
      }
    }
    resize() {}
    reduceQuality() {
      this.drops = this.drops.filter((_d, i) => i % 2 === 0)
    }
    destroy() {
      this.drops = []
    }
  }

  root.CanvasBg_text_rain = { TextRainSystem }
})(typeof window !== 'undefined' ? window : globalThis)
