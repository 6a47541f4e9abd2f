// Illustrated scene: a pastel sky with falling, turning sweets.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const CandyRainSceneSystem = layeredSystem(
    (c) => [
      { kind: 'sky', colors: ['#ffd1dc', '#e0c3fc', '#c2e9fb'] },
      { kind: 'clouds', count: 4, yMin: 0.05, yMax: 0.35, speed: 0.1 },
      {
        kind: 'drift',
        shape: 'candy',
        count: c.count || 25,
        size: [6, 12],
        speed: [0.6, 1.6],
        sway: 0.6,
        colors: ['#ff6f91', '#ffc75f', '#845ec2', '#00c9a7', '#f9f871'],
      },
    ],
    { narrow: true, name: 'CandyRainSceneSystem' },
  )

  root.CanvasBg_candy_rain_scene = { CandyRainSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
