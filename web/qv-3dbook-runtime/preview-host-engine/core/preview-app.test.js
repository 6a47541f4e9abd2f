import { describe, expect, it } from 'vitest'
import { getNearbyActualPages, retainedBaseImageLimit } from './preview-app.js'

describe('loading policy', () => {
  it.each([
    [{ leftLogicalPage: 4, rightLogicalPage: 5 }, 10, 6, null, [5, 4, 3, 6, 2, 7]],
    [{ leftLogicalPage: 4, rightLogicalPage: 5 }, 10, 6, 'forward', [5, 4, 6, 3, 7, 2]],
    [{ leftLogicalPage: null, rightLogicalPage: 1 }, 10, 4, null, [1, 2, 3, 4]],
    [{ leftLogicalPage: 10, rightLogicalPage: null }, 10, 3, null, [10, 9, 8]],
    [{ leftLogicalPage: 2, rightLogicalPage: 3, focusLogicalPage: 3 }, 3, 6, null, [3, 2, 1]],
  ])('nearby pages of %j', (spread, total, count, direction, expected) => {
    expect(getNearbyActualPages(spread, total, count, direction)).toEqual(expected)
  })

  it.each([[1100, false, 48], [2400, false, 25], [3200, false, 14], [4000, false, 12], [792, true, 24], [1320, true, 24], [2400, true, 12], [4000, true, 8]])(
    'base edge %s (mobile %s) keeps %s images', (edge, mobile, expected) => {
      expect(retainedBaseImageLimit(edge, mobile)).toBe(expected)
    })
})
