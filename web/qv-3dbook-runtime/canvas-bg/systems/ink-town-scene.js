// Illustrated scene: an ink-wash town with buildings, lanterns, chimney smoke, a stone path, sun and morning mist.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const InkTownSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#f7f3e9', '#ebe3d0'] },
      { kind: 'body', x: 0.8, y: 0.2, size: 36, color: '#e57373', glow: false },
      { kind: 'hills', color: 'rgba(60,60,60,0.15)', base: 0.55, height: 0.2, peaks: 5 },
      { kind: 'row', shape: 'house', count: 7, yMin: 0.72, yMax: 0.76, size: [55, 90], colors: ['#fafafa', '#eeeeee'], even: true },
      { kind: 'row', shape: 'lantern', count: 5, yMin: 0.6, yMax: 0.64, size: [7, 10], colors: ['#e53935'] },
      {
        kind: 'drift',
        shape: 'dot',
        count: 20,
        dir: -1,
        yMin: 0.3,
        yMax: 0.65,
        size: [6, 14],
        speed: [0.2, 0.4],
        alpha: 0.15,
        colors: ['#9e9e9e'],
      },
      { kind: 'ground', from: 0.8, colors: ['#d7ccc8', '#a1887f'] },
      { kind: 'mist', count: 4, yMin: 0.6, yMax: 0.85, alpha: 0.55 },
    ],
    { narrow: true, name: 'InkTownSceneSystem' },
  )

  root.CanvasBg_ink_town_scene = { InkTownSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
