import { describe, expect, test } from 'vitest'
import { SlideshowBursts, neighbourContext } from './slideshow-bursts.js'

function clock() {
  const c = { t: 1000, now: () => c.t }
  return c
}

describe('which steps form a burst', () => {
  test.each([
    // effect, source, intervals between presses, burst flag of each press
    ['ring-focus-album', 'toolbar', [0], [true]],
    ['timeline-track', 'keyboard', [0, 500], [true, true]],
    ['depth-tunnel-track', 'toolbar', [0], [false]],
    ['depth-tunnel-track', 'toolbar', [0, 200, 200], [false, true, true]],
    ['depth-tunnel-track', 'toolbar', [0, 400], [false, false]],
    ['ring-focus-album', 'autoplay', [0, 100], [false, false]],
    ['star-gate', 'toolbar', [0, 100], [false, false]],
  ])('%s by %s, intervals %j', (effect, source, intervals, flags) => {
    const c = clock()
    const b = new SlideshowBursts({ now: c.now })
    const seen = intervals.map((dt) => {
      c.t += dt
      return b.noteStep(effect, source)
    })
    expect(seen).toEqual(flags)
  })

  test.each([
    // effect, press intervals, ms after the last animation end, expected delay
    ['ring-focus-album', [0], 0, 24],
    ['timeline-track', [0], 0, 150],
    ['timeline-track', [0, 100, 100], 0, 150],
    ['timeline-track', [0, 200, 200], 0, 220],
    ['ring-focus-album', [0, 100], 300, 0],
  ])('%s, presses %j: settle delay', (effect, intervals, sinceEnd, delay) => {
    const c = clock()
    const b = new SlideshowBursts({ now: c.now })
    for (const dt of intervals) {
      c.t += dt
      b.noteStep(effect, 'toolbar')
    }
    b.noteAnimationEnd()
    c.t += sinceEnd
    expect(b.settleDelay(effect)).toBeCloseTo(delay, 6)
  })
})

describe('neighbour contexts', () => {
  const entryOf = (page) => ({ displayPage: page })
  test.each([
    // current, target, total, pages, current index, target index
    [1, 2, 30, [1, 2, 3, 4, 5], 0, 1],
    [10, 11, 30, [7, 8, 9, 10, 11, 12, 13, 14], 3, 4],
    [10, 15, 30, [7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18], 3, 8],
    [29, 30, 30, [26, 27, 28, 29, 30], 3, 4],
  ])('%s → %s of %s', (current, target, total, pages, ci, ti) => {
    const c = neighbourContext({ current, target, total, entryOf })
    expect(c.pages).toEqual(pages)
    expect([c.currentIndex, c.targetIndex]).toEqual([ci, ti])
    expect(c.contexts.map((e) => e.displayPage)).toEqual(pages)
  })

  test('a burst keeps its context while the target is inside, then grows it from the same first page', () => {
    const first = neighbourContext({ current: 10, target: 11, total: 60, entryOf })
    const kept = neighbourContext({ current: 11, target: 12, total: 60, previous: first, entryOf })
    expect(kept.cacheKey).toBe(first.cacheKey)
    const grown = neighbourContext({ current: 14, target: 15, total: 60, previous: first, entryOf })
    expect(grown.pages[0]).toBe(first.pages[0])
    expect(grown.pages.at(-1)).toBe(18)
    let c = first
    for (let p = 11; p < 50; p += 1) c = neighbourContext({ current: p, target: p + 1, total: 60, previous: c, entryOf })
    expect(c.pages.length).toBeLessThanOrEqual(24)
    expect((c.pages[0] - first.pages[0]) % 2).toBe(0)
    expect(c.pages).toContain(50)
  })
})
