// Out-of-focus light discs in four depth layers, with halos, pulsing.
;(function (root) {
  'use strict'
  const { rand, list, rgba, viewport } = root.CanvasBgCore.kit
  const BLUR = [0, 2, 5, 8]
  const SPRITE_RADIUS = 48
  const LAYER_DIVISOR = 3

  class BokehSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.colors = list(this.config.colors, ['#ffffff', '#e3f2fd', '#bbdefb'])
      const { w, h } = viewport()
      this.time = 0
      this.sprites = new Map()
      this.discs = []
      for (let i = 0; i < (this.config.count || 90); i += 1) {
        const layer = i % 4
        this.discs.push({
          x: Math.random() * w,
          y: Math.random() * h,
          r: rand(130, 220),
          layer,
          alpha: rand(0.04, 0.12),
          phase: Math.random() * Math.PI * 2,
          vx: rand(-0.1, 0.1),
          vy: rand(-0.15, -0.03),
          color: this.colors[i % this.colors.length],
        })
      }
      this.discs.sort((a, b) => b.layer - a.layer)
    }
    update(dt) {
      const { w, h } = viewport()
      this.time += dt
      for (const d of this.discs) {
        d.x += d.vx * dt * 0.06
        d.y += d.vy * dt * 0.06
        if (d.y < -d.r) d.y = h + d.r
        if (d.x < -d.r) d.x = w + d.r
        if (d.x > w + d.r) d.x = -d.r
      }
    }
    /**
     * One soft disc per colour and depth layer, drawn once and then scaled:
     * ninety radial gradients of this size per frame are slow to rasterise.
     */
    sprite(color, layer) {
      const key = `${color}|${layer}`
      if (this.sprites.has(key)) return this.sprites.get(key)
      const size = 2 * SPRITE_RADIUS
      const canvas = root.document.createElement('canvas')
      canvas.width = size
      canvas.height = size
      const ctx = canvas.getContext('2d')
      if (ctx) this.paintDisc(ctx, SPRITE_RADIUS, SPRITE_RADIUS, SPRITE_RADIUS, color, layer, 1)
      this.sprites.set(key, ctx ? canvas : null)
      return this.sprites.get(key)
    }
    // Blur is drawn as a wider soft edge rather than a filter, which is slow
    // in software rendering.
    paintDisc(ctx, x, y, r, color, layer, alpha) {
      const edge = 1 - BLUR[layer] / 12
      const g = ctx.createRadialGradient(x, y, 0, x, y, r)
      g.addColorStop(0, rgba(color, alpha))
      g.addColorStop(0.7 * edge, rgba(color, alpha * 0.9))
      g.addColorStop(0.72, rgba(color, alpha * 0.35))
      g.addColorStop(1, rgba(color, 0))
      ctx.fillStyle = g
      ctx.beginPath()
      ctx.arc(x, y, r, 0, Math.PI * 2)
      ctx.fill()
    }
    drawDiscs(ctx, scale) {
      for (const d of this.discs) {
        const alpha = d.alpha * (0.75 + 0.25 * Math.sin(this.time * 0.0012 + d.phase))
        const sprite = this.sprite(d.color, d.layer)
        const r = d.r * scale
        if (sprite) {
          ctx.globalAlpha = alpha
          ctx.drawImage(sprite, d.x * scale - r, d.y * scale - r, r * 2, r * 2)
        } else this.paintDisc(ctx, d.x * scale, d.y * scale, r, d.color, d.layer, alpha)
      }
      ctx.globalAlpha = 1
    }
    /**
     * The discs are out of focus, so they are drawn into a canvas at a third
     * of the window's size and scaled up once: large soft discs are bound by
     * fill rate, and the smaller canvas has a ninth of the pixels.
     */
    layer() {
      const { w, h } = viewport()
      const lw = Math.max(1, Math.ceil(w / LAYER_DIVISOR))
      const lh = Math.max(1, Math.ceil(h / LAYER_DIVISOR))
      if (this.layerCanvas === undefined) {
        const canvas = root.document.createElement('canvas')
        this.layerCanvas = canvas.getContext('2d') ? canvas : null
      }
      const canvas = this.layerCanvas
      if (!canvas) return null
      if (canvas.width !== lw) canvas.width = lw
      if (canvas.height !== lh) canvas.height = lh
      return { canvas, ctx: canvas.getContext('2d'), w, h }
    }
    render(ctx) {
      const layer = this.layer()
      if (!layer) {
        this.drawDiscs(ctx, 1)
        return
      }
      layer.ctx.clearRect(0, 0, layer.canvas.width, layer.canvas.height)
      this.drawDiscs(layer.ctx, 1 / LAYER_DIVISOR)
      ctx.drawImage(layer.canvas, 0, 0, layer.canvas.width * LAYER_DIVISOR, layer.canvas.height * LAYER_DIVISOR)
    }
    resize() {}
    reduceQuality() {
      this.discs.length = Math.min(this.discs.length, 45)
    }
    destroy() {
      this.discs = []
      this.sprites.clear()
      this.layerCanvas = null
    }
  }

  root.CanvasBg_bokeh = { BokehSystem }
})(typeof window !== 'undefined' ? window : globalThis)
