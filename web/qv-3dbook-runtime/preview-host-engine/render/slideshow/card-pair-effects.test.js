import { describe, expect, test } from 'vitest'
import {
  READING_STATE,
  cardFit,
  cardPairDuration,
  cornerMaskPlan,
  cardPairStates,
  stagePixelRatio,
  webglSwipeThreshold,
} from './card-pair-effects.js'

const KEYS = Object.keys(READING_STATE)
const cases = [
  ['star-gate', 1, 'horizontal'],
  ['star-gate', -1, 'horizontal'],
  ['cinema-reel-3d', 1, 'horizontal'],
  ['cinema-reel-3d', -1, 'horizontal'],
  ['cinema-reel-3d', 1, 'vertical'],
  ['cinema-reel-3d', -1, 'vertical'],
]

describe('two-card steps', () => {
  test.each(cases)('%s (d = %s, %s) starts with the shown card at rest and ends with the new one at rest', (effect, d, axis) => {
    expect(cardPairStates(effect, d, 0, axis).outgoing).toEqual(READING_STATE)
    const end = cardPairStates(effect, d, 1, axis).incoming
    for (const k of KEYS) expect(end[k]).toBeCloseTo(READING_STATE[k], 9)
  })

  test.each(cases)('%s (d = %s, %s) moves without jumps', (effect, d, axis) => {
    // 600 samples of a step: no value may change by more than a small share of its whole travel between two samples.
    let prev = cardPairStates(effect, d, 0, axis)
    for (let i = 1; i <= 600; i += 1) {
      const next = cardPairStates(effect, d, i / 600, axis)
      for (const card of ['outgoing', 'incoming'])
        for (const k of KEYS) expect(Math.abs(next[card][k] - prev[card][k])).toBeLessThan(k.startsWith('r') ? 1.5 : 0.05)
      prev = next
    }
  })

  test('a star-gate step backward is the forward step run back in time with the roles exchanged', () => {
    for (const t of [0.1, 0.4, 0.75]) {
      const back = cardPairStates('star-gate', -1, t)
      const fwdMirror = cardPairStates('star-gate', 1, 1 - t)
      expect(back.outgoing.z).toBeCloseTo(fwdMirror.incoming.z, 9)
      expect(back.incoming.z).toBeCloseTo(fwdMirror.outgoing.z, 9)
      expect(back.incoming.ry).toBeCloseTo(-fwdMirror.outgoing.ry, 9)
    }
    const mid = cardPairStates('star-gate', -1, 0.5)
    expect(mid.outgoing.z).toBeLessThan(0)
    expect(mid.incoming.z).toBeGreaterThan(0)
  })

  test.each([
    [
      'star-gate forward at the middle',
      'star-gate',
      1,
      0.5,
      { z: 1.6, scaleX: 1 + 0.88 * 0.875, opacity: 0.5, ry: 9 },
      { z: -8.2 * 0.125, scaleX: 0.3 + 0.7 * 0.875, ry: -21 },
    ],
    ['reel forward at the middle', 'cinema-reel-3d', 1, 0.5, { x: -0.66, ry: 56, scaleY: 0.86 }, { x: 0.66, ry: -74, opacity: 0.58 }],
  ])('%s', (_, effect, d, t, outgoing, incoming) => {
    const s = cardPairStates(effect, d, t)
    for (const [k, v] of Object.entries(outgoing)) expect(s.outgoing[k]).toBeCloseTo(v, 6)
    for (const [k, v] of Object.entries(incoming)) expect(s.incoming[k]).toBeCloseTo(v, 6)
  })
})

describe('stage rules', () => {
  test.each([
    [undefined, 1, 860],
    [undefined, 2, 430],
    [undefined, 0.25, 3440],
    [760, 3, 760],
    [40, 1, 80],
  ])('step length given %s at speed %s is %s ms', (given, speed, ms) => {
    expect(cardPairDuration(given, speed)).toBe(ms)
  })

  test.each([
    [1, false, 1],
    [3, false, 2],
    [3, true, 1.25],
    [1.1, true, 1.1],
    [0.75, true, 1],
  ])('device ratio %s, lowered %s → %s', (device, lowered, ratio) => {
    expect(stagePixelRatio(device, lowered)).toBe(ratio)
  })

  test.each([
    [320, 110],
    [1280, 192],
  ])('swipe threshold on a %s px root is %s px', (size, px) => {
    expect(webglSwipeThreshold(size)).toBe(px)
  })

  test('a card fills the safe height or width of the view, centred in the safe area', () => {
    const viewH = 2 * Math.tan((17 * Math.PI) / 180) * 8.2
    const tall = cardFit({ width: 1600, height: 800, aspect: 0.7 })
    expect(tall.scale * 4.1).toBeCloseTo(viewH, 6)
    const wide = cardFit({ width: 400, height: 800, aspect: 2 })
    expect(wide.scale * 4.1 * 2).toBeCloseTo(viewH / 2, 6)
    const inset = cardFit({ width: 1600, height: 800, aspect: 0.7, insets: { top: 80, bottom: 0 } })
    expect(inset.scale * 4.1).toBeCloseTo(viewH * 0.9, 6)
    expect(inset.offsetY).toBeCloseTo(-viewH * 0.05, 6)
  })
})

describe('corner masks', () => {
  test.each([
    ['portrait page', 0.707, 24, { width: 724, height: 1024, radius: (24 * 720) / 900 }],
    ['landscape page', 1.6, 24, { width: 1024, height: 640, radius: (24 * 636) / 900 }],
    ['very wide page keeps 256 pixels', 6, 24, { width: 1024, height: 256, radius: (24 * 252) / 900 }],
    ['radius capped at half the shorter side', 1, 450, { width: 1024, height: 1024, radius: 510 }],
    ['no radius, no mask', 0.707, 0, null],
  ])('%s', (_, aspect, radius, expected) => {
    const plan = cornerMaskPlan(aspect, radius)
    if (expected === null) expect(plan).toBeNull()
    else for (const [k, v] of Object.entries(expected)) expect(plan[k]).toBeCloseTo(v, 6)
  })
})
