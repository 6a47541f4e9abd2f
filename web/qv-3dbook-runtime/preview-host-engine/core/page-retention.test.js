import { describe, expect, test } from 'vitest'
import { thumbPagesInUse } from './page-retention.js'

const entry = (left, right) => ({ payloads: { left: left ? { actualPage: left } : null, right: right ? { actualPage: right } : null } })

describe('pages whose thumbnails stay', () => {
  test.each([
    ['nothing known', [undefined, undefined, undefined], []],
    ['the kept pages alone', [[4, 5, 6], null, []], [4, 5, 6]],
    ['a track context adds its pages, once each', [[5], { contexts: [entry(null, 4), entry(null, 5), entry(7, 8)] }, []], [5, 4, 7, 8]],
    ['the renderer cards add theirs', [[5], { contexts: [entry(null, 6)] }, [30, 31]], [5, 30, 31, 6]],
  ])('%s', (_, [kept, context, cards], pages) => {
    expect(thumbPagesInUse(kept, context, cards)).toEqual(pages)
  })
})
