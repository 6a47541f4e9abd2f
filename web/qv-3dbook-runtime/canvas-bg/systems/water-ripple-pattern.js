// Tiled pattern: three rings and a light band flowing across the window, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern, frac } = root.CanvasBgCore.kit

  class WaterRipplePatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 80, 110, [100, 181, 246])
    }

    render(ctx) {
      super.render(ctx)
      // A broad light band sweeps across the window.
      const x = ((this.time * 0.08) % 1.6) * this.width - 0.3 * this.width
      const g = ctx.createLinearGradient(x - 200, 0, x + 200, 0)
      g.addColorStop(0, this.stroke(0))
      g.addColorStop(0.5, this.stroke(0.12))
      g.addColorStop(1, this.stroke(0))
      ctx.fillStyle = g
      ctx.fillRect(x - 200, 0, 400, this.height)
    }

    drawTile(ctx, tile, T, t) {
      for (let i = 0; i < 3; i += 1) {
        const k = frac(t * 0.35 + i / 3 + tile.phase * 0.1)
        ctx.strokeStyle = this.stroke(0.6 * (1 - k))
        ctx.beginPath()
        ctx.arc(tile.x, tile.y, T * 0.42 * k, 0, Math.PI * 2)
        ctx.stroke()
      }
    }
  }

  root.CanvasBg_water_ripple_pattern = { WaterRipplePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
