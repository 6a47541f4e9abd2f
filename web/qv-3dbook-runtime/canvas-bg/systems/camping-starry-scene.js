// Illustrated scene: a starry night with clouds, a tent and a campfire with sparks.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const CampingStarrySceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#0b1026', '#1b2150', '#2d3561'] },
      { kind: 'stars', count: 120, top: 0.65 },
      { kind: 'body', x: 0.82, y: 0.18, size: 28, color: '#fff8e1', glowColor: '#fff59d' },
      { kind: 'clouds', count: 3, yMin: 0.1, yMax: 0.3, speed: 0.08, color: '#3f4a7a', alpha: 0.5 },
      { kind: 'hills', color: '#14213d', base: 0.78, height: 0.12, peaks: 5 },
      { kind: 'ground', from: 0.82, colors: ['#1b263b', '#0d1321'] },
      { kind: 'row', shape: 'pine', count: 7, yMin: 0.8, yMax: 0.86, size: [40, 80], colors: ['#0b3d2e', '#145a32'] },
      { kind: 'row', shape: 'tent', count: 1, yMin: 0.88, size: [70, 70], colors: ['#ef6c00'] },
      { kind: 'row', shape: 'fire', count: 1, yMin: 0.92, size: [18, 18], colors: ['#ffb300'], turn: 0.004 },
      { kind: 'glow', count: 14, yMin: 0.6, yMax: 0.92, color: '#ffcc80', speed: 0.3, rise: 0.4, size: [1, 2] },
    ],
    { narrow: false, name: 'CampingStarrySceneSystem' },
  )

  root.CanvasBg_camping_starry_scene = { CampingStarrySceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
