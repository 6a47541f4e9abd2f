// Tiled pattern: four expanding rings, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern, frac } = root.CanvasBgCore.kit

  class RippleExpandPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 80, 110, [0, 188, 212])
    }

    drawTile(ctx, tile, T, t) {
      for (let i = 0; i < 4; i += 1) {
        const k = frac(t * 0.4 + i / 4 + tile.phase * 0.1)
        ctx.strokeStyle = this.stroke(0.7 * (1 - k))
        ctx.beginPath()
        ctx.arc(tile.x, tile.y, T * 0.45 * k, 0, Math.PI * 2)
        ctx.stroke()
      }
    }
  }

  root.CanvasBg_ripple_expand_pattern = { RippleExpandPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
