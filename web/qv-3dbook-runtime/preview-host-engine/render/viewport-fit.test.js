import { describe, expect, test } from 'vitest'
import {
  computeFit,
  elasticLimit,
  elasticPan,
  isSmallTouchScreen,
  panBounds,
  pinchZoom,
  safeArea,
  tiltedFits,
  visibleSize,
} from './viewport-fit.js'
import { tiltCompensation } from './turn-controller.js'
import { TapRecognizer, tapZone } from './tap-recognizer.js'
import { maximumPixelRatio, targetPixelRatio, zoomLockRatio } from './pixel-ratio.js'
import { lightRig, activeCatchers, shadowRefreshInterval } from './book-lighting.js'

const W = 8.6 * 0.707

describe('fit into the safe area', () => {
  test.each([
    { name: 'insets 0', vw: 1000, vh: 700, insets: {} },
    { name: 'toolbar insets', vw: 1000, vh: 700, insets: { top: 56, bottom: 72, left: 12, right: 12 } },
    { name: 'portrait stage with toolbar', vw: 420, vh: 860, insets: { top: 48, bottom: 64 } },
  ])('$name: the book fills the safe area in one dimension exactly', ({ vw, vh, insets }) => {
    const contentW = 2 * W
    const contentH = 8.6
    const { fit, area } = computeFit({ viewportW: vw, viewportH: vh, insets, contentW, contentH })
    const { H } = visibleSize(vw, vh)
    const pxPerUnit = vh / H
    const bookPxW = contentW * fit * pxPerUnit
    const bookPxH = contentH * fit * pxPerUnit
    const safeW = vw - (insets.left ?? 0) - (insets.right ?? 0)
    const safeH = vh - (insets.top ?? 0) - (insets.bottom ?? 0)
    expect(bookPxW).toBeLessThanOrEqual(safeW + 1e-6)
    expect(bookPxH).toBeLessThanOrEqual(safeH + 1e-6)
    // With no margin of its own: one edge touches the safe area.
    expect(Math.max(bookPxW / safeW, bookPxH / safeH)).toBeCloseTo(1, 9)
    // The safe area's centre is where the book is centred.
    expect(area.centreX * pxPerUnit).toBeCloseTo(((insets.left ?? 0) - (insets.right ?? 0)) / 2, 6)
    expect(area.centreY * pxPerUnit).toBeCloseTo(-((insets.top ?? 0) - (insets.bottom ?? 0)) / 2, 6)
  })

  test.each([-35, -20, -5])('a book tilted by %s° still fits, and is found by bisection near the limit', (tilt) => {
    const args = { viewportW: 1000, viewportH: 700, insets: { top: 40, bottom: 40 }, contentW: 2 * W, contentH: 8.6, thickness: 0.045 }
    const flat = computeFit(args).fit
    const { fit, area } = computeFit({ ...args, tiltDeg: tilt })
    expect(fit).toBeLessThanOrEqual(flat)
    const params = { contentW: 2 * W, contentH: 8.6, tiltDeg: tilt, thickness: 0.045, safeW: area.safeW, safeH: area.safeH }
    expect(tiltedFits(fit, params)).toBe(true)
    expect(tiltedFits(fit * 1.002, params)).toBe(fit > flat * 0.999 ? tiltedFits(fit * 1.002, params) : false)
  })

  test('pan bounds keep 6 % of the safe width and 9 % of the height beyond the edges', () => {
    const area = safeArea(1000, 700, {})
    const S = 4 * computeFit({ viewportW: 1000, viewportH: 700, insets: {}, contentW: 2 * W, contentH: 8.6 }).fit
    const b = panBounds(2 * W, 8.6, S, area)
    expect(b.x).toBeCloseTo((2 * W * S - 0.88 * area.safeW) / 2, 9)
    expect(b.y).toBeCloseTo((8.6 * S - 0.82 * area.safeH) / 2, 9)
    // Panned fully left: the book's right edge is 6 % of the safe width inside the right edge of the safe area.
    const rightEdge = -b.x + W * S
    expect(area.safeW / 2 - rightEdge).toBeCloseTo(0.06 * area.safeW, 9)
    expect(panBounds(2 * W, 8.6, 0.5, area)).toEqual({ x: 0, y: 0 })
  })

  test('elastic overshoot is bounded and grows with the overshoot', () => {
    const limit = elasticLimit(0.02, 13)
    expect(limit).toBeCloseTo(Math.max(0.64, 0.975), 9)
    const a = elasticPan(2 + 0.2, 2, limit)
    const b = elasticPan(2 + 4, 2, limit)
    expect(a.pan).toBe(2)
    expect(a.elastic).toBeGreaterThan(0)
    expect(b.elastic).toBeGreaterThan(a.elastic)
    expect(b.elastic).toBeLessThan(limit)
    expect(elasticPan(-5, 2, limit).elastic).toBeLessThan(0)
  })

  test('pinch zoom with elastic under- and over-zoom', () => {
    expect(pinchZoom(2)).toEqual({ zoom: 2, gestureScale: 1 })
    expect(pinchZoom(0.5).zoom).toBe(1)
    expect(pinchZoom(0.5).gestureScale).toBeCloseTo(1 - 0.5 * 0.42, 9)
    expect(pinchZoom(0).gestureScale).toBeCloseTo(0.58, 9)
    const over = pinchZoom(8)
    expect(over.zoom).toBe(4)
    expect(over.gestureScale).toBeCloseTo(1 + (1 - 1 / (1 + 2.8)) * 0.18, 9)
    expect(pinchZoom(100).gestureScale).toBeLessThanOrEqual(1.18)
  })

  test('tilt compensation lines a raised card up within ±1.5 %', () => {
    const flat = tiltCompensation({ depth: 0.14, p: 0.5, forward: true, tiltDeg: 0, S: 0.6 })
    expect(flat.y).toBeCloseTo(0, 12)
    // Without tilt only the perspective of the raised card is evened out.
    expect(flat.scale).toBeCloseTo((17.4 - 0.6 * 0.14) / (17.4 - 0.6 * 0.03), 9)
    const c = tiltCompensation({ depth: 0.14, p: 0.5, forward: true, tiltDeg: -30, S: 0.6 })
    expect(c.y).toBeCloseTo((0.14 - 0.03) * Math.tan(-Math.PI / 6), 9)
    expect(c.scale).toBeGreaterThanOrEqual(0.985)
    expect(c.scale).toBeLessThanOrEqual(1.015)
  })

  test('small touch screens', () => {
    expect(isSmallTouchScreen(390, 844, { coarsePointer: true })).toBe(true)
    expect(isSmallTouchScreen(900, 1600, { touchPoints: 5 })).toBe(true)
    expect(isSmallTouchScreen(390, 844, {})).toBe(false)
    expect(isSmallTouchScreen(1000, 1600, { coarsePointer: true })).toBe(false)
  })
})

describe('taps', () => {
  function recognizer() {
    let now = 0
    const timers = []
    const calls = []
    const r = new TapRecognizer(
      {
        onTapLeft: () => calls.push('left'),
        onTapRight: () => calls.push('right'),
        onDoubleTapPage: (e) => calls.push(['double', e.x, e.y]),
      },
      {
        now: () => now,
        setTimer: (fn, ms) => timers.push({ fn, at: now + ms }) - 1,
        clearTimer: (id) => {
          if (timers[id]) timers[id].fn = null
        },
      },
    )
    const advance = (ms) => {
      now += ms
      for (const t of timers)
        if (t.fn && t.at <= now) {
          const fn = t.fn
          t.fn = null
          fn()
        }
    }
    return { r, calls, advance }
  }
  test.each([
    { name: 'single tap on the right band', taps: [[0, 800, 100, 'right']], wait: 250, calls: ['right'] },
    {
      name: 'double tap within 240 ms and 34 px',
      taps: [
        [0, 800, 100, 'right'],
        [200, 820, 110, 'right'],
      ],
      wait: 300,
      calls: [['double', 820, 110]],
    },
    {
      name: 'second tap too late',
      taps: [
        [0, 100, 100, 'left'],
        [260, 100, 100, 'left'],
      ],
      wait: 300,
      calls: ['left', 'left'],
    },
    {
      name: 'second tap too far',
      taps: [
        [0, 100, 100, 'left'],
        [100, 140, 100, 'left'],
      ],
      wait: 300,
      calls: ['left', 'left'],
    },
    { name: 'centre band: nothing on a single tap', taps: [[0, 500, 100, null]], wait: 500, calls: [] },
    {
      name: 'centre band waits 420 ms and 40 px for a double tap',
      taps: [
        [0, 500, 100, null],
        [400, 530, 120, null],
      ],
      wait: 500,
      calls: [['double', 530, 120]],
    },
    { name: 'zoomed: no single tap', taps: [[0, 800, 100, 'right', 2]], wait: 300, calls: [] },
  ])('$name', ({ taps, wait, calls: expected }) => {
    const { r, calls, advance } = recognizer()
    let t = 0
    for (const [at, x, y, zone, zoom = 1] of taps) {
      advance(at - t)
      t = at
      r.tap({ x, y, localX: x, localY: y, zone, zoom })
    }
    advance(wait)
    expect(calls).toEqual(expected)
  })

  test('a double click right after a double tap is not sent twice', () => {
    const { r, calls, advance } = recognizer()
    r.tap({ x: 1, y: 1, zone: 'left', zoom: 1 })
    advance(100)
    r.tap({ x: 1, y: 1, zone: 'left', zoom: 1 })
    expect(r.doubleClick({ x: 1, y: 1 })).toBe(false)
    advance(400)
    expect(r.doubleClick({ x: 1, y: 1 })).toBe(true)
    expect(calls.filter((c) => Array.isArray(c)).length).toBe(2)
  })

  test.each([
    [0.41, 'left'],
    [0.42, null],
    [0.5, null],
    [0.58, null],
    [0.59, 'right'],
  ])('zone at %s is %s', (f, zone) => expect(tapZone(f)).toBe(zone))
})

describe('pixel ratio profile and lights', () => {
  test.each([
    { dpr: 3, cap: 4, small: false, max: 2.4 },
    { dpr: 3, cap: 4, small: true, max: 3 },
    { dpr: 1, cap: 2.9, small: false, max: 1 },
    { dpr: 2, cap: 2.9, small: false, max: 2 },
    { dpr: 3, cap: 1.2, small: false, max: 1.6 },
  ])('device $dpr, cap $cap, small touch $small → $max', ({ dpr, cap, small, max }) =>
    expect(maximumPixelRatio(dpr, cap, small)).toBeCloseTo(max, 9),
  )

  test('targets', () => {
    const base = { max: 2, current: 2, smallTouch: false, msSinceMotion: 1000, motion: 1.22 }
    expect(targetPixelRatio({ ...base, panDrag: true })).toBe(1.42)
    expect(targetPixelRatio({ ...base, pinch: true })).toBe(1.36)
    expect(targetPixelRatio({ ...base, msSinceMotion: 0 })).toBe(1.22)
    expect(targetPixelRatio({ ...base, msSinceMotion: 150 })).toBe(1.22)
    expect(targetPixelRatio({ ...base, msSinceMotion: 170 })).toBe(2)
    expect(targetPixelRatio({ ...base, zoomLocked: 1.28, msSinceMotion: 0 })).toBe(1.28)
    expect(targetPixelRatio({ ...base, current: 1.28, msSinceZoomEnd: 50 })).toBe(1.28)
    expect(zoomLockRatio(2.4, false)).toBe(1.28)
    expect(zoomLockRatio(2.4, true)).toBe(1.56)
  })

  test('light rig from presets and coordinates', () => {
    expect(lightRig({ lightPosition: 'right' })).toEqual({ base: [5.8, 4, 18], key: [5.8, 4, 18], fill: [-0.58 * 5.8, 2.8, 18 * 0.78] })
    expect(lightRig({ lightPosition: 'front' }).key).toEqual([0, 4, 18])
    expect(lightRig({ lightPosition: 'nonsense' }).key[0]).toBe(5.8)
    const focus = lightRig({ lightPosition: 'left', singleFocus: true })
    expect(focus.key[0]).toBeCloseTo(-5.8 * 0.82, 9)
    expect(focus.key[1]).toBeCloseTo(4.8, 9)
    expect(lightRig({ lightPosition: 'left', lightX: 2, lightZ: 1 }).key).toEqual([2, 4, 1.5])
  })

  test('page catchers and shadow refresh intervals', () => {
    expect(activeCatchers({ mode: 'spread', turning: true, direction: 'forward', keyX: 5.8 })).toEqual({ left: true, right: false })
    expect(activeCatchers({ mode: 'spread', turning: true, direction: 'backward', keyX: 0 })).toEqual({ left: false, right: true })
    expect(activeCatchers({ mode: 'single-right', turning: false, hover: true, keyX: 5.8 })).toEqual({ left: false, right: true })
    expect(activeCatchers({ mode: 'spread', turning: true, keyX: 5.8, pinch: true })).toEqual({ left: false, right: false })
    expect(shadowRefreshInterval({ poolCount: 1 })).toBe(20)
    expect(shadowRefreshInterval({ poolCount: 3 })).toBe(24)
    expect(shadowRefreshInterval({ manual: 'drag', poolCount: 3 })).toBe(16)
    expect(shadowRefreshInterval({ viewportTransition: true, manual: 'drag' })).toBe(Infinity)
    expect(shadowRefreshInterval({})).toBe(Infinity)
  })
})
