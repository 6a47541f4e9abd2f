// Illustrated scene: deep-sea water with rising bubbles and light rays.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const BubbleOceanSceneSystem = layeredSystem(
    (c) => [
      { kind: 'sky', colors: ['#0277bd', '#01579b', '#002f6c', '#001233'] },
      { kind: 'rays', count: 6, color: '#b3e5fc', length: 0.85 },
      {
        kind: 'drift',
        shape: 'ring',
        count: c.bubbleCount || 40,
        dir: -1,
        size: [3, 12],
        speed: [0.4, 1.2],
        sway: 0.4,
        spin: 0,
        colors: ['#b3e5fc', '#e1f5fe'],
      },
    ],
    { narrow: false, name: 'BubbleOceanSceneSystem' },
  )

  root.CanvasBg_bubble_ocean_scene = { BubbleOceanSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
