// Illustrated scene: a blue sky with paper planes and clouds.
;(function (root) {
  'use strict'
  const { layeredSystem } = root.CanvasBgCore.kit

  const PaperPlaneCitySceneSystem = layeredSystem(
    (c) => [
      { kind: 'sky', colors: ['#56ccf2', '#a8e0ff', '#e6f7ff'] },
      { kind: 'clouds', count: 6, yMin: 0.05, yMax: 0.7, speed: 0.12, scale: 1.3 },
      { kind: 'row', shape: 'building', count: 10, yMin: 1, size: [60, 140], colors: ['#90a4ae', '#b0bec5', '#78909c'], even: true },
      {
        kind: 'cross',
        shape: 'plane',
        count: c.planeCount || 10,
        yMin: 0.1,
        yMax: 0.7,
        size: [12, 22],
        speed: [0.6, 1.4],
        colors: ['#ffffff', '#fff9c4', '#ffe0e0'],
        bob: 10,
        flap: 0.002,
      },
    ],
    { narrow: true, name: 'PaperPlaneCitySceneSystem' },
  )

  root.CanvasBg_paper_plane_city_scene = { PaperPlaneCitySceneSystem }
})(typeof window !== 'undefined' ? window : globalThis)
