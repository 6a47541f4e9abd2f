import { describe, expect, it } from 'vitest'
import { clampSearchLimit, findMatches, makeSnippet, resultRange, searchPages } from './text-search.js'
import { normalizeTextItems } from '../data/page-manifest.js'

const offsets = (text, query) => findMatches(text, query).map((m) => [m.start, m.end])

describe('matching', () => {
  it.each([
    [
      'non-overlapping hits from the end of each hit',
      'abab ab',
      'ab',
      [
        [0, 2],
        [2, 4],
        [5, 7],
      ],
    ],
    [
      'case-insensitive query',
      'abab ab',
      'AB',
      [
        [0, 2],
        [2, 4],
        [5, 7],
      ],
    ],
    [
      'case-insensitive text',
      'Alpha ALPHA alpha',
      'alpha',
      [
        [0, 5],
        [6, 11],
        [12, 17],
      ],
    ],
    [
      'overlapping candidates count once',
      'aaaa',
      'aa',
      [
        [0, 2],
        [2, 4],
      ],
    ],
    ['query white space collapses', 'red fox here', '  red \t  fox ', [[0, 7]]],
    ['text white space collapses', 'red \n\n fox', 'red fox', [[0, 7]]],
    ['CJK substring', '这是中文书名测试', '书名', [[4, 6]]],
    ['CJK across runs joined by a space', '中文 书名 测试', '文书名测', [[1, 7]]],
    ['CJK query with spaces', '中文书名', '中 文', [[0, 2]]],
    ['Latin words keep their space', 'foo bar foobar', 'foobar', [[8, 14]]],
    ['no hit', 'nothing here', 'zebra', []],
    ['blank query', 'abc', '   ', []],
  ])('%s', (_, text, query, expected) => {
    expect(offsets(text, query)).toEqual(expected)
  })

  it('finds a phrase across text runs: runs are joined by one space', () => {
    const { text } = normalizeTextItems([{ str: 'quick  brown' }, { str: 'fox' }, { str: '  ' }, { str: 'jumps' }])
    expect(text).toBe('quick brown fox jumps')
    expect(offsets(text, 'brown fox jumps')).toEqual([[6, 21]])
  })
})

describe('snippets', () => {
  const long = `${'x'.repeat(50)}needle${'y'.repeat(50)}`
  it.each([
    ['short text is whole', 'a needle b', 2, 8, 'a needle b'],
    ['cut on both sides', long, 50, 56, `...${'x'.repeat(34)}needle${'y'.repeat(34)}...`],
    ['cut only behind', `needle${'y'.repeat(50)}`, 0, 6, `needle${'y'.repeat(34)}...`],
  ])('%s', (_, text, start, end, expected) => {
    expect(makeSnippet(text, start, end)).toBe(expected)
  })
})

describe('searching pages', () => {
  const pages = [
    { page: 1, text: 'Cat and dog' },
    { page: 2, text: 'no animals' },
    { page: 3, text: 'cat cat CAT' },
  ]

  it('orders results by page, then by position, with per-page ordinals and ids', () => {
    const results = searchPages(pages, 'cat')
    expect(results.map((r) => [r.page, r.matchIndex, r.matchEnd, r.matchOrdinal, r.id])).toEqual([
      [1, 0, 3, 0, '1:0:0'],
      [3, 0, 3, 0, '3:0:0'],
      [3, 4, 7, 1, '3:4:1'],
      [3, 8, 11, 2, '3:8:2'],
    ])
    expect(results[0]).toMatchObject({ query: 'cat', snippet: 'Cat and dog' })
  })

  it.each([
    [2, [1, 3]],
    [0, [1, 3, 3, 3]],
    [-4, [1, 3, 3, 3]],
  ])('stops at the limit %s', (limit, expectedPages) => {
    expect(searchPages(pages, 'cat', { limit }).map((r) => r.page)).toEqual(expectedPages)
  })

  it.each([
    [undefined, 200],
    [0, 200],
    [1, 1],
    [499.6, 500],
    [9999, 500],
  ])('limit %s reads as %s', (given, expected) => {
    expect(clampSearchLimit(given)).toBe(expected)
  })

  it('a blank query finds nothing', () => {
    expect(searchPages(pages, '  ')).toEqual([])
  })

  it.each([
    ['offsets of the result', { matchIndex: 4, matchEnd: 7, query: 'cat' }, { start: 4, end: 7 }],
    ['ordinal searched again without offsets', { query: 'cat', matchOrdinal: 2 }, { start: 8, end: 11 }],
    ['first hit when the ordinal is gone', { query: 'cat', matchOrdinal: 9 }, { start: 0, end: 3 }],
    ['nothing when the query is not there', { query: 'dog', matchOrdinal: 0 }, null],
  ])('highlight range: %s', (_, result, expected) => {
    expect(resultRange(result, 'cat cat CAT')).toEqual(expected)
  })
})
