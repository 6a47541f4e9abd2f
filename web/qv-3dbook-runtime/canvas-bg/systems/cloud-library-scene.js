// Illustrated scene: a blue sky with sun rays and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const CloudLibrarySceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#4fc3f7', '#b3e5fc', '#ffffff'] },
      { kind: 'body', x: 0.15, y: 0.12, size: 55, color: '#fff59d', glowColor: '#ffee58' },
      { kind: 'rays', count: 7, color: '#fffde7', length: 1 },
      { kind: 'clouds', count: 8, yMin: 0.1, yMax: 0.85, speed: 0.15, scale: 1.6, alpha: 0.85 },
    ],
    { narrow: false, name: 'CloudLibrarySceneSystem' },
  )

  root.CanvasBg_cloud_library_scene = { CloudLibrarySceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
