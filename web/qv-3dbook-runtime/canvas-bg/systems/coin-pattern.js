// Tiled pattern: coins with a pulsing alpha, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class CoinPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 85, 115, [255, 193, 7])
    }

    drawTile(ctx, tile, T, t) {
      const a = 0.35 + 0.45 * (0.5 + 0.5 * Math.sin(t * 2 + tile.phase))
      const r = T * 0.22
      ctx.strokeStyle = this.stroke(a)
      ctx.beginPath()
      ctx.arc(tile.x, tile.y, r, 0, Math.PI * 2)
      ctx.stroke()
      ctx.beginPath()
      ctx.arc(tile.x, tile.y, r * 0.65, 0, Math.PI * 2)
      ctx.stroke()
      ctx.fillStyle = this.stroke(a * 0.25)
      ctx.fill()
    }
  }

  root.CanvasBg_coin_pattern = { CoinPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
