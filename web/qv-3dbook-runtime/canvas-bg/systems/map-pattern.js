// Tiled pattern: three alternating map symbols, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class MapPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 100, 140, [79, 195, 247])
    }

    drawTile(ctx, tile, T, t) {
      const kind = (((tile.row + tile.col) % 3) + 3) % 3
      const r = T * 0.18
      const bob = Math.sin(t * 2 + tile.phase) * 3
      ctx.strokeStyle = this.stroke(0.7)
      ctx.beginPath()
      if (kind === 0) {
        // a location pin
        ctx.arc(tile.x, tile.y - r * 0.4 + bob, r * 0.6, Math.PI, 0)
        ctx.lineTo(tile.x, tile.y + r + bob)
        ctx.closePath()
      } else if (kind === 1) {
        // a compass cross
        ctx.moveTo(tile.x - r, tile.y)
        ctx.lineTo(tile.x + r, tile.y)
        ctx.moveTo(tile.x, tile.y - r)
        ctx.lineTo(tile.x, tile.y + r)
        ctx.moveTo(tile.x + r * 0.6, tile.y)
        ctx.arc(tile.x, tile.y, r * 0.6, 0, Math.PI * 2)
      } else {
        // a folded map
        ctx.moveTo(tile.x - r, tile.y - r * 0.7)
        ctx.lineTo(tile.x - r / 3, tile.y - r)
        ctx.lineTo(tile.x + r / 3, tile.y - r * 0.7)
        ctx.lineTo(tile.x + r, tile.y - r)
        ctx.lineTo(tile.x + r, tile.y + r * 0.7)
        ctx.lineTo(tile.x + r / 3, tile.y + r)
        ctx.lineTo(tile.x - r / 3, tile.y + r * 0.7)
        ctx.lineTo(tile.x - r, tile.y + r)
        ctx.closePath()
      }
      ctx.stroke()
    }
  }

  root.CanvasBg_map_pattern = { MapPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
