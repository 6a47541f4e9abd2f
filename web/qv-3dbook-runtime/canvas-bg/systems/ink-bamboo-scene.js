// Illustrated scene: ink-wash bamboo, stones, drifting leaves and mist.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const InkBambooSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#f4f1ea', '#e9e4d8'] },
      { kind: 'hills', color: 'rgba(60,60,60,0.18)', base: 0.6, height: 0.2, peaks: 5 },
      { kind: 'mist', count: 4, yMin: 0.45, yMax: 0.75, color: '#ffffff', alpha: 0.6 },
      {
        kind: 'row',
        shape: 'bamboo',
        count: 12,
        yMin: 0.95,
        yMax: 1.02,
        size: [120, 220],
        colors: ['#2f3b2f', '#4a5a48', '#1f261f'],
        turn: 0.0012,
      },
      { kind: 'row', shape: 'dot', count: 4, yMin: 0.97, yMax: 1, size: [18, 30], colors: ['#555555', '#3a3a3a'] },
      { kind: 'drift', shape: 'leaf', count: 16, size: [5, 9], speed: [0.3, 0.8], sway: 0.9, wind: 0.2, colors: ['#3b4a3b', '#5d6d5d'] },
    ],
    { narrow: true, name: 'InkBambooSceneSystem' },
  )

  root.CanvasBg_ink_bamboo_scene = { InkBambooSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
