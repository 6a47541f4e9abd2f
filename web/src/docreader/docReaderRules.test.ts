import { describe, expect, it } from 'vitest'
import type { ReadingProgressEntry } from '../shared/readingProgress'
import {
  clampPan,
  fitFactor,
  jumpDirection,
  prefetchNeighbours,
  restoredScrollFraction,
  restoredScrollTop,
  restoredSlide,
  scrollEntry,
  slideKeyAction,
  slideEntry,
  swipeBegins,
  swipeStands,
  swipeTravel,
  wheelAmount,
  wheelTurn,
  wheelZoom,
  wordWidthZoom,
  wrapIndex,
  zoomAroundPoint,
} from './docReaderRules'

const entry = (kind: ReadingProgressEntry['kind'], position: string): ReadingProgressEntry => ({
  kind,
  position,
  fraction: 0,
  label: '',
  updatedAt: 1,
})

describe('slide restore', () => {
  it.each([
    ['stored 12 of 30', entry('document-slide', '11'), 30, 11],
    ['stored 40 of 30 starts at the first', entry('document-slide', '39'), 30, 0],
    ['last slide kept', entry('document-slide', '29'), 30, 29],
    ['negative', entry('document-slide', '-1'), 30, 0],
    ['not a number', entry('document-slide', 'x'), 30, 0],
    ['rounded', entry('document-slide', '4.4'), 30, 4],
    ['another reader kind is ignored', entry('pdf', '11'), 30, 0],
    ['a scroll entry is no slide', entry('document-scroll', '0.5'), 30, 0],
    ['nothing stored', null, 30, 0],
  ])('%s', (_n, stored, count, expected) => {
    expect(restoredSlide(stored, count)).toBe(expected)
  })

  it('stores the index with its page label', () => {
    expect(slideEntry(11, 30)).toEqual({ kind: 'document-slide', position: '11', fraction: 12 / 30, label: '第 12 页 / 共 30 页' })
  })
})

describe('wrap-around and Home/End by the shorter way', () => {
  it.each([
    [29 + 1, 30, 0],
    [0 - 1, 30, 29],
    [30, 30, 0],
    [5, 0, 0],
  ])('next/previous index %i of %i wraps to %i', (index, count, expected) => {
    expect(wrapIndex(index, count)).toBe(expected)
  })

  it.each([
    ['End from the first of 30 goes back', 0, 29, 30, -1],
    ['Home from the last of 30 goes forward', 29, 0, 30, 1],
    ['Home from slide 3 goes back', 2, 0, 30, -1],
    ['End from slide 20 goes forward', 19, 29, 30, 1],
    ['exactly half the show goes forward', 0, 15, 30, 1],
    ['one past half goes back', 0, 16, 30, -1],
    ['same slide does nothing', 7, 7, 30, 0],
    ['two slides: End goes forward', 0, 1, 2, 1],
  ])('%s', (_n, current, target, count, expected) => {
    expect(jumpDirection(current, target, count)).toBe(expected)
  })
})

describe('swipe and flick', () => {
  const travel = swipeTravel(1000)
  it.each([
    ['slow swipe over a quarter snaps back', 250, 0.1, false, false],
    ['slow swipe over 30 % stands', 300, 0.1, false, true],
    ['quick flick of a tenth turns', 100, 0.6, false, true],
    ['quick flick of 5 % is too short', 50, 0.9, false, false],
    ['fast but the wrong way does not turn a short swipe', 100, -0.8, false, false],
    ['flick exactly at the speed threshold', 80, 0.42, false, true],
    ['pointer cancel never stands', 900, 2, true, false],
  ])('%s', (_n, distance, speed, cancelled, expected) => {
    expect(swipeStands(distance / travel, speed, cancelled)).toBe(expected)
  })

  it.each([
    [7, 0, 'wait'],
    [8, 2, 'begin'],
    [-9, 3, 'begin'],
    [8, 8, 'drop'],
    [10, -30, 'drop'],
  ] as const)('move %i,%i → %s', (dx, dy, expected) => {
    expect(swipeBegins(dx, dy)).toBe(expected)
  })

  it('narrow viewports still travel 140 px', () => {
    expect(swipeTravel(90)).toBe(140)
  })
})

describe('wheel', () => {
  it.each([
    ['1.1 zooming out snaps to 1', 1.1, 50, { zoom: 1, snapped: true }],
    ['1.2 zooming out a little stays above 1.12', 1.2, 10, { zoom: 1.2 * Math.exp(-10 * 0.0022), snapped: false }],
    ['2 zooming far out snaps to 1', 2, 1000, { zoom: 1, snapped: true }],
    ['zooming in stops at 3', 2.9, -500, { zoom: 3, snapped: false }],
    ['a tiny change is ignored', 3, -1, null],
  ])('%s', (_n, zoom, amount, expected) => {
    const got = wheelZoom(zoom, amount)
    if (expected === null) expect(got).toBeNull()
    else {
      expect(got?.snapped).toBe(expected.snapped)
      expect(got?.zoom).toBeCloseTo(expected.zoom, 6)
    }
  })

  it.each([
    ['pixels, vertical', 3, 40, 0, 40],
    ['horizontal when larger', -60, 10, 0, -60],
    ['lines', 0, 3, 1, 48],
    ['pages', 0, -1, 2, -100],
  ])('amount: %s', (_n, dx, dy, mode, expected) => {
    expect(wheelAmount(dx, dy, mode)).toBe(expected)
  })

  it.each([
    ['small amounts ignored', 1.5, 1000, 0, 0],
    ['forward', 40, 1000, 0, 1],
    ['backward', -40, 1000, 0, -1],
    ['too soon after the last turn', 40, 1000, 800, 0],
    ['220 ms later', 40, 1020, 800, 1],
  ])('turn: %s', (_n, amount, now, last, expected) => {
    expect(wheelTurn(amount, now, last)).toBe(expected)
  })

  it('double click at 1 zooms to 2 around the pointer', () => {
    expect(zoomAroundPoint(0, 1, 2, 100)).toBe(-100)
    expect(zoomAroundPoint(-100, 2, 1, 0)).toBe(-50)
  })
})

describe('fit and pan', () => {
  it('fits the slide inside the viewport less its margin, never below 0.1', () => {
    expect(fitFactor(992, 1000, 960, 540)).toBe(1)
    expect(fitFactor(10, 10, 960, 540)).toBe(0.1)
  })
  it.each([
    [300, 1920, 960, 300],
    [800, 1920, 960, 480],
    [-800, 1920, 960, -480],
    [50, 800, 960, 0],
  ])('pan %i of a %i px slide in %i px → %i', (offset, scaled, view, expected) => {
    expect(clampPan(offset, scaled, view)).toBe(expected)
  })
})

describe('Word scroll position', () => {
  it.each([
    ['document shorter than the window stores nothing', 0, 500, 800, null],
    ['only 4 px to scroll stores nothing', 4, 804, 800, null],
    ['at the top stores nothing', 0, 3000, 1000, null],
    ['60 %', 1200, 3000, 1000, { position: '0.6000', label: '已读 60%' }],
  ])('%s', (_n, top, height, client, expected) => {
    const got = scrollEntry(top, height, client)
    if (expected === null) expect(got).toBeNull()
    else expect(got).toMatchObject({ kind: 'document-scroll', ...expected })
  })

  it.each([
    ['60 % restores to 60 % of the room', entry('document-scroll', '0.6000'), 3000, 1000, 1200],
    ['a document now shorter than its window stays at the top', entry('document-scroll', '0.6'), 500, 800, 0],
    ['beyond the end is clamped', entry('document-scroll', '1.5'), 3000, 1000, 2000],
    ['nothing stored', null, 3000, 1000, 0],
    ['a slide entry is no scroll position', entry('document-slide', '3'), 3000, 1000, 0],
  ])('%s', (_n, stored, height, client, expected) => {
    expect(restoredScrollTop(restoredScrollFraction(stored), height, client)).toBe(expected)
  })

  it('page width zoom leaves 48 px and stays within 0.3 .. 3', () => {
    expect(wordWidthZoom(1048, 800)).toBe(1.25)
    expect(wordWidthZoom(100, 800)).toBe(0.3)
    expect(wordWidthZoom(9000, 500)).toBe(3)
  })
})

describe('PDF prefetch', () => {
  it.each([
    [0, 1, []],
    [0, 2, [1]],
    [0, 30, [1, 29]],
    [29, 30, [0, 28]],
  ])('slide %i of %i prefetches %j', (index, count, expected) => {
    expect(prefetchNeighbours(index, count)).toEqual(expected)
  })
})

describe('slide keys', () => {
  it.each([
    ['ArrowLeft', false, 'prev'],
    ['PageUp', false, 'prev'],
    ['Backspace', false, 'prev'],
    ['P', false, 'prev'],
    [' ', true, 'prev'],
    [' ', false, 'next'],
    ['n', false, 'next'],
    ['ArrowDown', false, 'next'],
    ['Home', false, 'home'],
    ['End', false, 'end'],
    ['x', false, null],
  ] as const)('%j (shift %s) → %s', (key, shift, expected) => {
    expect(slideKeyAction(key, shift)).toBe(expected)
  })
})
