// Which anisotropy each shown page texture samples with, by how its card is seen.
import { describe, expect, test } from 'vitest'
import * as THREE from 'three'
import { PageCard } from './page-card.js'
import { viewAnisotropies } from './view-sampling.js'

function cardWith(texture) {
  const card = new PageCard({ pageWidth: 6, pageHeight: 8.6, columns: 4, rows: 2, name: 'c' })
  card.group.visible = true
  card.frontSurface.material.map = texture
  return card
}
const pageTexture = () => {
  const t = new THREE.Texture()
  t.userData.qvAnisotropy = 12
  return t
}

describe('view anisotropy', () => {
  test.each([
    { name: 'a flat resting page square on', setup: () => {}, want: 1 },
    { name: 'a resting page of a tilted book', setup: () => {}, tiltDeg: 8, want: 12 },
    {
      name: 'a lifted corner',
      setup: (c) => c.applyBend({ profile: 'hover-corner', curl: 0, cornerLift: 0.5, cornerLiftSide: 'top' }),
      want: 12,
    },
    { name: 'a card turning', setup: (c) => c.setFlexible(true), want: 12 },
    { name: 'a card turned off the page plane', setup: () => {}, slanted: true, want: 12 },
  ])('$name: $want', ({ setup, tiltDeg = 0, slanted = false, want }) => {
    const texture = pageTexture()
    const card = cardWith(texture)
    setup(card)
    expect(viewAnisotropies([{ card, slanted }], { tiltDeg }).get(texture)).toBe(want)
  })

  test('a texture on a resting and a turning card takes the larger; hidden cards do not count', () => {
    const shared = pageTexture()
    const resting = cardWith(shared)
    const turning = cardWith(shared)
    turning.setFlexible(true)
    expect(viewAnisotropies([{ card: resting }, { card: turning, slanted: true }]).get(shared)).toBe(12)
    turning.group.visible = false
    expect(viewAnisotropies([{ card: resting }, { card: turning, slanted: true }]).get(shared)).toBe(1)
  })
})
