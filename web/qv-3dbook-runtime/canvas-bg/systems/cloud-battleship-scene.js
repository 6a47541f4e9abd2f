// Illustrated scene: a blue sky with drifting cloud banks.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const CloudBattleshipSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#1e88e5', '#64b5f6', '#e3f2fd'] },
      { kind: 'clouds', count: 5, yMin: 0.05, yMax: 0.3, speed: 0.2, scale: 1.8, alpha: 0.85 },
      { kind: 'clouds', count: 6, yMin: 0.35, yMax: 0.65, speed: 0.35, scale: 2.4, alpha: 0.9 },
      { kind: 'clouds', count: 5, yMin: 0.7, yMax: 0.95, speed: 0.5, scale: 3, alpha: 0.95 },
    ],
    { narrow: false, name: 'CloudBattleshipSceneSystem' },
  )

  root.CanvasBg_cloud_battleship_scene = { CloudBattleshipSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
