import { describe, expect, it } from 'vitest'
import {
  clampZoom,
  describeTransition,
  doubleTapZoom,
  keyAction,
  nextZoomStep,
  swipeStep,
  tapsSwapped,
  toolbarSwapped,
  wheelZoomTarget,
} from './navigation.js'

describe('key map', () => {
  it.each([
    ['ArrowLeft', '', {}, 'backward'],
    ['ArrowUp', '', {}, 'backward'],
    ['PageUp', '', {}, 'backward'],
    ['ArrowRight', '', {}, 'forward'],
    ['ArrowDown', '', {}, 'forward'],
    ['PageDown', '', {}, 'forward'],
    [' ', 'Space', {}, 'forward'],
    ['Home', '', {}, 'first'],
    ['End', '', {}, 'last'],
    ['+', 'Equal', {}, 'zoomIn'],
    ['=', 'Equal', {}, 'zoomIn'],
    ['+', 'NumpadAdd', {}, 'zoomIn'],
    ['-', 'Minus', {}, 'zoomOut'],
    ['_', 'Minus', {}, 'zoomOut'],
    ['-', 'NumpadSubtract', {}, 'zoomOut'],
    ['0', 'Digit0', {}, 'zoomReset'],
    ['0', 'Numpad0', {}, 'zoomReset'],
    ['a', 'KeyA', {}, 'autoplay'],
    ['M', 'KeyM', {}, 'sound'],
    ['f', 'KeyF', {}, 'fullscreen'],
    ['f', 'KeyF', { repeat: true }, null],
    ['F11', 'F11', {}, 'fullscreen'],
    ['F11', 'F11', { repeat: true }, null],
    ['F11', 'F11', { editable: true, dialogOpen: true }, 'fullscreen'],
    ['Escape', 'Escape', { dialogOpen: true }, 'escape'],
    ['ArrowRight', '', { ctrl: true }, null],
    ['ArrowRight', '', { meta: true }, null],
    ['ArrowRight', '', { alt: true }, null],
    ['ArrowRight', '', { editable: true }, null],
    ['ArrowRight', '', { dialogOpen: true }, null],
    ['x', 'KeyX', {}, null],
  ])('%j (%s) %j → %s', (key, code, context, expected) => {
    expect(keyAction(key, code, context)).toBe(expected)
  })
})

describe('zoom steps and limits', () => {
  it.each([
    [1, 'in', 'book', 2],
    [1.96, 'in', 'book', 4], // 2 is not more than 0.05 above
    [2, 'in', 'book', 4],
    [4, 'in', 'book', 4],
    [4, 'out', 'book', 2],
    [2.03, 'out', 'book', 1], // 2 is not more than 0.05 below
    [2, 'out', 'book', 1],
    [1, 'out', 'book', 1],
    [3, 'in', 'slideshow', 4],
    [1, 'in', 'document', 1.18],
    [5.9, 'in', 'document', 6],
    [0.55, 'out', 'document', 0.5],
  ])('from %s zoom %s (%s) → %s', (from, direction, mode, expected) => {
    expect(nextZoomStep(from, direction, mode)).toBeCloseTo(expected, 6)
  })

  it.each([
    [0.2, 'book', 1],
    [9, 'book', 4],
    [0.2, 'document', 0.5],
    [9, 'document', 6],
    ['x', 'book', 1],
  ])('clamp %s in %s → %s', (level, mode, expected) => {
    expect(clampZoom(level, mode)).toBe(expected)
  })

  it.each([
    [1, 2],
    [1.001, 2],
    [1.5, 1],
    [4, 1],
  ])('double tap at %s → %s', (z, expected) => {
    expect(doubleTapZoom(z)).toBe(expected)
  })

  it.each([
    [1, -120, 'book', 1.12],
    [1, 0.5, 'book', null],
    [2, 120, 'book', 2 / 1.12],
    [1.01, 120, 'book', 1], // snapped to the minimum
    [1, -1200, 'book', 1.12 ** 1.5],
    [1, -120, 'document', 1.08],
  ])('wheel at %s with delta %s (%s) → %s', (z, delta, mode, expected) => {
    const out = wheelZoomTarget(z, delta, mode)
    if (expected === null) expect(out).toBeNull()
    else expect(out).toBeCloseTo(expected, 6)
  })
})

describe('turns', () => {
  it.each([
    [{ from: 2, to: 2 }, 'none', 0],
    [{ from: 1, to: 2 }, 'spread-flip', 760],
    [{ from: 1, to: 2, flipSpeed: 3 }, 'spread-flip', 253],
    [{ from: 1, to: 12 }, 'spread-flip', 1480],
    [{ from: 2, to: 3, focusShift: true, flipSpeed: 0.25 }, 'focus-shift', 1280],
    [{ from: 2, to: 3, focusShift: true, flipSpeed: 3 }, 'focus-shift', 107],
    [{ from: 2, to: 1, readingMode: 'slideshow', effect: 'ring-focus-album' }, 'slideshow', 1200],
    [{ from: 1, to: 3, readingMode: 'document' }, 'document-scroll', 850],
  ])('%j', (input, kind, duration) => {
    expect(describeTransition(input)).toMatchObject({ kind, duration })
  })

  it.each([
    [{ rtl: true, pageSpreadMode: 'double', pageFlipAxis: 'horizontal' }, true, true],
    [{ rtl: true, pageSpreadMode: 'double', pageFlipAxis: 'vertical' }, true, false],
    [{ rtl: true, pageSpreadMode: 'single', pageFlipAxis: 'horizontal' }, false, false],
    [{ rtl: false, pageSpreadMode: 'double', pageFlipAxis: 'horizontal' }, false, false],
  ])('direction swaps of %j: toolbar %s, taps %s', (book, toolbar, taps) => {
    expect(toolbarSwapped(book)).toBe(toolbar)
    expect(tapsSwapped(book)).toBe(taps)
  })
})

describe('touch swipe', () => {
  const base = { ms: 300, axisExtent: 1000 }
  it.each([
    [{ dx: -100, dy: 5 }, 'forward'],
    [{ dx: 100, dy: 5 }, 'backward'],
    [{ dx: -100, dy: 5, swapped: true }, 'backward'],
    [{ dx: -60, dy: 0, ms: 400 }, null], // shorter than 8 % of 1000 and slow
    [{ dx: -60, dy: 0, ms: 100 }, 'forward'], // fast enough
    [{ dx: -100, dy: 95 }, null], // does not dominate the other axis
    [{ dx: -100, dy: 0, zoom: 1.5 }, null],
    [{ dx: 0, dy: -120, axis: 'vertical' }, 'forward'],
    [{ dx: -30, dy: 0, axisExtent: 300, ms: 400 }, null], // at least 42 px
  ])('%j → %s', (input, expected) => {
    expect(swipeStep({ ...base, ...input })).toBe(expected)
  })
})
