// Illustrated scene: an ink-wash water town with buildings, a bridge, boats, willows, rain, ripples, distant mountains and mist.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const InkJiangnanSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#eef0ec', '#dfe3df'] },
      { kind: 'hills', color: 'rgba(70,80,80,0.2)', base: 0.5, height: 0.18, peaks: 6 },
      { kind: 'mist', count: 3, yMin: 0.4, yMax: 0.55, alpha: 0.5 },
      { kind: 'row', shape: 'house', count: 6, yMin: 0.66, yMax: 0.68, size: [50, 80], colors: ['#f5f5f0', '#e8e8e2'], even: true },
      { kind: 'water', from: 0.7, colors: ['#cfd8d6', '#a9b8b5'], line: '#6d7b78', lines: 6 },
      { kind: 'row', shape: 'bridge', count: 1, yMin: 0.74, size: [90, 90], colors: ['#4a4a4a'] },
      { kind: 'row', shape: 'willow', count: 3, yMin: 0.7, yMax: 0.72, size: [90, 130], colors: ['#6b7d5c'], turn: 0.0015 },
      { kind: 'cross', shape: 'boat', count: 2, yMin: 0.8, yMax: 0.9, size: [20, 28], speed: [0.1, 0.25], colors: ['#3e3e3e'], bob: 2 },
      { kind: 'rain', count: 120, speed: 7, length: 12, alpha: 0.25, color: '#7a8a8a' },
    ],
    { narrow: true, name: 'InkJiangnanSceneSystem' },
  )

  root.CanvasBg_ink_jiangnan_scene = { InkJiangnanSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
