import { describe, expect, test } from 'vitest'
import { closedRingBounds, ringGeometry, spineOpacityCap, spineShadowPlan } from './binding-style.js'

const page = (n, extra = {}) => ({ actualPage: n, ...extra })
const front = page(1, { isFrontCover: true })
const inner = page(5)

describe('spine-shadow opacity', () => {
  const strengths = [0, 100, 250, 500]
  const cases = []
  for (const binding of ['saddle-stitch', 'glue', 'hardcover', 'ring', 'thread']) {
    for (const level of ['page', 'cover-inner']) {
      for (const strength of strengths) cases.push({ binding, level, strength })
    }
  }
  // Expected values worked out by hand from the overlay rules.
  const cap = (c, s) => spineOpacityCap(c, s)
  const expected = ({ binding, level, strength }, face) => {
    const m = strength / 100
    if (binding === 'ring') return { overlay: 0, strip: 1 }
    if (level === 'page') return { overlay: Math.min(0.26 * m, cap(0.48, strength)), strip: 0 }
    // cover sheet: front face shows the front cover (outer), back face is the inside of the cover
    if (face === 'back') {
      if (binding === 'hardcover') return { overlay: Math.min(0.22 * m * 1.18, cap(0.56, strength)), strip: 0 }
      return { overlay: Math.min(0.22 * m, cap(0.42, strength)), strip: 0 }
    }
    if (binding === 'thread') return { overlay: 0, strip: 1 }
    if (binding === 'hardcover') return { overlay: Math.min(0.48 * m * 0.92, cap(0.48, strength)), strip: 0 }
    if (binding === 'glue') return { overlay: Math.min(0.48 * m * 0.74, cap(0.46, strength)), strip: 0 }
    return { overlay: Math.min(0.48 * m, cap(0.6, strength)), strip: 1 }
  }

  test.each(cases)('$binding $level at $strength %', (c) => {
    const payloads = c.level === 'page' ? { front: inner, back: page(6) } : { front, back: page(2) }
    const plan = spineShadowPlan({ binding: c.binding, level: c.level, strength: c.strength, ...payloads })
    for (const face of ['front', 'back']) {
      const want = expected(c, face)
      expect(plan[face].overlay.opacity).toBeCloseTo(want.overlay, 6)
      expect(plan[face].strip.opacity).toBeCloseTo(want.strip, 6)
      expect(plan[face].overlay.opacity).toBeLessThanOrEqual(0.92)
      if (c.strength === 0) expect(plan[face].overlay.opacity).toBe(0)
    }
  })

  test('boosted shadows at 500 % darken up to the grown caps and never past 0.92', () => {
    expect(spineOpacityCap(0.48, 200)).toBe(0.48)
    expect(spineOpacityCap(0.48, 500)).toBeCloseTo(0.912, 6)
    expect(spineOpacityCap(0.6, 500)).toBe(0.92)
    for (const boost of [1, 1.42, 1.38, 1.12, 1.18]) {
      for (const binding of ['saddle-stitch', 'glue', 'hardcover', 'thread']) {
        for (const level of ['page', 'cover-inner', 0.9]) {
          const plan = spineShadowPlan({ binding, level, boost, strength: 500, front, back: page(2) })
          for (const face of ['front', 'back']) expect(plan[face].overlay.opacity).toBeLessThanOrEqual(0.92)
        }
      }
    }
  })

  test('a turning card shows only the face towards the camera; under cards show nothing', () => {
    const plan = spineShadowPlan({
      binding: 'glue',
      level: 'page',
      boost: 1.38,
      strength: 100,
      front: inner,
      back: page(6),
      turning: true,
      faceFactors: { front: 0, back: 1 },
    })
    expect(plan.front.overlay.opacity).toBe(0)
    expect(plan.back.overlay.opacity).toBeCloseTo(0.26 * 1.38, 6)
    expect(spineShadowPlan({ binding: 'glue', level: 0, strength: 300, front: inner }).front.overlay.opacity).toBe(0)
  })

  test('saddle-stitch staples follow the switch and sit on the spine edge of the cover in both reading directions', () => {
    const on = spineShadowPlan({ binding: 'saddle-stitch', level: 'cover-inner', strength: 100, front, back: page(2) })
    expect(on.front.strip).toMatchObject({ texture: 'staples', side: 'spine' })
    expect(on.front.overlay.texture).toBe('saddle-stitch-outer')
    const off = spineShadowPlan({ binding: 'saddle-stitch', level: 'cover-inner', strength: 100, front, back: page(2), showStaples: false })
    expect(off.front.strip.opacity).toBe(0)
    expect(off.front.overlay.opacity).toBeCloseTo(0.48, 6)
    // Right-to-left: the closed front cover lies left of the spine, seen on the card's back face.
    const rtl = spineShadowPlan({ binding: 'saddle-stitch', level: 'cover-inner', strength: 100, front: page(2), back: front, rtl: true })
    expect(rtl.back.strip).toMatchObject({ texture: 'staples', side: 'spine' })
    expect(rtl.back.overlay.texture).toBe('saddle-stitch-outer')
  })

  test('single spread mode shows nothing on a card carrying the back cover', () => {
    const plan = spineShadowPlan({
      binding: 'hardcover',
      level: 'cover-inner',
      strength: 400,
      front: page(9, { isBackCover: true }),
      back: page(9, { isBackCover: true }),
      singleSpread: true,
    })
    expect(plan.front.overlay.opacity + plan.back.overlay.opacity + plan.front.strip.opacity).toBe(0)
  })
})

describe('ring binding geometry', () => {
  const t = 0.045
  test.each([
    { name: 'portrait', w: 8.6 * 0.707, h: 8.6, rings: 17, accent: 0.42 },
    { name: 'square', w: 8.6, h: 8.6, rings: 17, accent: 0.42 },
    { name: 'landscape 4:3', w: (8.6 * 4) / 3, h: 8.6, rings: 13, accent: 0.42 + 0.56 * ((4 / 3 - 1) / 0.65) },
    { name: 'wide 2:1', w: 17.2, h: 8.6, rings: 10, accent: 0.98 },
  ])('$name page', ({ w, h, rings, accent }) => {
    const g = ringGeometry(w, h, t)
    expect(g.ringCount).toBe(rings)
    expect(g.accentWidth).toBeCloseTo(accent, 6)
    const L = Math.min(1, Math.max(0, (w / h - 1) / 0.65))
    expect(g.radius).toBeCloseTo(Math.min(0.052 * w, 0.28 + 0.09 * L), 6)
    expect(g.tubeRadius).toBeCloseTo(Math.min(0.022, Math.max(0.011, 0.062 * g.radius)), 6)
    expect(g.pageGap).toBeCloseTo(Math.min(0.007 * w, 0.045), 6)
    const holePos = 0.015 + Math.sqrt(g.radius ** 2 - (t / 2) ** 2) - g.pageGap
    expect(g.holePosition).toBeCloseTo(holePos, 6)
    expect(g.holeRatio).toBeCloseTo(Math.min(0.95, Math.max(0.05, holePos / g.accentWidth)), 6)
    expect(g.holeSize).toBeGreaterThanOrEqual(0.105)
    expect(g.holeSize).toBeLessThanOrEqual(0.145)
    // 7.5 % free at top and bottom, rings evenly spaced between.
    expect(g.ringYs[0]).toBeCloseTo(h / 2 - 0.075 * h, 6)
    expect(g.ringYs.at(-1)).toBeCloseTo(-h / 2 + 0.075 * h, 6)
  })

  test('closed-book framing includes the rings on the spine side', () => {
    const w = 8.6 * 0.707
    const g = ringGeometry(w, 8.6, t)
    const right = closedRingBounds('single-right', g, w)
    const allowance = Math.max(0.32 * g.radius + 0.9 * g.tubeRadius, 0.012 * w, 0.16)
    expect(right.min).toBeCloseTo(0.015 - g.radius - g.tubeRadius - allowance, 6)
    expect(right.max).toBeCloseTo(g.pageGap + w, 6)
    const left = closedRingBounds('single-left', g, w)
    expect(left.min).toBeCloseTo(-w - g.pageGap, 6)
    expect(left.max).toBeCloseTo(0.015 + g.radius + g.tubeRadius + allowance, 6)
  })
})
