// Tiled pattern: pulsing squares, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern, frac } = root.CanvasBgCore.kit

  class RadarRipplePatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 80, 110, [76, 175, 80])
    }

    drawTile(ctx, tile, T, t) {
      const k = frac(t * 0.6 + tile.phase * 0.2)
      const r = T * 0.4 * k
      ctx.strokeStyle = this.stroke(0.8 * (1 - k))
      ctx.strokeRect(tile.x - r, tile.y - r, r * 2, r * 2)
      ctx.strokeStyle = this.stroke(0.35)
      ctx.strokeRect(tile.x - 3, tile.y - 3, 6, 6)
    }
  }

  root.CanvasBg_radar_ripple_pattern = { RadarRipplePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
