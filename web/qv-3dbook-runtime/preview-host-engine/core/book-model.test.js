import { describe, expect, it } from 'vitest'
import { BookModel } from './book-model.js'

const pages = (s) => [s.leftLogicalPage, s.rightLogicalPage]

describe('double spreads', () => {
  const ten = new BookModel({ totalPages: 10 })
  const nine = new BookModel({ totalPages: 9 })
  const rtl = new BookModel({ totalPages: 10, rtl: true })

  it.each([
    [
      '10: next',
      (p) => ten.getNextDisplayPage(p),
      [
        [1, 2],
        [8, 10],
        [10, 10],
        [2, 4],
      ],
    ],
    [
      '10: previous',
      (p) => ten.getPrevDisplayPage(p),
      [
        [10, 8],
        [2, 1],
        [1, 1],
        [5, 2],
      ],
    ],
    [
      '10: normalise',
      (p) => ten.normalizeDisplayPage(p),
      [
        [7, 6],
        [10, 10],
        [1, 1],
        [0, 1],
        ['x', 1],
        [99, 10],
      ],
    ],
    [
      '9: normalise',
      (p) => nine.normalizeDisplayPage(p),
      [
        [9, 8],
        [8, 8],
        [3, 2],
      ],
    ],
    [
      '9: next',
      (p) => nine.getNextDisplayPage(p),
      [
        [8, 8],
        [6, 8],
        [1, 2],
      ],
    ],
    [
      '10: label',
      (p) => ten.getPageLabel(p),
      [
        [1, '1 / 10'],
        [2, '2-3 / 10'],
        [10, '10 / 10'],
      ],
    ],
    [
      'rtl: label',
      (p) => rtl.getPageLabel(p),
      [
        [2, '2-3 / 10'],
        [1, '1 / 10'],
        [10, '10 / 10'],
      ],
    ],
  ])('%s', (_n, fn, cases) => {
    for (const [input, expected] of cases) expect([input, fn(input)]).toEqual([input, expected])
  })

  it('spreads of a 10-page book', () => {
    expect(pages(ten.getSpread(1))).toEqual([null, 1])
    expect(ten.getSpread(1)).toMatchObject({ isFirst: true, isLast: false })
    expect(pages(ten.getSpread(4))).toEqual([4, 5])
    expect(ten.getSpread(10)).toMatchObject({ leftLogicalPage: 10, rightLogicalPage: null, isLast: true, isBackCover: true })
    expect(ten.getAllNavigablePages()).toEqual([1, 2, 4, 6, 8, 10])
    expect([ten.canGoPrev(1), ten.canGoNext(8), ten.canGoNext(10)]).toEqual([false, true, false])
  })

  it('spreads of a 9-page book', () => {
    expect(nine.getSpread(9)).toMatchObject({ displayPage: 8, leftLogicalPage: 8, rightLogicalPage: 9, isLast: true, isBackCover: false })
    expect(nine.getAllNavigablePages()).toEqual([1, 2, 4, 6, 8])
    expect(nine.canGoNext(8)).toBe(false)
  })

  it('right-to-left swaps the sides only', () => {
    expect(pages(rtl.getSpread(1))).toEqual([1, null])
    expect(pages(rtl.getSpread(2))).toEqual([3, 2])
    expect(rtl.getSpread(10)).toMatchObject({ leftLogicalPage: null, rightLogicalPage: 10, isBackCover: true })
    expect(rtl.getDisplayPageFromActualPage(3)).toBe(2)
  })

  it('a one-page book', () => {
    const one = new BookModel({ totalPages: 1 })
    expect(one.getSpread(1)).toMatchObject({ isFirst: true, isLast: true, rightLogicalPage: 1, leftLogicalPage: null })
    expect(one.getAllNavigablePages()).toEqual([1])
    expect([one.getNextDisplayPage(1), one.getPrevDisplayPage(1), one.getPageLabel(1)]).toEqual([1, 1, '1 / 1'])
  })
})

describe('single spreads', () => {
  it('every page is its own spread on the right', () => {
    const m = new BookModel({ totalPages: 5, singlePage: true, rtl: true })
    expect(m.isSinglePageMode()).toBe(true)
    expect(pages(m.getSpread(3))).toEqual([null, 3])
    expect([m.getNextDisplayPage(5), m.getPrevDisplayPage(1), m.getNextDisplayPage(2)]).toEqual([5, 1, 3])
    expect(m.getSpread(5)).toMatchObject({ isLast: true, isBackCover: false })
    expect(m.getPageLabel(4)).toBe('4 / 5')
    expect(m.getAllNavigablePages()).toEqual([1, 2, 3, 4, 5])
  })
})
