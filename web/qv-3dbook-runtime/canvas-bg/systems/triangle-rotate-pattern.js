// Tiled pattern: rotating knots of lines, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class TriangleRotatePatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 45, 100, [198, 40, 40])
    }

    drawTile(ctx, tile, T, t) {
      const r = T * 0.3
      ctx.save()
      ctx.translate(tile.x, tile.y)
      ctx.rotate(t + tile.phase)
      ctx.strokeStyle = this.stroke(0.65)
      ctx.beginPath()
      for (let i = 0; i < 3; i += 1) {
        const a = (i * Math.PI * 2) / 3
        const b = a + (Math.PI * 2) / 3
        ctx.moveTo(Math.cos(a) * r, Math.sin(a) * r)
        ctx.quadraticCurveTo(0, 0, Math.cos(b) * r, Math.sin(b) * r)
      }
      ctx.stroke()
      ctx.restore()
    }
  }

  root.CanvasBg_triangle_rotate_pattern = { TriangleRotatePatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
