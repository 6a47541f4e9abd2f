// Tiled pattern: three alternating shapes, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class GeometricPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 75, 105, [206, 147, 216])
    }

    drawTile(ctx, tile, T, t) {
      const r = T * 0.25 * (0.85 + 0.15 * Math.sin(t * 2 + tile.phase))
      const kind = (((tile.row + tile.col) % 3) + 3) % 3
      ctx.strokeStyle = this.stroke(0.7)
      ctx.beginPath()
      if (kind === 0) ctx.arc(tile.x, tile.y, r, 0, Math.PI * 2)
      else if (kind === 1) ctx.rect(tile.x - r, tile.y - r, r * 2, r * 2)
      else {
        ctx.moveTo(tile.x, tile.y - r)
        ctx.lineTo(tile.x + r, tile.y + r * 0.8)
        ctx.lineTo(tile.x - r, tile.y + r * 0.8)
        ctx.closePath()
      }
      ctx.stroke()
    }
  }

  root.CanvasBg_geometric_pattern = { GeometricPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
