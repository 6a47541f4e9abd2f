// An underwater world: swaying seaweed, corals, fish, pulsing jellyfish,
// rising bubbles, light rays and particles in the colours of `theme`.
;(function (root) {
  'use strict'
  const { LayerStack, isNarrow } = root.CanvasBgCore.kit

  const THEMES = {
    coral: {
      water: ['#4dd0e1', '#0097a7', '#006064'],
      coral: ['#ff7043', '#ff8a65', '#f06292'],
      fish: ['#ffca28', '#ff7043', '#ffffff'],
      jelly: '#f8bbd0',
    },
    deep: { water: ['#0d47a1', '#002171', '#000a30'], coral: ['#5c6bc0', '#7986cb'], fish: ['#4fc3f7', '#b3e5fc'], jelly: '#80deea' },
    tropical: {
      water: ['#64ffda', '#1de9b6', '#00897b'],
      coral: ['#ffab40', '#ff4081', '#ffd740'],
      fish: ['#ffeb3b', '#ff5722', '#7c4dff'],
      jelly: '#ea80fc',
    },
    arctic: { water: ['#e0f7fa', '#80deea', '#26c6da'], coral: ['#b0bec5', '#cfd8dc'], fish: ['#607d8b', '#90a4ae'], jelly: '#ffffff' },
    night: { water: ['#1a237e', '#0d1442', '#000000'], coral: ['#7c4dff', '#536dfe'], fish: ['#b388ff', '#8c9eff'], jelly: '#69f0ae' },
  }

  function layersFor(c) {
    const t = THEMES[c.theme] || THEMES.coral
    const k = isNarrow() ? 0.6 : 1
    const n = (v, d) => Math.max(1, Math.round((v || d) * k))
    return [
      { kind: 'sky', colors: t.water },
      { kind: 'rays', count: n(c.lightRayCount, 5), color: '#ffffff', length: 0.8 },
      {
        kind: 'row',
        shape: 'seaweed',
        count: n(c.seaweedCount, 15),
        yMin: 1,
        size: [60, 150],
        colors: ['#2e7d32', '#388e3c', '#00695c'],
        turn: 0.002,
      },
      { kind: 'row', shape: 'coral', count: n(c.coralCount, 8), yMin: 0.98, yMax: 1, size: [30, 60], colors: t.coral },
      {
        kind: 'cross',
        shape: 'fish',
        count: Math.max(1, Math.round((c.fishCount || 20) * (isNarrow() ? 0.5 : 1))),
        yMin: 0.15,
        yMax: 0.85,
        size: [7, 15],
        speed: [0.4, 1.1],
        colors: t.fish,
        bob: 5,
      },
      {
        kind: 'cross',
        shape: 'jellyfish',
        count: n(c.jellyfishCount, 3),
        yMin: 0.2,
        yMax: 0.6,
        size: [14, 22],
        speed: [0.05, 0.12],
        colors: [t.jelly],
        bob: 14,
        flap: 0.003,
      },
      { kind: 'drift', shape: 'ring', count: n(c.bubbleCount, 30), dir: -1, size: [2, 6], speed: [0.5, 1.2], spin: 0, colors: ['#e1f5fe'] },
      { kind: 'glow', count: n(c.particleCount, 50), yMin: 0, yMax: 1, color: '#ffffff', speed: 0.15, size: [0.6, 1.2] },
    ]
  }

  class UnderwaterSystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.stack = new LayerStack(layersFor(this.config))
    }
    update(dt) {
      this.stack.update(dt)
    }
    render(ctx) {
      this.stack.render(ctx)
    }
    resize() {
      this.stack = new LayerStack(layersFor(this.config))
    }
    reduceQuality() {
      this.stack.reduceQuality()
    }
    destroy() {
      this.stack.destroy()
    }
  }

  root.CanvasBg_underwater = { UnderwaterSystem }
})(typeof window !== 'undefined' ? window : globalThis)
