// Illustrated scene: a snowy landscape with snow-covered trees, falling snow and a train.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const SnowTrainSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#667db6', '#a3b8e0', '#e8f0ff'] },
      { kind: 'hills', color: '#eef3fb', base: 0.7, height: 0.2, peaks: 5 },
      { kind: 'row', shape: 'pine', count: 10, yMin: 0.68, yMax: 0.8, size: [40, 80], colors: ['#2e5d4b', '#3d7060'] },
      { kind: 'ground', from: 0.82, colors: ['#ffffff', '#dfe7f3'] },
      { kind: 'cross', shape: 'train', count: 1, yMin: 0.86, size: [40, 40], speed: [1, 1], colors: ['#c62828'], bob: 0.5 },
      { kind: 'drift', shape: 'dot', count: 120, size: [1, 3], speed: [0.4, 1.2], sway: 0.4, colors: ['#ffffff'] },
    ],
    { narrow: false, name: 'SnowTrainSceneSystem' },
  )

  root.CanvasBg_snow_train_scene = { SnowTrainSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
