// Tiled pattern: circuit lines to the right neighbour and glowing nodes pulsing in size, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class CircuitPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 75, 105, [0, 255, 255])
    }

    drawTile(ctx, tile, T, t) {
      const pulse = 0.5 + 0.5 * Math.sin(t * 2 + tile.phase)
      ctx.strokeStyle = this.stroke(0.35)
      ctx.beginPath()
      ctx.moveTo(tile.x, tile.y)
      ctx.lineTo(tile.x + T, tile.y)
      ctx.stroke()
      ctx.fillStyle = this.stroke(0.15 * pulse)
      ctx.beginPath()
      ctx.arc(tile.x, tile.y, (3 + 4 * pulse) * 2.2, 0, Math.PI * 2)
      ctx.fill()
      ctx.fillStyle = this.stroke(0.6 + 0.4 * pulse)
      ctx.beginPath()
      ctx.arc(tile.x, tile.y, 3 + 4 * pulse, 0, Math.PI * 2)
      ctx.fill()
    }
  }

  root.CanvasBg_circuit_pattern = { CircuitPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
