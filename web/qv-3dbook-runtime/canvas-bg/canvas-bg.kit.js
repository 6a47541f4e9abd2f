// Shared drawing kit of the effect scripts (`CanvasBgCore.kit`): parameter
// defaults, colours and the honeycomb tile grid of the tiled patterns. The
// small shapes (canvas-bg.shapes.js) and the scene layers (canvas-bg.layers.js)
// join it. A plain page script, loaded after canvas-bg.core.js.
;(function (root) {
  'use strict'

  const TAU = Math.PI * 2
  const rand = (a, b) => a + Math.random() * (b - a)
  const range = (r, min, max) => (r && typeof r === 'object' ? { min: Number(r.min) || 0, max: Number(r.max) || 0 } : { min, max })
  const list = (c, fallback) => (Array.isArray(c) && c.length ? c : c ? [c] : fallback)
  /** The fractional part, also of negative numbers (tile phases can be). */
  const frac = (x) => x - Math.floor(x)
  const pick = (arr) => arr[Math.floor(Math.random() * arr.length)]
  const viewport = () => ({ w: root.innerWidth || 1, h: root.innerHeight || 1 })
  const isNarrow = () => (root.innerWidth || 0) < 768

  function rgb(c) {
    if (c && typeof c === 'object') return { r: c.r | 0, g: c.g | 0, b: c.b | 0 }
    const text = String(c || '').trim()
    let m = /^#?([0-9a-f]{6})$/i.exec(text)
    if (m) return { r: parseInt(m[1].slice(0, 2), 16), g: parseInt(m[1].slice(2, 4), 16), b: parseInt(m[1].slice(4, 6), 16) }
    m = /^#?([0-9a-f]{3})$/i.exec(text)
    if (m) return { r: parseInt(m[1][0] + m[1][0], 16), g: parseInt(m[1][1] + m[1][1], 16), b: parseInt(m[1][2] + m[1][2], 16) }
    m = /^rgba?\(([^)]+)\)$/i.exec(text)
    if (m) {
      const [r, g, b] = m[1].split(',').map((x) => parseFloat(x) || 0)
      return { r, g, b }
    }
    return { r: 255, g: 255, b: 255 }
  }
  const rgba = (c, a) => {
    const { r, g, b } = rgb(c)
    return `rgba(${r | 0}, ${g | 0}, ${b | 0}, ${Math.max(0, Math.min(1, a))})`
  }
  const css = (c) => (c && typeof c === 'object' ? rgba(c, 1) : String(c))

  function verticalGradient(ctx, y0, y1, stops) {
    const g = ctx.createLinearGradient(0, y0, 0, y1)
    const cs = list(stops, ['#000000', '#000000'])
    cs.forEach((c, i) => g.addColorStop(cs.length === 1 ? 0 : i / (cs.length - 1), css(c)))
    return g
  }

  function glowDisc(ctx, x, y, r, color, alpha) {
    const g = ctx.createRadialGradient(x, y, 0, x, y, r)
    g.addColorStop(0, rgba(color, alpha))
    g.addColorStop(1, rgba(color, 0))
    ctx.fillStyle = g
    ctx.beginPath()
    ctx.arc(x, y, r, 0, TAU)
    ctx.fill()
  }

  // ---- tiled patterns ---------------------------------------------------------

  /**
   * One honeycomb grid of tiles of side T: rows 0.866 T apart, every other
   * row shifted by T / 2; each tile draws one shape with the phase
   * 0.5 × (row + column), so the animation travels as a diagonal wave.
   */
  class TiledPattern {
    constructor(engine, config, tile, reducedTile, color) {
      this.engine = engine
      this.config = config || {}
      this.tile = tile
      this.reducedTile = reducedTile
      this.color = color
      this.time = 0
      this.resize()
    }
    update(dt) {
      this.time += dt * 0.001
    }
    resize() {
      const { w, h } = viewport()
      this.width = w
      this.height = h
    }
    /** Last column and row index: indices run from -1 to these, inclusive. */
    gridSize() {
      const T = this.tile
      return { cols: Math.ceil(this.width / T) + 1, rows: Math.ceil(this.height / (0.866 * T)) + 1 }
    }
    stroke(alpha) {
      const [r, g, b] = this.color
      return `rgba(${r}, ${g}, ${b}, ${Math.max(0, Math.min(1, alpha))})`
    }
    render(ctx) {
      const T = this.tile
      const { cols, rows } = this.gridSize()
      // One tile record, reused: the grid is walked every frame.
      const tile = this.cursor || (this.cursor = { x: 0, y: 0, row: 0, col: 0, phase: 0 })
      ctx.lineWidth = 1.5
      for (let row = -1; row <= rows; row += 1) {
        const shift = ((row % 2) + 2) % 2 === 1 ? T / 2 : 0
        for (let col = -1; col <= cols; col += 1) {
          tile.x = col * T + T / 2 + shift
          tile.y = row * 0.866 * T + 0.433 * T
          tile.row = row
          tile.col = col
          tile.phase = 0.5 * (row + col)
          this.drawTile(ctx, tile, T, this.time)
        }
      }
    }
    drawTile() {}
    reduceQuality() {
      this.tile = this.reducedTile
    }
    destroy() {}
  }

  const core = root.CanvasBgCore || {}
  core.kit = {
    rand,
    range,
    list,
    pick,
    frac,
    viewport,
    isNarrow,
    rgb,
    rgba,
    css,
    verticalGradient,
    glowDisc,
    TiledPattern,
  }
  root.CanvasBgCore = core
})(typeof window !== 'undefined' ? window : globalThis)
