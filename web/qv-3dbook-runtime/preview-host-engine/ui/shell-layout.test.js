import { describe, expect, it } from 'vitest'
import { DEFAULT_TOOLBAR_ORDER, FIXED_TOOLBAR_IDS, TOOLBAR_ITEMS } from './toolbar-order.js'
import { classifyLayout, computeToolbarTheme, normalizeUiTheme, overflowCandidates } from './shell-layout.js'

const shown = DEFAULT_TOOLBAR_ORDER.filter((id) => TOOLBAR_ITEMS.find((i) => i.id === id).visible)

describe('toolbar overflow order', () => {
  it('takes the outermost items first, alternating sides, starting with the fuller side', () => {
    // search thumbs toc autoplay zoomToggle | first prev currentPage next last | sound pageMode share download fullscreen
    expect(overflowCandidates(shown, { fixed: FIXED_TOOLBAR_IDS })).toEqual([
      'search',
      'fullscreen',
      'thumbs',
      'download',
      'toc',
      'share',
      'autoplay',
      'pageMode',
      'zoomToggle',
      'sound',
    ])
  })

  it('in phone portrait first and last may go too; the rest of the core never', () => {
    const out = overflowCandidates(shown, { fixed: FIXED_TOOLBAR_IDS, mobilePortrait: true })
    expect(out).toContain('first')
    expect(out).toContain('last')
    expect(out.filter((id) => ['prev', 'currentPage', 'next'].includes(id))).toEqual([])
  })

  it('keeps taking from the other side once one side is used up', () => {
    expect(overflowCandidates(['search', 'prev', 'currentPage', 'next', 'sound', 'share', 'print'], { fixed: FIXED_TOOLBAR_IDS })).toEqual([
      'print',
      'search',
      'share',
      'sound',
    ])
  })
})

describe('theme', () => {
  it.each([
    [
      {},
      {
        uiLayout: 'top',
        skinVariant: 'obsidian',
        toolbarColor: '#101826',
        buttonColor: '#70b0ff',
        buttonStyle: 'soft',
        toolbarSize: 'medium',
        screenMargin: 10,
      },
    ],
    [
      { uiLayout: 'none', buttonStyle: 'square', toolbarColor: '#abc', screenMargin: 99 },
      { uiLayout: 'none', buttonStyle: 'square', toolbarColor: '#101826', screenMargin: 48 },
    ],
    [{ screenMargin: 0 }, { screenMargin: 0 }],
  ])('normalises %j', (input, expected) => {
    expect(normalizeUiTheme(input)).toMatchObject(expected)
  })

  it.each([
    ['large', 'soft', '48px', '20px', '10px'],
    ['small', 'soft', '36px', '16px', '6px'],
    ['medium', 'compact', '38px', '18px', '5px'],
  ])('%s %s buttons', (toolbarSize, buttonStyle, size, icon, gap) => {
    const props = computeToolbarTheme(normalizeUiTheme({ toolbarSize, buttonStyle }))
    expect([props['--qv-ui-button-size'], props['--qv-ui-icon-size'], props['--qv-ui-gap']]).toEqual([size, icon, gap])
  })

  it('square style sits flush, classic keeps its dark gradient', () => {
    expect(computeToolbarTheme(normalizeUiTheme({ buttonStyle: 'square' }))['--qv-ui-toolbar-radius']).toBe('0px')
    expect(computeToolbarTheme(normalizeUiTheme({ buttonStyle: 'classic', toolbarColor: '#ff0000' }))['--qv-ui-toolbar-bg']).toContain(
      'rgba(8, 11, 16, 0.96)',
    )
  })
})

describe('layout classes', () => {
  it.each([
    [390, 844, { portrait: true, mobilePortrait: true, mobileLandscape: false }],
    [844, 390, { portrait: false, mobilePortrait: false, mobileLandscape: true }],
    [1280, 800, { portrait: false, mobilePortrait: false, mobileLandscape: false }],
    [1000, 1019, { portrait: false }],
  ])('%s × %s', (width, height, expected) => {
    expect(classifyLayout({ width, height })).toMatchObject(expected)
  })
})
