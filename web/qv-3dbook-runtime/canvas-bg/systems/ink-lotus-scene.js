// Illustrated scene: a moonlit pond with lotus leaves and blooming flowers, a frog and fireflies.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const InkLotusSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#1c2331', '#2c3e50', '#34495e'] },
      { kind: 'body', x: 0.78, y: 0.18, size: 38, color: '#fdfbe3', glowColor: '#fff9c4' },
      { kind: 'water', from: 0.55, colors: ['#22313f', '#1a252f'], line: '#95a5a6', lines: 5 },
      { kind: 'row', shape: 'lilypad', count: 9, yMin: 0.65, yMax: 0.95, size: [25, 45], colors: ['#2e5e4e', '#3b7a57'] },
      { kind: 'row', shape: 'lotus', count: 5, yMin: 0.66, yMax: 0.92, size: [16, 26], colors: ['#f8bbd0', '#f48fb1', '#fce4ec'] },
      { kind: 'row', shape: 'dot', count: 1, yMin: 0.8, size: [7, 7], colors: ['#689f38'] },
      { kind: 'glow', count: 18, yMin: 0.35, yMax: 0.75, color: '#fff59d', speed: 0.3 },
    ],
    { narrow: true, name: 'InkLotusSceneSystem' },
  )

  root.CanvasBg_ink_lotus_scene = { InkLotusSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
