// Tiled pattern: diamonds with a flickering alpha, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class DiamondFlickerPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 55, 110, [233, 30, 99])
    }

    drawTile(ctx, tile, T, t) {
      const a = 0.2 + 0.7 * Math.abs(Math.sin(t * 3 + tile.phase * 1.7))
      const r = T * 0.3
      ctx.strokeStyle = this.stroke(a)
      ctx.beginPath()
      ctx.moveTo(tile.x, tile.y - r)
      ctx.lineTo(tile.x + r * 0.7, tile.y)
      ctx.lineTo(tile.x, tile.y + r)
      ctx.lineTo(tile.x - r * 0.7, tile.y)
      ctx.closePath()
      ctx.stroke()
    }
  }

  root.CanvasBg_diamond_flicker_pattern = { DiamondFlickerPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
