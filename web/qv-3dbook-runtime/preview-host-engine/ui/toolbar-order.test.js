import { describe, expect, it } from 'vitest'
import { DEFAULT_TOOLBAR_ORDER, LEGACY_TOOLBAR_ORDERS, resolveButtonOrder, resolveButtonVisibility } from './toolbar-order.js'
import { BUTTON_ITEM_IDS } from '../shared/config.js'

const items = (ids) => ids.map((id) => ({ id, visible: true }))

describe('toolbar order', () => {
  const [old14, previous19, pageModeAfterZoom, base19] = LEGACY_TOOLBAR_ORDERS
  it.each([
    ['the 14-id order of the first books', old14],
    ['the 19-id order with autoplay after sound', previous19],
    ['the 20-id order with the page-mode button after zoom', pageModeAfterZoom],
    ['the configuration base list (no page-mode button)', base19],
    ['the 14-id order with the language button added', [...old14, 'language']],
    ['the current default itself', DEFAULT_TOOLBAR_ORDER],
  ])('%s becomes the current default', (_name, ids) => {
    expect(resolveButtonOrder(items(ids))).toEqual(DEFAULT_TOOLBAR_ORDER)
  })

  it('the configuration base list is one of the upgraded orders, so pageMode sits after sound', () => {
    const order = resolveButtonOrder(items(BUTTON_ITEM_IDS))
    expect(order.indexOf('pageMode')).toBe(order.indexOf('sound') + 1)
  })

  it.each([
    [
      'a reader arrangement keeps its order and gets the missing ids appended, home behind search',
      ['fullscreen', 'next', 'prev', 'search'],
      [
        'fullscreen',
        'next',
        'prev',
        'search',
        'home',
        'textSelect',
        'thumbs',
        'toc',
        'autoplay',
        'zoomToggle',
        'language',
        'first',
        'currentPage',
        'last',
        'sound',
        'pageMode',
        'share',
        'download',
        'about',
        'print',
      ],
    ],
    [
      'a listed home stays where it was listed',
      ['home', 'first', 'prev', 'currentPage', 'next', 'last'],
      [
        'home',
        'first',
        'prev',
        'currentPage',
        'next',
        'last',
        'search',
        'textSelect',
        'thumbs',
        'toc',
        'autoplay',
        'zoomToggle',
        'language',
        'sound',
        'pageMode',
        'share',
        'download',
        'about',
        'print',
        'fullscreen',
      ],
    ],
    [
      'legacy ids are mapped and unknown ones dropped',
      ['expand', 'downloadPdf', 'zoomIn', 'zoomOut', 'slideshow', 'bogus'],
      [
        'fullscreen',
        'download',
        'zoomToggle',
        'search',
        'home',
        'textSelect',
        'thumbs',
        'toc',
        'autoplay',
        'language',
        'first',
        'prev',
        'currentPage',
        'next',
        'last',
        'sound',
        'pageMode',
        'share',
        'about',
        'print',
      ],
    ],
  ])('%s', (_name, ids, expected) => {
    expect(resolveButtonOrder(items(ids))).toEqual(expected)
  })

  it('a non-array list gives the default order', () => {
    expect(resolveButtonOrder(undefined)).toEqual(DEFAULT_TOOLBAR_ORDER)
  })
})

describe('toolbar visibility', () => {
  it.each([
    [
      'defaults',
      [],
      { search: true, home: false, textSelect: false, language: false, about: false, print: false, pageMode: true, fullscreen: true },
    ],
    [
      'zoomIn hidden and zoomOut shown give one shown zoom button',
      [
        { id: 'zoomIn', visible: false },
        { id: 'zoomOut', visible: true },
      ],
      { zoomToggle: true },
    ],
    [
      'both hidden hide it',
      [
        { id: 'zoomIn', visible: false },
        { id: 'zoomOut', visible: false },
      ],
      { zoomToggle: false },
    ],
    ['visible is true unless false', [{ id: 'print' }, { id: 'share', visible: 0 }], { print: true, share: true }],
    ['expand maps to fullscreen', [{ id: 'expand', visible: false }], { fullscreen: false }],
  ])('%s', (_name, list, expected) => {
    expect(resolveButtonVisibility(list)).toMatchObject(expected)
  })
})
