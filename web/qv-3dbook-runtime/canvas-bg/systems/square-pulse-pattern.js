// Tiled pattern: squares pulsing in size, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class SquarePulsePatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 80, 110, [158, 158, 158])
    }

    drawTile(ctx, tile, T, t) {
      const r = T * 0.3 * (0.55 + 0.45 * (0.5 + 0.5 * Math.sin(t * 2 + tile.phase)))
      ctx.strokeStyle = this.stroke(0.7)
      ctx.strokeRect(tile.x - r, tile.y - r, r * 2, r * 2)
    }
  }

  root.CanvasBg_square_pulse_pattern = { SquarePulsePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
