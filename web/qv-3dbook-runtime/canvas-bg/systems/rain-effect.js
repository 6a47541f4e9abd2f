// Falling rain with splashes over a scene; `style` sets drop length, speed,
// width and opacity (normal, heavy, drizzle, storm, sakura).
;(function (root) {
  'use strict'
  const { rand, list, rgba, viewport, LayerStack } = root.CanvasBgCore.kit

  const STYLES = {
    normal: { length: 15, speed: 8, width: 1, opacity: 0.4 },
    heavy: { length: 25, speed: 15, width: 2, opacity: 0.6 },
    drizzle: { length: 12, speed: 3, width: 1, opacity: 0.5 },
    storm: { length: 30, speed: 20, width: 2.5, opacity: 0.7, slant: 4 },
    sakura: { length: 15, speed: 5, width: 2, opacity: 0.5, coloured: true },
  }

  function lightning(ctx, w, h, t) {
    const flash = Math.max(0, Math.sin(t * 0.9) - 0.97) * 30
    if (flash <= 0) return
    ctx.fillStyle = `rgba(255, 255, 255, ${flash * 0.5})`
    ctx.fillRect(0, 0, w, h)
  }

  const SCENES = {
    normal: () => [
      { kind: 'sky', colors: ['#4b6cb7', '#8e9eab'] },
      { kind: 'clouds', count: 5, yMin: 0, yMax: 0.2, color: '#cfd8dc', scale: 2, alpha: 0.6 },
      { kind: 'hills', color: '#546e7a', base: 0.8, height: 0.15 },
    ],
    drizzle: () => [
      { kind: 'sky', colors: ['#bdc3c7', '#95a5a6'] },
      { kind: 'water', from: 0.7, colors: ['#7f8c8d', '#5d6d7e'], lines: 5 },
      { kind: 'cross', shape: 'boat', count: 1, yMin: 0.78, size: [26, 26], speed: [0.15, 0.15], colors: ['#4e342e'], bob: 2 },
    ],
    storm: () => [
      { kind: 'sky', colors: ['#141e30', '#243b55'] },
      { kind: 'paint', draw: lightning },
      { kind: 'row', shape: 'building', count: 10, yMin: 1, size: [60, 140], colors: ['#1c2833', '#212f3d'], even: true },
    ],
    night: () => [
      { kind: 'sky', colors: ['#0f2027', '#203a43'] },
      { kind: 'row', shape: 'glow', count: 6, yMin: 0.8, yMax: 0.9, size: [3, 5], colors: ['#ffe082'] },
    ],
    sakura: () => [
      { kind: 'sky', colors: ['#fbd3e9', '#bbd2ff'] },
      { kind: 'drift', shape: 'petal', count: 25, size: [3, 6], speed: [0.4, 0.9], wind: 0.3, colors: ['#f8bbd0', '#fce4ec'] },
    ],
  }

  class RainEffectSystem {
    constructor(engine, config) {
      this.engine = engine
      const c = config || {}
      this.style = STYLES[c.style] || STYLES.normal
      this.colors = list(c.color, ['#a8d8ea', '#aa96da', '#fcbad3'])
      this.stack = new LayerStack((SCENES[c.scene] || SCENES.normal)())
      const { w, h } = viewport()
      this.drops = []
      for (let i = 0; i < (c.count || 100); i += 1) {
        this.drops.push({
          x: Math.random() * w,
          y: Math.random() * h,
          v: rand(0.8, 1.2),
          color: this.style.coloured ? this.colors[i % this.colors.length] : '#aecbe6',
        })
      }
      this.splashes = []
    }
    update(dt) {
      const { w, h } = viewport()
      this.stack.update(dt)
      const k = dt * 0.06
      for (const d of this.drops) {
        d.y += this.style.speed * d.v * k
        d.x += (this.style.slant || 0) * k
        if (d.y > h) {
          if (this.splashes.length < 60) this.splashes.push({ x: d.x, y: h - rand(0, 20), r: 1, life: 1 })
          d.y = -this.style.length
          d.x = Math.random() * (w + 100) - 50
        }
      }
      for (const s of this.splashes) {
        s.r += 0.6 * k
        s.life -= 0.06 * k
      }
      this.splashes = this.splashes.filter((s) => s.life > 0)
    }
    render(ctx) {
      this.stack.render(ctx)
      const st = this.style
      ctx.lineWidth = st.width
      ctx.lineCap = 'round'
      for (const d of this.drops) {
        ctx.strokeStyle = rgba(d.color, st.opacity)
        ctx.beginPath()
        ctx.moveTo(d.x, d.y)
        ctx.lineTo(d.x + (st.slant || 0), d.y + st.length)
        ctx.stroke()
      }
      ctx.lineWidth = 1
      for (const s of this.splashes) {
        ctx.strokeStyle = `rgba(200, 220, 255, ${s.life * 0.5})`
        ctx.beginPath()
        ctx.ellipse(s.x, s.y, s.r * 2, s.r * 0.6, 0, 0, Math.PI * 2)
        ctx.stroke()
      }
    }
    resize() {
      this.stack.resize()
    }
    reduceQuality() {
      this.drops = this.drops.filter((_d, i) => i % 2 === 0)
    }
    destroy() {
      this.drops = []
      this.splashes = []
    }
  }

  root.CanvasBg_rain_effect = { RainEffectSystem }
})(typeof window !== 'undefined' ? window : globalThis)
