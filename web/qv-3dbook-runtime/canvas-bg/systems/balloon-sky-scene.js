// Illustrated scene: a sunrise sky with rising hot-air balloons, clouds and birds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const BalloonSkySceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#ffb88c', '#ffd6a5', '#fdfcdc', '#a0d8f1'] },
      { kind: 'body', x: 0.2, y: 0.7, size: 70, color: '#ffcc80', glowColor: '#ffab40' },
      { kind: 'clouds', count: 6, yMin: 0.05, yMax: 0.6, speed: 0.15 },
      {
        kind: 'drift',
        shape: 'balloon',
        count: 7,
        dir: -1,
        size: [18, 40],
        speed: [0.2, 0.5],
        sway: 0.3,
        spin: 0,
        colors: ['#e53935', '#fb8c00', '#fdd835', '#43a047', '#1e88e5', '#8e24aa'],
      },
      { kind: 'cross', shape: 'bird', count: 4, yMin: 0.1, yMax: 0.35, size: [6, 10], colors: ['#5d4037'], flap: 0.01 },
    ],
    { narrow: true, name: 'BalloonSkySceneSystem' },
  )

  root.CanvasBg_balloon_sky_scene = { BalloonSkySceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
