import { describe, expect, it } from 'vitest'
import { computeBendState, deformPositions, buildColumnMap, integrateColumn, resolveFlipProfile, bendSignature } from './page-bend.js'
import { PageCard } from './page-card.js'

function columnPoints(state, width, columns = 400) {
  const rest = new Float32Array((columns + 1) * 3)
  for (let i = 0; i <= columns; i += 1) rest[i * 3] = (i / columns) * width
  const out = new Float32Array(rest.length)
  deformPositions(rest, out, buildColumnMap(rest, width), state, { side: 'right', pageWidth: width, pageHeight: 8.6 })
  return Array.from({ length: columns + 1 }, (_, i) => [out[i * 3], out[i * 3 + 2]])
}

const length = (pts) => pts.slice(1).reduce((sum, p, i) => sum + Math.hypot(p[0] - pts[i][0], p[1] - pts[i][1]), 0)

describe('bend state', () => {
  it.each([
    [0, 'forward', 'inner-page', 0],
    [0.01, 'forward', 'inner-page', 0],
    [0.99, 'forward', 'inner-page', 0],
  ])('p=%s is flat', (p, direction, profile) => {
    expect(computeBendState(p, { direction, profile }).curl).toBe(0)
  })

  it('flexibility 0 keeps the page flat at every progress', () => {
    for (let p = 0; p <= 1; p += 0.05) expect(computeBendState(p, { flexibility: 0 }).curl).toBe(0)
  })

  it('sign follows the direction; covers bend less than inner pages', () => {
    const inner = computeBendState(0.4, { direction: 'forward' })
    const back = computeBendState(0.4, { direction: 'backward' })
    const cover = computeBendState(0.4, { direction: 'forward', profile: 'cover' })
    const focusBack = computeBendState(0.4, { direction: 'backward', singleFocus: true })
    expect(inner.curl).toBeGreaterThan(0)
    expect(back.curl).toBeCloseTo(-inner.curl, 12)
    expect(focusBack.curl).toBeCloseTo(inner.curl, 12)
    expect(Math.abs(cover.curl)).toBeLessThan(Math.abs(inner.curl))
    // Reference values of the envelope at p = 0.5, flexibility 8.
    const e = Math.sin(Math.PI * 0.5)
    expect(computeBendState(0.5, {}).curl).toBeCloseTo(0.84 * e ** 0.92, 12)
  })

  it.each([
    [{ isFirst: true }, { isFirst: false }, false, 'front-cover-open'],
    [{}, { isFirst: true }, false, 'front-cover-close'],
    [{}, { isBackCover: true }, false, 'back-cover-close'],
    [{ isBackCover: true }, {}, false, 'back-cover-open'],
    [{}, {}, false, 'inner-page'],
    [{ rightActualPage: 1 }, { rightActualPage: 2 }, true, 'front-cover-open'],
    [{ rightActualPage: 4 }, { rightActualPage: 5 }, true, 'back-cover-close'],
  ])('flip profile %j → %j', (from, to, single, expected) => {
    expect(resolveFlipProfile(from, to, { singleSpread: single, totalPages: 5 })).toBe(expected)
  })
})

describe('arc-length deformation', () => {
  const width = 6.08
  it.each([0.2, 0.35, 0.5, 0.7])('inner page at p=%s keeps its length and shortens its chord', (p) => {
    const state = computeBendState(p, { flexibility: 8 })
    const pts = columnPoints(state, width)
    expect(Math.abs(length(pts) - width) / width).toBeLessThan(1e-3)
    if (p === 0.5) expect(pts.at(-1)[0]).toBeLessThan(width - 1e-3)
  })

  it('a cover bends as a uniform arc', () => {
    const theta = 1.1
    const [x1, z1] = integrateColumn(1, theta, 1, width, true)
    // A circular arc of length w and total angle θ ends at (w·sinθ/θ, w·(1−cosθ)/θ).
    expect(x1).toBeCloseTo((width * Math.sin(theta)) / theta, 2)
    expect(z1).toBeCloseTo((width * (1 - Math.cos(theta))) / theta, 2)
  })

  it('a corner lift leaves the inner 58 % unmoved and a flat state restores the rest positions', () => {
    const card = new PageCard({ pageWidth: width, pageHeight: 8.6, columns: 28, rows: 8 })
    const rest = Float32Array.from(card.frontSurface.geometry.attributes.position.array)
    card.applyBend({ profile: 'hover-corner', curl: 0, cornerLift: 1, cornerLiftSide: 'top' })
    const pos = card.frontSurface.geometry.attributes.position.array
    for (let i = 0; i < pos.length; i += 3) {
      if (rest[i] <= 0.58 * width + 1e-6) {
        expect(pos[i]).toBeCloseTo(rest[i], 5)
        expect(pos[i + 2]).toBeCloseTo(rest[i + 2], 6)
      }
    }
    expect(Math.max(...pos.filter((_, i) => i % 3 === 2))).toBeGreaterThan(0.05)
    expect(card.applyBend({ profile: 'hover-corner', curl: 0, cornerLift: 1, cornerLiftSide: 'top' })).toBe(false)
    card.applyBend({ profile: 'inner-page', curl: 0, cornerLift: 0 })
    expect(Array.from(card.frontSurface.geometry.attributes.position.array)).toEqual(Array.from(rest))
    expect(bendSignature({ curl: 0, cornerLift: 0 }, 'right')).toBe('flat')
  })
})
