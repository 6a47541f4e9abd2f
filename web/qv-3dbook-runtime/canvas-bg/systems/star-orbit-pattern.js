// Tiled pattern: small orbits pulsing in scale, on the shared honeycomb grid.
;(function (root) {
  'use strict'
  const { TiledPattern } = root.CanvasBgCore.kit

  class StarOrbitPatternSystem extends TiledPattern {
    constructor(engine, config) {
      super(engine, config, 70, 100, [120, 144, 156])
    }

    drawTile(ctx, tile, T, t) {
      const k = 0.7 + 0.3 * Math.sin(t * 1.5 + tile.phase)
      const r = T * 0.28 * k
      ctx.strokeStyle = this.stroke(0.55)
      ctx.beginPath()
      ctx.ellipse(tile.x, tile.y, r, r * 0.5, 0.5, 0, Math.PI * 2)
      ctx.stroke()
      const a = t * 2 + tile.phase
      ctx.fillStyle = this.stroke(0.9)
      ctx.beginPath()
      ctx.arc(
        tile.x + Math.cos(a) * r * Math.cos(0.5) - Math.sin(a) * r * 0.5 * Math.sin(0.5),
        tile.y + Math.cos(a) * r * Math.sin(0.5) + Math.sin(a) * r * 0.5 * Math.cos(0.5),
        2.5,
        0,
        Math.PI * 2,
      )
      ctx.fill()
      ctx.beginPath()
      ctx.arc(tile.x, tile.y, 2 * k, 0, Math.PI * 2)
      ctx.fill()
    }
  }

  root.CanvasBg_star_orbit_pattern = { StarOrbitPatternSystem }
})(typeof window !== 'undefined' ? window : globalThis)
