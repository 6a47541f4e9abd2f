import { describe, expect, test } from 'vitest'
import { layoutTurn, staticAt } from './turn-layout.js'
import { BookModel } from '../core/book-model.js'

const pageOf = (n) => (n ? { actualPage: n } : null)
const payloadsOf = (s, total) => ({
  left: pageOf(s.leftLogicalPage),
  right: pageOf(s.rightLogicalPage),
  leftBack: pageOf(s.leftLogicalPage && s.leftLogicalPage - 1 >= 1 ? s.leftLogicalPage - 1 : null),
  rightBack: pageOf(s.rightLogicalPage && s.rightLogicalPage + 1 <= total ? s.rightLogicalPage + 1 : null),
})
const ids = (entry) => (entry ? [entry.visible?.actualPage ?? null, entry.hidden?.actualPage ?? null] : null)

/** Physical direction of a logical turn: reversed in horizontal right-to-left double books. */
const physical = (logicalForward, rtl, single) => ((rtl && !single ? !logicalForward : logicalForward) ? 'forward' : 'backward')

describe('turn layout', () => {
  const total = 10
  const cases = [
    // spread mode, left to right: 4–5 → 6–7 and back
    {
      name: 'spread LTR forward',
      single: false,
      rtl: false,
      from: 4,
      to: 6,
      turning: [5, 6],
      start: 0,
      left: [4, 3],
      right: [7, 8],
      landingLeft: [6, 5],
    },
    {
      name: 'spread LTR backward',
      single: false,
      rtl: false,
      from: 6,
      to: 4,
      turning: [5, 6],
      start: -Math.PI,
      left: [4, 3],
      right: [7, 8],
      landingLeft: null,
    },
    // right to left: the left page is the later one; a logical forward turn moves physically backward
    {
      name: 'spread RTL forward',
      single: false,
      rtl: true,
      from: 4,
      to: 6,
      turning: [6, 5],
      start: -Math.PI,
      left: [7, 6],
      right: [4, 5],
      landingLeft: null,
    },
    {
      name: 'spread RTL backward',
      single: false,
      rtl: true,
      from: 6,
      to: 4,
      turning: [6, 5],
      start: 0,
      left: [7, 6],
      right: [4, 5],
      landingLeft: [5, 4],
    },
    // single focus: the primary slot shows one page, the turning card carries the other on both faces
    {
      name: 'single-focus LTR forward',
      single: true,
      rtl: false,
      from: 4,
      to: 5,
      turning: [4, 4],
      start: 0,
      primary: 'right',
      shown: [5, 5],
    },
    {
      name: 'single-focus LTR backward',
      single: true,
      rtl: false,
      from: 5,
      to: 4,
      turning: [4, 4],
      start: -Math.PI,
      primary: 'right',
      shown: [5, 5],
    },
    {
      name: 'single-focus RTL forward',
      single: true,
      rtl: true,
      from: 4,
      to: 5,
      turning: [4, 4],
      start: -Math.PI,
      primary: 'left',
      shown: [5, 5],
    },
    {
      name: 'single-focus RTL backward',
      single: true,
      rtl: true,
      from: 5,
      to: 4,
      turning: [4, 4],
      start: 0,
      primary: 'left',
      shown: [5, 5],
      curveSign: -1,
    },
  ]
  test.each(cases)('$name', (c) => {
    const model = new BookModel({ totalPages: total, pageSpreadMode: c.single ? 'single' : 'double', rtl: c.rtl })
    const from = model.getSpread(c.from)
    const to = model.getSpread(c.to)
    const mode = c.single ? 'single-focus' : 'spread'
    const layout = layoutTurn({
      direction: physical(c.to > c.from, c.rtl, c.single),
      fromPayloads: payloadsOf(from, total),
      toPayloads: payloadsOf(to, total),
      fromMode: mode,
      toMode: mode,
      singleRtl: c.single && c.rtl,
    })
    expect([layout.turning.front?.actualPage, layout.turning.back?.actualPage]).toEqual(c.turning)
    expect(layout.start).toBe(c.start)
    expect(layout.end).toBe(c.start === 0 ? -Math.PI : 0)
    if (c.single) {
      expect(layout.primary).toBe(c.primary)
      expect(ids(layout[c.primary])).toEqual(c.to > c.from ? c.shown : [c.from, c.from])
      expect(layout[layout.aux]).toBeNull()
      expect(layout.curveSign).toBe(c.curveSign ?? null)
      return
    }
    // Only what the turn uncovers: the page under the turning card, the other side unchanged.
    expect(ids(layout.left)).toEqual(c.left)
    expect(ids(layout.right)).toEqual(c.right)
    expect(ids(layout.landing?.left ?? null)).toEqual(c.landingLeft)
    if (c.landingLeft) {
      expect(ids(staticAt(layout, 0.964).left)).toEqual(c.left)
      expect(ids(staticAt(layout, 0.965).left)).toEqual(c.landingLeft)
    }
  })

  test('opening the closed front cover shows no left page until the cover lands', () => {
    const model = new BookModel({ totalPages: 10 })
    const from = model.getSpread(1)
    const to = model.getSpread(2)
    const layout = layoutTurn({
      direction: 'forward',
      fromPayloads: payloadsOf(from, 10),
      toPayloads: payloadsOf(to, 10),
      fromMode: 'single-right',
      toMode: 'spread',
    })
    expect(layout.left).toBeNull()
    expect(ids(layout.right)).toEqual([3, 4])
    expect(layout.landing).toBeNull()
  })
})
