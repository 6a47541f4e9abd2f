// Rolling hill layers in the palette of `scene`, with drifting particles:
// dawn-meadow, aurora, autumn-maple, moon-lotus or cloud-sea.
;(function (root) {
  'use strict'
  const { layeredSystem, rgba } = root.CanvasBgCore.kit

  // Aurora curtains: translucent vertical bands whose top edge ripples.
  function aurora(ctx, w, h, t) {
    ctx.globalCompositeOperation = 'lighter'
    for (const [color, offset] of [
      ['#00e676', 0],
      ['#18ffff', 1.7],
      ['#b388ff', 3.1],
    ]) {
      const g = ctx.createLinearGradient(0, h * 0.1, 0, h * 0.55)
      g.addColorStop(0, rgba(color, 0))
      g.addColorStop(0.5, rgba(color, 0.22))
      g.addColorStop(1, rgba(color, 0))
      ctx.fillStyle = g
      ctx.beginPath()
      for (let x = 0; x <= w + 20; x += 20) ctx.lineTo(x, h * 0.15 + Math.sin(x * 0.006 + t * 0.5 + offset) * h * 0.06)
      for (let x = Math.ceil(w / 20) * 20; x >= 0; x -= 20) ctx.lineTo(x, h * 0.5 + Math.sin(x * 0.004 - t * 0.4 + offset) * h * 0.05)
      ctx.fill()
    }
    ctx.globalCompositeOperation = 'source-over'
  }

  const SCENES = {
    'dawn-meadow': () => [
      { kind: 'sky', colors: ['#ffcf9f', '#ffe7c7', '#d7f0ff'] },
      { kind: 'body', x: 0.3, y: 0.45, size: 50, color: '#fff3c4', glowColor: '#ffb74d' },
      { kind: 'hills', color: '#a5d6a7', base: 0.65, height: 0.15 },
      { kind: 'hills', color: '#81c784', base: 0.78, height: 0.12 },
      { kind: 'hills', color: '#66bb6a', base: 0.9, height: 0.1 },
      { kind: 'glow', count: 25, yMin: 0.6, yMax: 0.98, color: '#fff59d', speed: 0.2, size: [1, 2] },
      { kind: 'drift', shape: 'dot', count: 30, dir: -1, yMin: 0.6, size: [1, 2], speed: [0.1, 0.3], colors: ['#e1f5fe'], alpha: 0.7 },
    ],
    aurora: () => [
      { kind: 'sky', colors: ['#020024', '#0a1a3a', '#113355'] },
      { kind: 'stars', count: 140, top: 0.7 },
      { kind: 'paint', draw: aurora },
      { kind: 'hills', color: '#cfd8dc', base: 0.72, height: 0.2 },
      { kind: 'hills', color: '#eceff1', base: 0.86, height: 0.1 },
      { kind: 'drift', shape: 'dot', count: 80, size: [1, 2.5], speed: [0.3, 0.9], colors: ['#ffffff'] },
    ],
    'autumn-maple': () => [
      { kind: 'sky', colors: ['#f7b267', '#f79d65', '#f4845f'] },
      { kind: 'hills', color: '#c1440e', base: 0.65, height: 0.18 },
      { kind: 'hills', color: '#9c2c13', base: 0.8, height: 0.14 },
      { kind: 'hills', color: '#6d1a0c', base: 0.92, height: 0.1 },
      {
        kind: 'drift',
        shape: 'leaf',
        count: 35,
        size: [5, 10],
        speed: [0.4, 1],
        sway: 0.9,
        wind: 0.3,
        colors: ['#e65100', '#c62828', '#ffb300'],
      },
    ],
    'moon-lotus': () => [
      { kind: 'sky', colors: ['#0b132b', '#1c2541', '#3a506b'] },
      { kind: 'body', x: 0.75, y: 0.2, size: 40, color: '#fffde7', glowColor: '#fff9c4' },
      { kind: 'hills', color: '#1c2541', base: 0.6, height: 0.15 },
      { kind: 'water', from: 0.65, colors: ['#1c2541', '#0b132b'], line: '#5bc0be', lines: 4 },
      { kind: 'row', shape: 'lilypad', count: 8, yMin: 0.72, yMax: 0.95, size: [20, 40], colors: ['#2d6a4f', '#40916c'] },
      { kind: 'row', shape: 'lotus', count: 4, yMin: 0.72, yMax: 0.92, size: [14, 22], colors: ['#ffafcc', '#ffc8dd'] },
      { kind: 'glow', count: 18, yMin: 0.4, yMax: 0.8, color: '#fff59d' },
    ],
    'cloud-sea': () => [
      { kind: 'sky', colors: ['#fbc2eb', '#a6c1ee'] },
      { kind: 'hills', color: '#6a7ba2', base: 0.55, height: 0.3, peaks: 4 },
      { kind: 'mist', count: 6, yMin: 0.55, yMax: 0.9, alpha: 0.8, speed: 0.15 },
      { kind: 'clouds', count: 6, yMin: 0.6, yMax: 0.95, speed: 0.2, scale: 2.5, alpha: 0.9 },
      { kind: 'cross', shape: 'bird', count: 5, yMin: 0.15, yMax: 0.4, size: [6, 10], colors: ['#37474f'], flap: 0.01 },
    ],
  }

  const LandscapeSystem = layeredSystem((c) => (SCENES[c.scene] || SCENES['dawn-meadow'])(), { name: 'LandscapeSystem' })

  root.CanvasBg_landscape = { LandscapeSystem }
})(typeof window !== 'undefined' ? window : globalThis)
