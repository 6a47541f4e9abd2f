// Tiled pattern: rotating four-petal flowers, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class StarRotatePatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 80, 110, [77, 182, 172])
    }

    drawTile(ctx, tile, T, t) {
      const r = T * 0.22
      ctx.save()
      ctx.translate(tile.x, tile.y)
      ctx.rotate(t * 0.8 + tile.phase)
      ctx.strokeStyle = this.stroke(0.7)
      for (let i = 0; i < 4; i += 1) {
        ctx.rotate(Math.PI / 2)
        ctx.beginPath()
        ctx.ellipse(r * 0.5, 0, r * 0.5, r * 0.22, 0, 0, Math.PI * 2)
        ctx.stroke()
      }
      ctx.restore()
    }
  }

  root.CanvasBg_star_rotate_pattern = { StarRotatePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
