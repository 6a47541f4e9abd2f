// Illustrated scene: an ocean with a submarine, fish, bubbles and seaweed.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const SubmarineOceanSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#4fc3f7', '#0288d1', '#01579b', '#002f4b'] },
      { kind: 'rays', count: 5, color: '#e1f5fe', length: 0.7 },
      { kind: 'row', shape: 'seaweed', count: 14, yMin: 1, size: [60, 130], colors: ['#2e7d32', '#558b2f', '#00695c'], turn: 0.002 },
      {
        kind: 'cross',
        shape: 'submarine',
        count: 1,
        yMin: 0.45,
        yMax: 0.5,
        size: [50, 50],
        speed: [0.3, 0.3],
        colors: ['#fbc02d'],
        bob: 6,
      },
      {
        kind: 'cross',
        shape: 'fish',
        count: 12,
        yMin: 0.2,
        yMax: 0.85,
        size: [8, 16],
        speed: [0.4, 1],
        colors: ['#ff7043', '#ffca28', '#ab47bc', '#26c6da'],
        bob: 5,
      },
      { kind: 'drift', shape: 'ring', count: 25, dir: -1, size: [2, 7], speed: [0.5, 1.2], sway: 0.3, spin: 0, colors: ['#e1f5fe'] },
    ],
    { narrow: false, name: 'SubmarineOceanSceneSystem' },
  )

  root.CanvasBg_submarine_ocean_scene = { SubmarineOceanSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
