// Tiled pattern: interlaced knots, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class KnotPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 60, 120, [244, 67, 54])
    }

    drawTile(ctx, tile, T, t) {
      const r = T * 0.22
      const a = t * 0.8 + tile.phase
      ctx.strokeStyle = this.stroke(0.65)
      for (let i = 0; i < 2; i += 1) {
        ctx.beginPath()
        ctx.ellipse(tile.x, tile.y, r, r * 0.45, a + (i * Math.PI) / 2, 0, Math.PI * 2)
        ctx.stroke()
      }
    }
  }

  root.CanvasBg_knot_pattern = { KnotPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
