// Tiled pattern: four alternating shapes, among them a star and a cross, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class ShapePatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 85, 115, [255, 167, 38])
    }

    drawTile(ctx, tile, T, t) {
      const kind = (((tile.row * 2 + tile.col) % 4) + 4) % 4
      const r = T * 0.2 * (0.85 + 0.15 * Math.sin(t * 2 + tile.phase))
      ctx.strokeStyle = this.stroke(0.7)
      ctx.beginPath()
      if (kind === 0) {
        for (let i = 0; i < 10; i += 1) {
          const rr = i % 2 === 0 ? r : r * 0.45
          const a = (i * Math.PI) / 5 - Math.PI / 2
          ctx.lineTo(tile.x + Math.cos(a) * rr, tile.y + Math.sin(a) * rr)
        }
        ctx.closePath()
      } else if (kind === 1) {
        ctx.moveTo(tile.x - r, tile.y)
        ctx.lineTo(tile.x + r, tile.y)
        ctx.moveTo(tile.x, tile.y - r)
        ctx.lineTo(tile.x, tile.y + r)
      } else if (kind === 2) ctx.arc(tile.x, tile.y, r * 0.8, 0, Math.PI * 2)
      else ctx.rect(tile.x - r * 0.7, tile.y - r * 0.7, r * 1.4, r * 1.4)
      ctx.stroke()
    }
  }

  root.CanvasBg_shape_pattern = { ShapePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
