// Illustrated scene: candy houses, lollipop trees, a chocolate river, a rainbow, clouds and sweets.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const CandyTownSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#a1c4fd', '#fbc2eb'] },
      { kind: 'rainbow', x: 0.5, y: 0.72, radius: 0.55, alpha: 0.4 },
      { kind: 'clouds', count: 5, yMin: 0.05, yMax: 0.35, speed: 0.12 },
      { kind: 'ground', from: 0.72, colors: ['#b9fbc0', '#98f5e1'] },
      { kind: 'water', from: 0.86, colors: ['#8d5524', '#5d3a1a'], line: '#c68642', lines: 3 },
      {
        kind: 'row',
        shape: 'house',
        count: 5,
        yMin: 0.8,
        yMax: 0.84,
        size: [50, 80],
        colors: ['#ffadad', '#ffd6a5', '#fdffb6', '#caffbf', '#bdb2ff'],
      },
      { kind: 'row', shape: 'lollipop', count: 6, yMin: 0.78, yMax: 0.86, size: [30, 50], colors: ['#ff6f91', '#ffc75f', '#00c9a7'] },
      { kind: 'drift', shape: 'candy', count: 10, size: [5, 9], speed: [0.4, 1], colors: ['#ff6f91', '#845ec2', '#ffc75f'] },
    ],
    { narrow: true, name: 'CandyTownSceneSystem' },
  )

  root.CanvasBg_candy_town_scene = { CandyTownSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
