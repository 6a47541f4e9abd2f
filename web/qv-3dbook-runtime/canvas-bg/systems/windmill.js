// Windmills with turning blades in a `scene`: holland, coastal, sunset,
// alpine or sakura.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const mills = (color) => ({
    kind: 'row',
    shape: 'windmill',
    count: 4,
    yMin: 0.8,
    yMax: 0.86,
    size: [70, 120],
    colors: [color],
    turn: 0.0015,
  })
  const clouds = { kind: 'clouds', count: 5, yMin: 0.05, yMax: 0.35, speed: 0.15 }

  const SCENES = {
    holland: () => [
      { kind: 'sky', colors: ['#87ceeb', '#e0f6ff'] },
      clouds,
      { kind: 'ground', from: 0.82, colors: ['#7cb342', '#558b2f'] },
      mills('#8d6e63'),
      { kind: 'row', shape: 'dot', count: 40, yMin: 0.9, yMax: 1, size: [3, 5], colors: ['#e53935', '#fdd835', '#ec407a', '#ff7043'] },
      { kind: 'drift', shape: 'petal', count: 14, size: [2, 4], speed: [0.3, 0.6], wind: 0.4, colors: ['#f48fb1', '#ffeb3b'] },
    ],
    coastal: () => [
      { kind: 'sky', colors: ['#4fc3f7', '#e1f5fe'] },
      clouds,
      { kind: 'water', from: 0.7, colors: ['#0288d1', '#01579b'] },
      { kind: 'ground', from: 0.84, colors: ['#c5e1a5', '#9ccc65'] },
      mills('#eceff1'),
      { kind: 'cross', shape: 'bird', count: 5, yMin: 0.1, yMax: 0.45, size: [7, 11], colors: ['#ffffff'], flap: 0.008 },
    ],
    sunset: () => [
      { kind: 'sky', colors: ['#ff7e5f', '#feb47b', '#ffd194'] },
      { kind: 'body', x: 0.7, y: 0.62, size: 60, color: '#ffeb3b', glowColor: '#ff9800' },
      { kind: 'ground', from: 0.82, colors: ['#3e2723', '#1b0000'] },
      mills('#3e2723'),
      { kind: 'cross', shape: 'bird', count: 4, yMin: 0.2, yMax: 0.45, size: [6, 10], colors: ['#3e2723'], flap: 0.01 },
    ],
    alpine: () => [
      { kind: 'sky', colors: ['#a1c4fd', '#e0ecff'] },
      { kind: 'hills', color: '#eceff1', base: 0.65, height: 0.3, peaks: 4 },
      { kind: 'ground', from: 0.82, colors: ['#f5f5f5', '#dfe7f3'] },
      mills('#6d4c41'),
      { kind: 'drift', shape: 'dot', count: 70, size: [1, 3], speed: [0.4, 1], colors: ['#ffffff'] },
    ],
    sakura: () => [
      { kind: 'sky', colors: ['#fbd3e9', '#bbd2ff'] },
      clouds,
      { kind: 'ground', from: 0.82, colors: ['#c5e1a5', '#aed581'] },
      mills('#a1887f'),
      { kind: 'drift', shape: 'petal', count: 40, size: [3, 6], speed: [0.4, 1], wind: 0.3, colors: ['#f8bbd0', '#fce4ec'] },
    ],
  }

  const WindmillSystem = layeredSystem((c) => (SCENES[c.scene] || SCENES.holland)(), { narrow: true, name: 'WindmillSystem' })

  root.CanvasBg_windmill = { WindmillSystem }
})(typeof window !== 'undefined' ? window : globalThis)
