// Illustrated scene: space with stars, planets, meteors, a rocket and a flying saucer.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const SpaceAdventureSceneSystem = layeredSystem(
    (_c) => [
      { kind: 'sky', colors: ['#000010', '#0b0b2b', '#1a1040'] },
      { kind: 'stars', count: 200, top: 1, twinkle: 2 },
      { kind: 'body', x: 0.2, y: 0.3, size: 50, color: '#ff7043', glowColor: '#ffab91', shape: 'planet' },
      { kind: 'body', x: 0.8, y: 0.7, size: 30, color: '#4fc3f7', glowColor: '#81d4fa', shape: 'planet' },
      { kind: 'drift', shape: 'dot', count: 4, size: [1.5, 2.5], speed: [4, 7], wind: 4, sway: 0, colors: ['#fffde7'] },
      {
        kind: 'cross',
        shape: 'rocket',
        count: 1,
        yMin: 0.5,
        yMax: 0.6,
        size: [22, 22],
        speed: [0.6, 0.6],
        colors: ['#eceff1'],
        bob: 10,
        flap: 0.01,
      },
      {
        kind: 'cross',
        shape: 'ufo',
        count: 1,
        yMin: 0.15,
        yMax: 0.2,
        size: [24, 24],
        speed: [0.4, 0.4],
        dir: -1,
        colors: ['#9575cd'],
        bob: 8,
      },
    ],
    { narrow: false, name: 'SpaceAdventureSceneSystem' },
  )

  root.CanvasBg_space_adventure_scene = { SpaceAdventureSceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
