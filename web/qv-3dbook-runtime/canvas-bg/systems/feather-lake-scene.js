// Illustrated scene: a night sky with a moon and falling, turning feathers.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const FeatherLakeSceneSystem = layeredSystem(
    (c) => [
      { kind: 'sky', colors: ['#141e30', '#243b55'] },
      { kind: 'stars', count: 80, top: 0.5 },
      { kind: 'body', x: 0.7, y: 0.25, size: 40, color: '#fffde7', glowColor: '#e3f2fd' },
      { kind: 'water', from: 0.75, colors: ['#1c2b4a', '#0d1726'], line: '#90caf9', lines: 4 },
      {
        kind: 'drift',
        shape: 'feather',
        count: c.featherCount || 35,
        size: [6, 14],
        speed: [0.3, 0.8],
        sway: 0.8,
        alpha: 0.85,
        colors: ['#ffffff', '#e3f2fd', '#fce4ec'],
      },
    ],
    { narrow: true, name: 'FeatherLakeSceneSystem' },
  )

  root.CanvasBg_feather_lake_scene = { FeatherLakeSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
