import { describe, expect, it } from 'vitest'
import { createSidebarSwipe } from './sidebarSwipe'

describe('sidebar swipe', () => {
  it.each([
    // [moves (x, y) from a press at (300, 200)], expected results
    {
      name: 'far and flat enough closes once, later moves are swallowed',
      moves: [
        [260, 205],
        [246, 210],
        [200, 210],
      ],
      want: ['none', 'close', 'swallow'],
    },
    {
      name: 'too steep never closes',
      moves: [
        [260, 150],
        [230, 130],
        [200, 110],
      ],
      want: ['none', 'none', 'none'],
    },
    { name: 'to the right never closes', moves: [[380, 200]], want: ['none'] },
    { name: 'exactly 54 px at the slope limit closes', moves: [[246, 200 + 54 / 1.18]], want: ['close'] },
  ])('$name', ({ moves, want }) => {
    const s = createSidebarSwipe()
    s.down(1, 300, 200, true, true)
    expect(moves.map(([x, y]) => s.move(1, x, y))).toEqual(want)
  })

  it('is not tracked with the sidebar closed, off the tracked surfaces or for another pointer', () => {
    const s = createSidebarSwipe()
    s.down(1, 300, 200, false, true)
    expect(s.move(1, 100, 200)).toBe('none')
    s.down(1, 300, 200, true, false)
    expect(s.move(1, 100, 200)).toBe('none')
    s.down(1, 300, 200, true, true)
    expect(s.move(2, 100, 200)).toBe('none')
  })

  it('swallows the one click that follows the release within 450 ms', () => {
    const s = createSidebarSwipe()
    s.down(1, 300, 200, true, true)
    s.move(1, 200, 200)
    s.up(1, 1000)
    expect(s.takeClick(1400)).toBe(true)
    expect(s.takeClick(1410)).toBe(false)
    s.down(1, 300, 200, true, true)
    s.move(1, 200, 200)
    s.up(1, 2000)
    expect(s.takeClick(2451)).toBe(false)
    // A press that did not close anything leaves clicks alone.
    s.down(1, 300, 200, true, true)
    s.up(1, 3000)
    expect(s.takeClick(3001)).toBe(false)
  })
})
