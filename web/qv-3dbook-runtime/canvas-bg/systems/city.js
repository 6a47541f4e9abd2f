// A stylised city; `style` picks the picture: day, night, mountain, water,
// grass, traffic, airport, neon, rain or sunset.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const towers = (colors, yMin = 0.82) => ({
    kind: 'row',
    shape: 'building',
    count: 12,
    yMin,
    yMax: yMin + 0.04,
    size: [60, 140],
    colors,
    even: true,
  })
  // The road with moving car lights used by the night and traffic styles.
  const road = (y) => [
    { kind: 'ground', from: y, colors: ['#37474f', '#263238'] },
    {
      kind: 'cross',
      shape: 'dot',
      count: 6,
      yMin: y + 0.03,
      yMax: y + 0.04,
      size: [3, 4],
      speed: [2, 3],
      colors: ['#ffeb3b', '#fff59d'],
      bob: 0,
    },
    {
      kind: 'cross',
      shape: 'dot',
      count: 6,
      yMin: y + 0.08,
      yMax: y + 0.09,
      size: [3, 4],
      speed: [2, 3],
      dir: -1,
      colors: ['#ff5252'],
      bob: 0,
    },
  ]

  const STYLES = {
    day: () => [
      { kind: 'sky', colors: ['#64b5f6', '#bbdefb', '#e3f2fd'] },
      { kind: 'clouds', count: 5, yMin: 0.05, yMax: 0.35, speed: 0.15 },
      { kind: 'hills', color: '#90a4ae', base: 0.7, height: 0.2 },
      towers(['#78909c', '#90a4ae', '#b0bec5']),
      { kind: 'ground', from: 0.86, colors: ['#8bc34a', '#689f38'] },
      { kind: 'row', shape: 'pine', count: 8, yMin: 0.9, yMax: 0.96, size: [25, 40], colors: ['#2e7d32'] },
    ],
    night: () => [
      { kind: 'sky', colors: ['#0d1b2a', '#1b263b', '#415a77'] },
      { kind: 'stars', count: 90, top: 0.5 },
      { kind: 'body', x: 0.82, y: 0.15, size: 30, color: '#fffde7', crescent: '#0d1b2a' },
      towers(['#1b263b', '#243447', '#2c3e50'], 0.8),
      ...road(0.84),
      { kind: 'row', shape: 'glow', count: 8, yMin: 0.84, size: [3, 3], colors: ['#ffe082'], even: true },
    ],
    mountain: () => [
      { kind: 'sky', colors: ['#8ec5fc', '#e0c3fc'] },
      { kind: 'hills', color: '#7986cb', base: 0.6, height: 0.3 },
      { kind: 'hills', color: '#5c6bc0', base: 0.75, height: 0.2 },
      towers(['#3f51b5', '#5c6bc0'], 0.88),
      { kind: 'clouds', count: 4, yMin: 0.3, yMax: 0.5, speed: 0.1, alpha: 0.5 },
    ],
    water: () => [
      { kind: 'sky', colors: ['#ffecd2', '#fcb69f'] },
      { kind: 'body', x: 0.25, y: 0.3, size: 45, color: '#ff7043', glowColor: '#ffab91' },
      towers(['#6d4c41', '#8d6e63', '#a1887f'], 0.68),
      { kind: 'water', from: 0.7, colors: ['#4fc3f7', '#0277bd'], lines: 6 },
      { kind: 'row', shape: 'bridge', count: 1, yMin: 0.72, size: [160, 160], colors: ['#5d4037'] },
      { kind: 'cross', shape: 'boat', count: 3, yMin: 0.8, yMax: 0.92, size: [16, 24], speed: [0.2, 0.4], colors: ['#8d6e63'], bob: 2 },
    ],
    grass: () => [
      { kind: 'sky', colors: ['#a8edea', '#fed6e3'] },
      towers(['#b0bec5', '#cfd8dc'], 0.66),
      { kind: 'ground', from: 0.68, colors: ['#aed581', '#7cb342'] },
      { kind: 'water', from: 0.8, colors: ['#81d4fa', '#4fc3f7'], lines: 3 },
      { kind: 'cross', shape: 'bird', count: 4, yMin: 0.1, yMax: 0.3, size: [6, 9], colors: ['#455a64'], flap: 0.01 },
    ],
    traffic: () => [
      { kind: 'sky', colors: ['#283e51', '#4b79a1'] },
      towers(['#263238', '#37474f', '#455a64'], 0.7),
      ...road(0.74),
      { kind: 'cross', shape: 'dot', count: 8, yMin: 0.9, yMax: 0.92, size: [3, 4], speed: [2.5, 3.5], colors: ['#fff59d'], bob: 0 },
    ],
    airport: () => [
      { kind: 'sky', colors: ['#89f7fe', '#66a6ff'] },
      { kind: 'clouds', count: 5, yMin: 0.05, yMax: 0.4, speed: 0.15 },
      { kind: 'row', shape: 'building', count: 3, yMin: 0.78, size: [60, 80], colors: ['#cfd8dc'], even: true },
      { kind: 'ground', from: 0.8, colors: ['#9e9e9e', '#616161'] },
      { kind: 'row', shape: 'dot', count: 10, yMin: 0.88, size: [2, 2], colors: ['#ffffff'], even: true },
      { kind: 'cross', shape: 'plane', count: 3, yMin: 0.15, yMax: 0.5, size: [20, 28], speed: [0.8, 1.4], colors: ['#eceff1'], bob: 6 },
    ],
    neon: () => [
      { kind: 'sky', colors: ['#0f0c29', '#302b63', '#24243e'] },
      towers(['#1a1a2e', '#16213e'], 0.82),
      { kind: 'row', shape: 'glow', count: 14, yMin: 0.5, yMax: 0.8, size: [3, 5], colors: ['#ff00e6', '#00f0ff', '#faff00'] },
      { kind: 'ground', from: 0.86, colors: ['#1a1a2e', '#0f0c29'] },
      { kind: 'glow', count: 20, yMin: 0.1, yMax: 0.8, color: '#ff4ecd', speed: 0.2, size: [1, 2] },
    ],
    rain: () => [
      { kind: 'sky', colors: ['#434343', '#2c3e50'] },
      towers(['#37474f', '#455a64'], 0.82),
      { kind: 'ground', from: 0.86, colors: ['#37474f', '#263238'] },
      { kind: 'row', shape: 'ring', count: 6, yMin: 0.9, yMax: 0.97, size: [6, 12], colors: ['#90a4ae'] },
      { kind: 'rain', count: 160, speed: 12, length: 18, alpha: 0.35, slant: 1 },
    ],
    sunset: () => [
      { kind: 'sky', colors: ['#ff512f', '#f09819', '#ffd194'] },
      { kind: 'body', x: 0.5, y: 0.72, size: 80, color: '#ffeb3b', glowColor: '#ff9800' },
      towers(['#4e342e', '#3e2723', '#5d4037'], 0.84),
      { kind: 'ground', from: 0.88, colors: ['#3e2723', '#1b0000'] },
      { kind: 'cross', shape: 'bird', count: 5, yMin: 0.2, yMax: 0.45, size: [6, 10], colors: ['#3e2723'], flap: 0.01 },
    ],
  }

  const CitySystem = layeredSystem((c) => (STYLES[c.style] || STYLES.day)(), { narrow: true, name: 'CitySystem' })

  root.CanvasBg_city = { CitySystem }
})(typeof window !== 'undefined' ? window : globalThis)
