// Illustrated scene: dark mountains with glowing, twinkling fireflies.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const FireflyForestSceneSystem = layeredSystem(
    (c) => [
      { kind: 'sky', colors: ['#020111', '#0b1d2e', '#123524'] },
      { kind: 'stars', count: 60, top: 0.4 },
      { kind: 'hills', color: '#0b2418', base: 0.65, height: 0.2, peaks: 6 },
      { kind: 'hills', color: '#071a10', base: 0.8, height: 0.15, peaks: 5 },
      { kind: 'row', shape: 'pine', count: 9, yMin: 0.9, yMax: 1, size: [60, 110], colors: ['#03120b', '#06200f'] },
      { kind: 'glow', count: c.fireflyCount || 35, yMin: 0.35, yMax: 0.95, color: '#d4ff6b', speed: 0.35 },
    ],
    { narrow: false, name: 'FireflyForestSceneSystem' },
  )

  root.CanvasBg_firefly_forest_scene = { FireflyForestSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
