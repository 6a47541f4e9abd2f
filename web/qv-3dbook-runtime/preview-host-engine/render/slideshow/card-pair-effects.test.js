import { describe, expect, test } from 'vitest'
import { easeInOutCubic } from '../flip-motion.js'
import {
  READING_STATE,
  blendSeed,
  mixPose,
  pushCancelDuration,
  pushCommitDuration,
  pushDragCommits,
  pushDragProgress,
  pushDragStates,
  reelDragPose,
  reelReturnDuration,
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

describe('drags of the two-card effects', () => {
  test.each([
    ['below 12 pixels nothing moves', -10, 0, 1280, 800, 0, 0],
    ['half the root along the axis', -640, 0, 1280, 800, 1, 0],
    ['at least 220 pixels', 116, 0, 320, 320, 0.5, 0],
    ['cross share', -12, -96, 1280, 400, 0, -0.8],
  ])('star-gate %s', (_, primary, secondary, along, across, progress, cross) => {
    const r = pushDragProgress({ primary, secondary, along, across })
    expect(r.progress).toBeCloseTo(progress, 6)
    expect(r.cross).toBeCloseTo(cross, 6)
  })

  test('a star-gate drag at progress p is the step at p, tilted by the cross share', () => {
    const plain = cardPairStates('star-gate', 1, 0.4)
    const tilted = pushDragStates(1, 0.4, 1)
    expect(tilted.outgoing.y).toBeCloseTo(plain.outgoing.y - 0.1, 9)
    expect(tilted.outgoing.rx).toBeCloseTo(plain.outgoing.rx + 5, 9)
    expect(tilted.incoming.rx).toBeCloseTo(plain.incoming.rx + 3, 9)
    const vertical = pushDragStates(1, 0.4, -1, 'vertical')
    expect(vertical.outgoing.ry).toBeCloseTo(cardPairStates('star-gate', 1, 0.4, 'vertical').outgoing.ry - 5, 9)
  })

  test.each([
    [0.17, 0, false],
    [0.18, 0, true],
    [0, -122.88, true],
    [0, -122, false],
  ])('star-gate release at progress %s after %s px commits: %s', (progress, primary, expected) => {
    expect(pushDragCommits({ progress, primary, threshold: webglSwipeThreshold(1280) })).toBe(expected)
  })

  test.each([
    [pushCommitDuration(0, 1), 280],
    [pushCommitDuration(1, 1), 160],
    [pushCommitDuration(1, 3), 60],
    [pushCancelDuration(1), 190],
    [pushCancelDuration(3), 63],
    [reelReturnDuration(1), 160],
    [reelReturnDuration(3), 60],
  ])('drag settle %s ms = %s ms', (got, expected) => {
    expect(got).toBe(expected)
  })

  test.each([
    ['horizontal', 'horizontal', -307.2, 0, { x: -1.12, ry: 34, z: 0.1 }],
    ['clamped', 'horizontal', -5000, 0, { x: -1.12, ry: 34 }],
    ['vertical', 'vertical', 307.2, 0, { y: -1.08, rx: 34 }],
    ['across', 'horizontal', 0, 140, { y: -0.2, rx: 10, rz: 7 }],
  ])('cinema-reel card follows the press: %s', (_, axis, primary, secondary, expected) => {
    const pose = reelDragPose(READING_STATE, { primary, secondary, along: 640, across: 400 }, axis)
    for (const [k, v] of Object.entries(expected)) expect(pose[k]).toBeCloseTo(v, 6)
  })

  test('a step from a dragged pose starts at that pose and ends where the step ends', () => {
    const seed = reelDragPose(READING_STATE, { primary: -200, secondary: 30, along: 640, across: 400 })
    const at = (t) => blendSeed(cardPairStates('cinema-reel-3d', 1, t).outgoing, seed, easeInOutCubic(t))
    for (const k of Object.keys(READING_STATE)) {
      expect(at(0)[k]).toBeCloseTo(seed[k], 9)
      expect(at(1)[k]).toBeCloseTo(cardPairStates('cinema-reel-3d', 1, 1).outgoing[k], 9)
    }
    expect(mixPose(seed, READING_STATE, 1)).toEqual(READING_STATE)
  })
})
