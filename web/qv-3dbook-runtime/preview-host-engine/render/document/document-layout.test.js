import { describe, expect, test } from 'vitest'
import {
  LOCK_CHECKPOINTS_MS,
  MIN_PAGE_EDGE,
  PAGE_ZOOM_TOGGLE,
  RETAINED_READY_PAGES,
  RETAINED_READY_PAGES_TOUCH,
  computeDocumentLayout,
  clampDocumentZoom,
  clampPageZoom,
  externalWheelScroll,
  inertiaStart,
  inertiaStep,
  keepSet,
  layoutHold,
  lockCheckpoints,
  nearestPage,
  needsRequest,
  normalizeDocumentOptions,
  pageAspectOf,
  pagesWithin,
  payloadsToDrop,
  renderSet,
  scrollTargetOf,
  spreadScrollDuration,
  tapSide,
  wheelPixels,
} from './document-layout.js'

const strip = (n, { aspect = 0.5, axis = 'vertical', gap = 10, zoom = 1, w = 400, h = 600 } = {}) =>
  computeDocumentLayout({
    pages: Array.from({ length: n }, (_, i) => ({ page: i + 1, aspect, pageZoom: 1 })),
    axis,
    gap,
    zoom,
    availableWidth: w,
    availableHeight: h,
  })

describe('options', () => {
  test.each([
    ['defaults', {}, { axis: 'vertical', gap: 18, inertia: true, flipSpeed: 1, pageAspect: 0.707 }],
    [
      'horizontal, gap and speed clamped',
      { documentAxis: 'horizontal', documentPageGap: 200, flipSpeed: 9 },
      { axis: 'horizontal', gap: 96, flipSpeed: 3 },
    ],
    ['unknown axis is vertical, negative gap 0', { documentAxis: 'diagonal', documentPageGap: -5 }, { axis: 'vertical', gap: 0 }],
    ['inertia off, narrow aspect raised to 0.4', { documentInertiaEnabled: false, pageAspect: 0.1 }, { inertia: false, pageAspect: 0.4 }],
    ['non-finite speed is 1', { flipSpeed: 'fast' }, { flipSpeed: 1 }],
  ])('%s', (_, input, expected) => expect(normalizeDocumentOptions(input)).toMatchObject(expected))
})

describe('layout', () => {
  test.each([
    ['vertical strip fills the available width', {}, { width: 400, height: 800 }],
    ['vertical strip at zoom 2', { zoom: 2 }, { width: 800, height: 1600 }],
    ['never narrower than the least page edge', { zoom: 0.5 }, { width: MIN_PAGE_EDGE, height: 2 * MIN_PAGE_EDGE }],
    ['horizontal strip fills the available height', { axis: 'horizontal' }, { width: 300, height: 600 }],
    [
      'horizontal at zoom 0.5 keeps the least page edge',
      { axis: 'horizontal', zoom: 0.5 },
      { width: MIN_PAGE_EDGE, height: 2 * MIN_PAGE_EDGE },
    ],
  ])('%s', (_, opts, size) => {
    const { metrics } = strip(3, opts)
    expect(metrics[0]).toMatchObject(size)
  })

  test('wrappers follow one another with the gap along the axis', () => {
    const { metrics, length } = strip(3)
    expect(metrics.map((m) => [m.start, m.end])).toEqual([
      [0, 800],
      [810, 1610],
      [1620, 2420],
    ])
    expect(length).toBe(2420)
  })

  test('the track spans the widest page; narrower pages are centred', () => {
    const layout = computeDocumentLayout({
      pages: [
        { page: 1, aspect: 0.5, pageZoom: 1 },
        { page: 2, aspect: 0.5, pageZoom: 2.35 },
      ],
      axis: 'vertical',
      gap: 0,
      zoom: 1,
      availableWidth: 400,
      availableHeight: 600,
    })
    expect(layout.trackWidth).toBe(940)
    expect(layout.metrics[0].offsetX).toBe(270)
    expect(layout.metrics[1]).toMatchObject({ width: 940, height: 1880, offsetX: 0 })
  })

  test('a page-zoom hold keeps the neighbours and the track at their sizes while the page returns to 1', () => {
    const zoomedPages = [
      { page: 1, aspect: 0.5, pageZoom: 1 },
      { page: 2, aspect: 0.5, pageZoom: 2.35 },
      { page: 3, aspect: 0.5, pageZoom: 1 },
    ]
    const opts = { axis: 'vertical', gap: 10, zoom: 1, availableWidth: 400, availableHeight: 600 }
    const zoomed = computeDocumentLayout({ pages: zoomedPages, ...opts })
    const back = zoomedPages.map((p) => ({ ...p, pageZoom: 1 }))
    // Returning to 1 holds the zoomed page's wrapper too: nothing below it moves during the animation.
    const held = computeDocumentLayout({ pages: back, ...opts, held: layoutHold(zoomed) })
    expect(held.metrics.map((m) => m.start)).toEqual(zoomed.metrics.map((m) => m.start))
    expect(held.trackWidth).toBe(zoomed.trackWidth)
    expect(held.metrics[1]).toMatchObject({ width: 400, height: 800, along: 1880, offsetY: 810 + 540 })
    // Zooming in holds the others only: the zoomed page grows, its neighbours keep their size.
    const flat = computeDocumentLayout({ pages: back, ...opts })
    const growing = computeDocumentLayout({ pages: zoomedPages, ...opts, held: layoutHold(flat, 2) })
    expect(growing.metrics.map((m) => m.along)).toEqual([800, 1880, 800])
    expect(computeDocumentLayout({ pages: back, ...opts }).metrics[2].start).toBe(1620)
  })

  test.each([
    ['payload viewport', { viewportWidth: 300, viewportHeight: 600 }, 0.5],
    ['image size', { canvas: { width: 200, height: 100 } }, 2],
    ['nothing known: the initial aspect', { status: 'loading' }, 0.707],
  ])('aspect from %s', (_, payload, aspect) => expect(pageAspectOf(payload, 0.707)).toBe(aspect))
})

describe('visibility and the lazy-load window', () => {
  // 100 pages of 800 px with 10 px gaps: page n spans (n-1)*810 .. (n-1)*810+800.
  const { metrics } = strip(100)
  test.each([
    ['top of the strip', 0, [1]],
    ['between pages 2 and 3', 1210, [2, 3]],
    ['last page', 99 * 810, [100]],
  ])('visible at %s', (_, scroll, pages) => expect(pagesWithin(metrics, scroll, 600)).toEqual(pages))

  test.each([
    // 1.15 viewports of 600 = 690 px each side, then two pages more each way.
    ['top', 0, [1, 2, 3, 4]],
    ['page 50', 49 * 810, [47, 48, 49, 50, 51, 52, 53]],
    ['end', 99 * 810, [97, 98, 99, 100]],
  ])('render set at %s', (_, scroll, pages) => expect(renderSet(metrics, scroll, 600)).toEqual(pages))

  test('keep set: 3.2 viewports, the zoomed page and the current page ± 1', () => {
    const kept = keepSet(metrics, 49 * 810, 600, { zoomedPage: 90, currentPage: 10, total: 100 })
    expect([...kept].sort((a, b) => a - b)).toEqual([9, 10, 11, 47, 48, 49, 50, 51, 52, 53, 90])
  })

  test('current page is the wrapper nearest the viewport centre', () => {
    expect(nearestPage(metrics, 0, 600)).toBe(1)
    expect(nearestPage(metrics, 810 * 4 + 500, 600)).toBe(5)
    expect(nearestPage(metrics, 810 * 4 + 600, 600)).toBe(6)
  })

  test('scroll target is the wrapper start, rounded, never negative', () => {
    expect(scrollTargetOf({ start: 810.4 })).toBe(810)
    expect(scrollTargetOf({ start: -3 })).toBe(0)
    expect(scrollTargetOf(undefined)).toBe(0)
  })
})

describe('requests and the cache', () => {
  test.each([
    ['nothing yet', {}, 'base', true],
    ['base shown, detail wanted', { payloadStatus: 'ready', payloadQuality: 'base' }, 'detail', true],
    ['detail shown, base wanted', { payloadStatus: 'ready', payloadQuality: 'detail' }, 'base', false],
    ['detail pending', { pendingQuality: 'detail' }, 'base', false],
    ['base pending, detail wanted', { pendingQuality: 'base' }, 'detail', true],
    ['failed at detail is not asked again', { failedQualities: ['detail'] }, 'detail', false],
    ['failed at base may still try detail', { failedQualities: ['base'] }, 'detail', true],
    ['unknown quality counts as detail', { payloadStatus: 'ready', payloadQuality: 'detail' }, 'sharp', false],
  ])('%s', (_, state, quality, expected) => expect(needsRequest(state, quality)).toBe(expected))

  test('only the retained number of most recently used ready pages outside the keep set stay; loading pages never drop', () => {
    const nodes = Array.from({ length: 60 }, (_, i) => ({ page: i + 1, ready: true, loading: false, access: i + 1 }))
    nodes.push({ page: 61, ready: false, loading: true, access: 0 }, { page: 62, ready: false, loading: false, access: 99 })
    const drop = payloadsToDrop(nodes, new Set([1, 2]), RETAINED_READY_PAGES)
    // 58 ready pages outside {1, 2}: the 48 newest (13..60) stay, 3..12 and the failed 62 go.
    expect(drop).toEqual([3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 62])
    expect(payloadsToDrop(nodes, new Set(), RETAINED_READY_PAGES_TOUCH)).toHaveLength(60 - RETAINED_READY_PAGES_TOUCH + 1)
  })
})

describe('zoom, scroll and wheel rules', () => {
  test.each([
    [0.1, 0.5],
    [1, 1],
    [9, 6],
    ['x', 1],
  ])('global zoom %s → %s', (value, expected) => expect(clampDocumentZoom(value)).toBe(expected))

  test.each([
    [0.5, 1],
    [PAGE_ZOOM_TOGGLE, PAGE_ZOOM_TOGGLE],
    [7, 4],
  ])('page zoom %s → %s', (value, expected) => expect(clampPageZoom(value)).toBe(expected))

  test.each([
    ['given duration', 30, 1, 80],
    ['given duration rounded', 250.4, 1, 250],
    ['from the flip speed', undefined, 1, 760],
    ['fast flip speed', undefined, 3, 253],
    ['very fast stays at 100', undefined, 20, 100],
  ])('scroll to a spread: %s', (_, duration, speed, ms) => expect(spreadScrollDuration(duration, speed)).toBe(ms))

  test.each([
    [1300, LOCK_CHECKPOINTS_MS],
    [300, [0, 32, 120, 280]],
    [5000, LOCK_CHECKPOINTS_MS],
    [0, [0, 32]],
  ])('initial page lock of %s ms jumps at %j', (ms, times) => expect(lockCheckpoints(ms)).toEqual(times))

  test.each([
    ['pixels', { deltaMode: 0, deltaX: 3, deltaY: 5 }, { dx: 3, dy: 5 }],
    ['lines × 40', { deltaMode: 1, deltaX: 0, deltaY: 3 }, { dx: 0, dy: 120 }],
    ['pages × the scroll port', { deltaMode: 2, deltaX: 1, deltaY: 1 }, { dx: 800, dy: 600 }],
  ])('wheel in %s', (_, e, px) => expect(wheelPixels(e, 800, 600)).toEqual(px))

  test.each([
    ['horizontal strip at zoom 1 takes the dominant delta sideways', 'horizontal', 1, { dx: 2, dy: 50 }, { left: 50, top: 0 }],
    ['horizontal strip zoomed scrolls both ways', 'horizontal', 2, { dx: 2, dy: 50 }, { left: 2, top: 50 }],
    ['vertical strip scrolls both ways', 'vertical', 1, { dx: 2, dy: 50 }, { left: 2, top: 50 }],
  ])('%s', (_, axis, zoom, px, out) => expect(externalWheelScroll(px, { axis, zoom })).toEqual(out))

  test.each([
    ['top half of a vertical strip steps back', 'vertical', 300, 100, 'left'],
    ['bottom half steps forward', 'vertical', 10, 500, 'right'],
    ['left half of a horizontal strip steps back', 'horizontal', 100, 500, 'left'],
    ['right half of a horizontal strip steps forward', 'horizontal', 500, 10, 'right'],
  ])('%s', (_, axis, x, y, side) => expect(tapSide({ axis, x, y, width: 800, height: 600 })).toBe(side))

  test('inertia: clamped start, decay by half every 260 ms, stops when slow', () => {
    expect(inertiaStart(5, -5)).toEqual({ vx: 2.8, vy: -2.8 })
    expect(inertiaStart(0.03, 0.03)).toBeNull()
    const step = inertiaStep({ vx: 1, vy: 0 }, 260)
    // elapsed time is clamped to 32 ms
    expect(step.dx).toBe(32)
    expect(step.vx).toBeCloseTo(Math.pow(0.5, 32 / 260))
    expect(inertiaStep({ vx: 0.02, vy: 0 }, 16).done).toBe(true)
  })
})
