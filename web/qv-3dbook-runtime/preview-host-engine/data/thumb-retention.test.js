import { describe, expect, test } from 'vitest'
import { releaseCanvas, thumbsToDrop } from './thumb-retention.js'

// Ready thumbnails as [page, last use]; the rule answers the pages to drop.
const ready = (...pairs) => pairs.map(([page, lastUsed]) => ({ page, lastUsed }))

describe('thumbnail keep/drop rule', () => {
  test.each([
    ['within the budget nothing goes', ready([1, 1], [2, 2]), { budget: 2 }, []],
    ['the least recently used go first', ready([1, 5], [2, 1], [3, 9], [4, 3]), { budget: 2 }, [2, 4]],
    ['a page a card shows stays, the next oldest goes instead', ready([1, 1], [2, 2], [3, 3]), { budget: 2, inUse: [1] }, [2]],
    ['the thumbnail just arrived stays even when it is the oldest', ready([7, 0], [8, 4], [9, 6]), { budget: 2, justReady: 7 }, [8]],
    ['more in use than the budget: only the others go', ready([1, 1], [2, 2], [3, 3], [4, 4]), { budget: 2, inUse: [1, 2, 3] }, [4]],
    ['all in use: nothing goes', ready([1, 1], [2, 2], [3, 3]), { budget: 1, inUse: [1, 2, 3] }, []],
    ['no positive budget keeps all', ready([1, 1], [2, 2]), { budget: 0 }, []],
  ])('%s', (_, list, options, dropped) => {
    expect(thumbsToDrop(list, options)).toEqual(dropped)
  })
})

test('a released canvas gives its pixels back', () => {
  const canvas = document.createElement('canvas')
  canvas.width = 420
  canvas.height = 300
  releaseCanvas(canvas)
  expect([canvas.width, canvas.height]).toEqual([0, 0])
  expect(() => releaseCanvas(null)).not.toThrow()
})
