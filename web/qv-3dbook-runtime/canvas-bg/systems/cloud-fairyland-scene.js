// Illustrated scene: a night sky with a moon, twinkling stars and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const CloudFairylandSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#0f0c29', '#302b63', '#24243e'] },
      { kind: 'stars', count: 150, top: 0.8, twinkle: 2 },
      { kind: 'body', x: 0.75, y: 0.22, size: 45, color: '#fffde7', glowColor: '#fff9c4' },
      { kind: 'clouds', count: 5, yMin: 0.45, yMax: 0.9, speed: 0.1, scale: 2, color: '#b39ddb', alpha: 0.35 },
    ],
    { narrow: false, name: 'CloudFairylandSceneSystem' },
  )

  root.CanvasBg_cloud_fairyland_scene = { CloudFairylandSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
