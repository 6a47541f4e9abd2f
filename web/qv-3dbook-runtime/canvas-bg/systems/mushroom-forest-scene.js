// Illustrated scene: mushrooms and glowing mushrooms, fireflies and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const MushroomForestSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#2b5876', '#4e4376'] },
      { kind: 'clouds', count: 4, yMin: 0.05, yMax: 0.3, speed: 0.1, alpha: 0.35 },
      { kind: 'hills', color: '#2e4a3e', base: 0.75, height: 0.12, peaks: 5 },
      { kind: 'ground', from: 0.8, colors: ['#33691e', '#1b3a0f'] },
      { kind: 'row', shape: 'mushroom', count: 8, yMin: 0.84, yMax: 0.97, size: [30, 70], colors: ['#e53935', '#fb8c00', '#8e24aa'] },
      { kind: 'row', shape: 'glow', count: 5, yMin: 0.82, yMax: 0.95, size: [4, 7], colors: ['#64ffda', '#b388ff'] },
      { kind: 'glow', count: 20, yMin: 0.4, yMax: 0.9, color: '#c6ff00', speed: 0.3 },
    ],
    { narrow: true, name: 'MushroomForestSceneSystem' },
  )

  root.CanvasBg_mushroom_forest_scene = { MushroomForestSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
