// Tiled pattern: hexagons breathing in size with a faint fill, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class HexagonBreathPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 60, 110, [255, 152, 0])
    }

    drawTile(ctx, tile, T, t) {
      const k = 0.76 + 0.24 * (0.5 + 0.5 * Math.sin(t * 1.5 + tile.phase))
      const r = T * 0.42 * k
      ctx.beginPath()
      for (let i = 0; i < 6; i += 1) {
        const a = (i * Math.PI) / 3 + Math.PI / 6
        ctx.lineTo(tile.x + Math.cos(a) * r, tile.y + Math.sin(a) * r)
      }
      ctx.closePath()
      ctx.fillStyle = this.stroke(0.08)
      ctx.fill()
      ctx.strokeStyle = this.stroke(0.65)
      ctx.stroke()
    }
  }

  root.CanvasBg_hexagon_breath_pattern = { HexagonBreathPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
