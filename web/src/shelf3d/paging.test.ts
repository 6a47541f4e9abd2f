import { describe, expect, it } from 'vitest'
import { CoverQueue } from './coverBudget'
import { WheelPager, frameFactor, pageAt, panReleaseSpeed, panSnapPage, panVelocity, rubberBand, stepScroll } from './paging'

describe('wheel paging', () => {
  it('a 300 px flick moves one page; a second page only after 180 ms', () => {
    const w = new WheelPager()
    const steps = [0, 10, 20].map((t) => w.feed(0, 100, t))
    expect(steps).toEqual([1, 0, 0])
    expect(w.due(100)).toBe(0)
    expect(w.due(180)).toBe(1)
    expect(w.due(400)).toBe(0)
  })
  it('a turn of direction restarts the sum', () => {
    const w = new WheelPager()
    expect(w.feed(0, 80, 0)).toBe(0)
    expect(w.feed(0, -80, 10)).toBe(0)
    expect(w.feed(-40, 10, 20)).toBe(-1)
  })
})

describe('scroll motion', () => {
  it.each([[1], [-1000], [50], [100000]])('rubber band keeps the sign and stays bounded (%d)', (o) => {
    const shown = rubberBand(o, 800)
    expect(Math.sign(shown)).toBe(Math.sign(o))
    expect(Math.abs(shown)).toBeLessThan(224)
    expect(Math.abs(shown)).toBeLessThanOrEqual(Math.abs(o))
  })
  it('reaches a target page and stops there; jumps with reduced motion', () => {
    let m = { position: 0, velocity: 0, target: 800 as number | null }
    for (let i = 0; i < 200 && m.target !== null; i++) m = stepScroll(m, 1600, 16.67, false)
    expect(m).toEqual({ position: 800, velocity: 0, target: null })
    expect(stepScroll({ position: 0, velocity: 0, target: 800 }, 1600, 16.67, true).position).toBe(800)
  })
  it('free motion beyond an end springs back inside the range', () => {
    let m = { position: 1500, velocity: 40, target: null as number | null }
    for (let i = 0; i < 400; i++) m = stepScroll(m, 1600, 16.67, false)
    expect(m.position).toBe(1600)
    expect(m.velocity).toBe(0)
  })
  it('frame factor is clamped and page index rounds', () => {
    expect(frameFactor(1000)).toBe(3)
    expect(frameFactor(1)).toBe(0.4)
    expect(pageAt(1190, 3, 800)).toBe(1)
    expect(pageAt(5000, 3, 800)).toBe(2)
    expect(pageAt(0, 1, 800)).toBe(0)
  })
  it.each([
    [1, -120, 0, 1, 2], // long swipe left: next page
    [1, 120, 0, 1, 0], // long swipe right: previous page
    [1, -20, -3, 1, 2], // short swipe, fast release
    [1, -20, -1, 1, 1], // short and slow: nearest
    [2, -200, 0, 2, 2], // never beyond the last page
  ])('pan from page %d, swipe %d px, speed %d snaps to %d', (start, swipe, speed, nearest, want) => {
    expect(panSnapPage(start, swipe, speed, nearest, 800, 3)).toBe(want)
  })
})

describe('pan release', () => {
  it('velocity is smoothed, boosted and capped; a release is scaled by speed and freshness', () => {
    expect(panVelocity(0, 10, 16)).toBeCloseTo(((13.6 * 10) / 16) * 0.32 * (1 + (((13.6 * 10) / 16) * 0.32) / 120))
    expect(panVelocity(90, 500, 1)).toBe(92)
    expect(panVelocity(-90, -500, 1)).toBe(-92)
    expect(panReleaseSpeed(0.3, 0)).toBe(0)
    expect(panReleaseSpeed(18, 0)).toBeCloseTo(18 * 1.12)
    expect(panReleaseSpeed(-9, 70)).toBeCloseTo(-9 * (0.28 + 0.84 * 0.5) * 0.5)
    expect(panReleaseSpeed(18, 500)).toBeCloseTo(18 * 1.12 * 0.18)
  })
})

describe('cover budget', () => {
  it('stops when the budget is spent, drops stale versions and keeps the newest per key', () => {
    let clock = 0
    const q = new CoverQueue(3, () => clock)
    const applied: string[] = []
    const job = (key: string, version: number) => ({
      key,
      version,
      apply: () => {
        applied.push(`${key}@${version}`)
        clock += 1
      },
    })
    q.push(job('a', 1))
    q.push(job('b', 0))
    q.push(job('c', 1))
    q.push(job('d', 1))
    q.push(job('e', 1))
    q.push(job('a', 1))
    expect(q.run(1)).toBe(3)
    expect(applied).toEqual(['c@1', 'd@1', 'e@1'])
    expect(q.run(1)).toBe(1)
    expect(applied.at(-1)).toBe('a@1')
    expect(q.size).toBe(0)
  })
})
