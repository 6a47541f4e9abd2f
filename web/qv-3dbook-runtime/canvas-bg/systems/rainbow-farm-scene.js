// Illustrated scene: a farm with a rainbow, sheep, windmills and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const RainbowFarmSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#74ebd5', '#acb6e5'] },
      { kind: 'rainbow', x: 0.5, y: 0.7, radius: 0.6, alpha: 0.5 },
      { kind: 'clouds', count: 5, yMin: 0.05, yMax: 0.35, speed: 0.15 },
      { kind: 'hills', color: ['#9ccc65', '#689f38'], base: 0.78, height: 0.14, peaks: 5 },
      { kind: 'ground', from: 0.82, colors: ['#8bc34a', '#558b2f'] },
      { kind: 'row', shape: 'windmill', count: 2, yMin: 0.8, yMax: 0.82, size: [80, 110], colors: ['#8d6e63'], turn: 0.002 },
      { kind: 'row', shape: 'sheep', count: 6, yMin: 0.86, yMax: 0.96, size: [25, 35], colors: ['#ffffff', '#f5f5f5'], turn: 0.003 },
    ],
    { narrow: true, name: 'RainbowFarmSceneSystem' },
  )

  root.CanvasBg_rainbow_farm_scene = { RainbowFarmSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
