import { describe, expect, it } from 'vitest'
import { addFlash, advanceSettle, flashHop, flashPhaseOffset, highlightOf, hopCycle, redirectSettle, startSettle } from './bookMotion'

describe('book motion', () => {
  it('a settle tween ends exactly at its target; reduced motion and tiny moves jump', () => {
    const t = startSettle({ x: 0, y: 0, z: 0 }, { x: 1.3, y: -0.7, z: 0.1 }, false)!
    expect(t.duration).toBeCloseTo(190 + 1.3 * 26)
    const mid = advanceSettle(t, 20)
    expect(mid.done).toBe(false)
    expect(mid.pos.x).toBeGreaterThan(0)
    expect(mid.pos.y).toBe(0) // the vertical part waits for the first 16 %
    let step = mid
    while (!step.done) step = advanceSettle(t, 16.67)
    expect(step.pos).toEqual({ x: 1.3, y: -0.7, z: 0.1 })
    expect(startSettle({ x: 0, y: 0, z: 0 }, { x: 1, y: 0, z: 0 }, true)).toBeNull()
    expect(startSettle({ x: 0, y: 0, z: 0 }, { x: 0.001, y: 0, z: 0 }, false)).toBeNull()
    expect(redirectSettle(t, { x: 0, y: 0, z: 0 }, { x: 10, y: 0, z: 0 }, false)!.duration).toBe(235)
  })
  it('the flash hop follows its phase and the id offset', () => {
    expect(flashPhaseOffset('ab')).toBeCloseTo(114 / 997)
    expect(flashHop(0, 0, 3.05)).toBe(0)
    expect(flashHop(0.46 * 620, 0, 3.05)).toBeCloseTo(0.18)
    expect(flashHop(0.46 * 620, 0, 0.3)).toBeCloseTo(0.06)
    expect(flashHop(0.95 * 620, 0, 3.05)).toBe(0)
    expect(flashHop(0, 0.46, 3.05)).toBeCloseTo(0.18)
    const many = addFlash(
      [],
      Array.from({ length: 30 }, (_, i) => `n${i}`),
    )
    expect(many).toHaveLength(24)
    expect(many[0]).toBe('n6')
  })
  it('one steady bounce: height as the flash hop, growth and brightening following it, closing on itself', () => {
    const cycle = hopCycle(3.05, 1, 62)
    expect(cycle).toHaveLength(62)
    cycle.forEach((p, i) => expect(p.hop).toBeCloseTo(flashHop((i * 620) / 62, 0, 3.05)))
    const tallest = cycle.reduce((a, p) => (p.scale > a.scale ? p : a))
    // The growth follows the height and stays under 12 % of the highest hop.
    expect(tallest.scale).toBeGreaterThan(1.01)
    expect(tallest.scale).toBeLessThan(1 + 0.18 * 0.12)
    // The cover brightens by up to 30 % of the hop over its rest brightness.
    const brightest = Math.max(...cycle.map((p) => p.brightness))
    expect(brightest).toBeGreaterThan(1.04)
    expect(brightest).toBeLessThanOrEqual(1 + 0.18 * 0.3)
    // The bounce closes on itself: the last pose leads smoothly into the first.
    expect(Math.abs(cycle[61].scale - cycle[0].scale)).toBeLessThan(0.003)
    expect(hopCycle(3.05, 0.06)[0].brightness).toBeLessThan(0.08)
  })
  it('highlights: spotlight beats selection', () => {
    expect(highlightOf('a', 'a', 'a', true)).toEqual({ scale: 1.04, liftZ: 0.06, glow: 0.3 })
    expect(highlightOf('a', 'a', 'a', false)).toEqual({ scale: 1, liftZ: 0, glow: 0.16 })
    expect(highlightOf('b', 'a', 'a', true).glow).toBe(0)
  })
})
