// Tiled pattern: three halo rings, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class SunHaloPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 80, 110, [255, 152, 0])
    }

    drawTile(ctx, tile, T, t) {
      for (let i = 0; i < 3; i += 1) {
        const k = 0.5 + 0.5 * Math.sin(t * 1.5 + tile.phase + i)
        ctx.strokeStyle = this.stroke(0.25 + 0.45 * k)
        ctx.beginPath()
        ctx.arc(tile.x, tile.y, T * (0.1 + 0.1 * i) * (0.9 + 0.1 * k), 0, Math.PI * 2)
        ctx.stroke()
      }
    }
  }

  root.CanvasBg_sun_halo_pattern = { SunHaloPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
