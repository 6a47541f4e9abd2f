// Illustrated scene: a beach with palms, waves, an umbrella, seagulls and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const SummerBeachSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#4facfe', '#00f2fe', '#e0f7fa'] },
      { kind: 'body', x: 0.82, y: 0.16, size: 45, color: '#fff176', glowColor: '#ffee58' },
      { kind: 'clouds', count: 4, yMin: 0.05, yMax: 0.3, speed: 0.12 },
      { kind: 'water', from: 0.55, colors: ['#26c6da', '#00838f'], lines: 6 },
      { kind: 'ground', from: 0.78, colors: ['#ffe0a3', '#f5c77e'] },
      { kind: 'row', shape: 'palm', count: 2, yMin: 0.85, yMax: 0.9, size: [100, 140], colors: ['#2e7d32'], turn: 0.002 },
      { kind: 'row', shape: 'umbrella', count: 1, yMin: 0.9, size: [60, 60], colors: ['#e53935'] },
      { kind: 'cross', shape: 'bird', count: 4, yMin: 0.1, yMax: 0.4, size: [8, 12], colors: ['#ffffff'], flap: 0.008 },
    ],
    { narrow: true, name: 'SummerBeachSceneSystem' },
  )

  root.CanvasBg_summer_beach_scene = { SummerBeachSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
