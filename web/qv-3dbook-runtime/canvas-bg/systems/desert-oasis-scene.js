// Illustrated scene: a desert with palms, camels, cacti, a pool and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  // The oasis pool: a flat ellipse with a glint.
  function pool(ctx, w, h, t) {
    ctx.fillStyle = '#4fc3f7'
    ctx.beginPath()
    ctx.ellipse(w * 0.55, h * 0.87, w * 0.12, h * 0.03, 0, 0, Math.PI * 2)
    ctx.fill()
    ctx.fillStyle = `rgba(255,255,255,${0.3 + 0.2 * Math.sin(t * 2)})`
    ctx.fillRect(w * 0.5, h * 0.865, w * 0.05, 2)
  }

  const DesertOasisSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#f6d365', '#fda085', '#ffe0b2'] },
      { kind: 'body', x: 0.8, y: 0.2, size: 50, color: '#fff3e0', glowColor: '#ffb74d' },
      { kind: 'clouds', count: 3, yMin: 0.08, yMax: 0.3, speed: 0.08, alpha: 0.6 },
      { kind: 'hills', color: ['#e6b980', '#d4a373'], base: 0.72, height: 0.12, peaks: 4 },
      { kind: 'ground', from: 0.78, colors: ['#eacda3', '#d6a76c'] },
      { kind: 'paint', draw: pool },
      { kind: 'row', shape: 'palm', count: 3, yMin: 0.84, yMax: 0.88, size: [70, 100], colors: ['#2e7d32', '#388e3c'] },
      { kind: 'row', shape: 'cactus', count: 4, yMin: 0.9, yMax: 0.95, size: [30, 50], colors: ['#558b2f'] },
      { kind: 'cross', shape: 'camel', count: 3, yMin: 0.8, yMax: 0.82, size: [40, 50], speed: [0.1, 0.2], colors: ['#8d6e63'], bob: 1 },
    ],
    { narrow: false, name: 'DesertOasisSceneSystem' },
  )

  root.CanvasBg_desert_oasis_scene = { DesertOasisSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
