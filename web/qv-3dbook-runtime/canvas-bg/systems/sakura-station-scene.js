// Illustrated scene: a small station with a bench, cherry trees, falling petals and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  // A small platform shelter with a roof, a sign and a bench.
  function station(ctx, w, h) {
    const x = w * 0.3
    const y = h * 0.8
    ctx.fillStyle = '#795548'
    ctx.fillRect(x, y - 140, 8, 140)
    ctx.fillRect(x + 232, y - 140, 8, 140)
    ctx.fillStyle = '#5d4037'
    ctx.fillRect(x - 20, y - 160, 280, 24)
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(x + 80, y - 125, 80, 24)
    ctx.fillStyle = '#6d4c41'
    ctx.fillRect(x + 60, y - 40, 120, 10)
    ctx.fillRect(x + 70, y - 30, 6, 30)
    ctx.fillRect(x + 164, y - 30, 6, 30)
  }

  const SakuraStationSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#fbd3e9', '#bbd2ff'] },
      { kind: 'clouds', count: 4, yMin: 0.05, yMax: 0.3, speed: 0.1 },
      { kind: 'ground', from: 0.8, colors: ['#bdbdbd', '#8d8d8d'] },
      { kind: 'paint', draw: station },
      { kind: 'row', shape: 'dot', count: 4, yMin: 0.55, yMax: 0.65, size: [50, 80], colors: ['#f8bbd0', '#f48fb1'] },
      {
        kind: 'drift',
        shape: 'petal',
        count: 45,
        size: [3, 6],
        speed: [0.4, 1],
        sway: 0.8,
        wind: 0.3,
        colors: ['#f8bbd0', '#fce4ec', '#f48fb1'],
      },
    ],
    { narrow: true, name: 'SakuraStationSceneSystem' },
  )

  root.CanvasBg_sakura_station_scene = { SakuraStationSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
