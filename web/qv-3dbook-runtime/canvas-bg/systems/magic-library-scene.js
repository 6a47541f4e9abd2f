// Illustrated scene: bookshelves, floating books, crystal balls, candles, stars and drifting papers.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  // Tall bookshelves on both sides with rows of coloured spines.
  const SPINES = ['#8d6e63', '#c62828', '#1565c0', '#2e7d32', '#6a1b9a', '#ef6c00']
  function shelves(ctx, w, h) {
    const shelfW = Math.min(260, w * 0.22)
    for (const x0 of [0, w - shelfW]) {
      ctx.fillStyle = '#3e2723'
      ctx.fillRect(x0, h * 0.05, shelfW, h * 0.95)
      for (let row = 0; row < 6; row += 1) {
        const y = h * (0.1 + row * 0.14)
        for (let i = 0, x = x0 + 10; x < x0 + shelfW - 14; i += 1) {
          const bw = 8 + ((i * 7 + row * 3) % 9)
          ctx.fillStyle = SPINES[(i + row) % SPINES.length]
          ctx.fillRect(x, y, bw, h * 0.1)
          x += bw + 2
        }
        ctx.fillStyle = '#5d4037'
        ctx.fillRect(x0, y + h * 0.1, shelfW, 6)
      }
    }
  }

  const MagicLibrarySceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#1a0f2e', '#2d1b4e', '#3e2a5c'] },
      { kind: 'paint', draw: shelves },
      { kind: 'stars', count: 60, top: 1, color: '#ffe082' },
      { kind: 'row', shape: 'glow', count: 3, yMin: 0.62, yMax: 0.66, size: [10, 14], colors: ['#80deea', '#ce93d8'] },
      { kind: 'row', shape: 'fire', count: 4, yMin: 0.9, yMax: 0.92, size: [6, 8], colors: ['#ffca28'], turn: 0.004 },
      {
        kind: 'cross',
        shape: 'book',
        count: 6,
        yMin: 0.2,
        yMax: 0.6,
        size: [14, 22],
        speed: [0.15, 0.35],
        colors: ['#8d6e63', '#c62828', '#1565c0', '#2e7d32'],
        bob: 12,
        flap: 0.003,
      },
      { kind: 'drift', shape: 'petal', count: 10, size: [5, 8], speed: [0.2, 0.5], sway: 0.7, colors: ['#fff8e1'] },
    ],
    { narrow: true, name: 'MagicLibrarySceneSystem' },
  )

  root.CanvasBg_magic_library_scene = { MagicLibrarySceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
