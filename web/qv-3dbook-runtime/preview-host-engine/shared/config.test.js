import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  normalizePreviewConfig,
  normalizeButtonItems,
  normalizeContextMenuItems,
  normalizeDownloadItems,
  normalizeAboutInfo,
  normalizePageMode,
  resolveTextureScales,
  readPreviewConfig,
  CONTEXT_MENU_DEFAULTS,
} from './config.js'
import { lookupPreviewQueryConfig } from './query-config.js'

const norm = (input, query = null) => normalizePreviewConfig({ ...input }, { query })

function b64(obj) {
  const bytes = new TextEncoder().encode(JSON.stringify(obj))
  let s = ''
  for (const b of bytes) s += String.fromCharCode(b)
  return btoa(s)
}

describe('page modes and reading structure', () => {
  it.each([
    [
      'single, hide left after flip',
      { pageSpreadMode: 'single', singlePageHideLeftPageAfterFlip: true },
      {
        pageSpreadMode: 'single',
        desktopPageMode: 'auto',
        mobilePageMode: 'single',
        singlePageHideLeftPageAfterFlip: true,
        singlePage: true,
      },
    ],
    [
      'single, keep left page',
      { pageSpreadMode: 'single', singlePageHideLeftPageAfterFlip: false },
      { desktopPageMode: 'single', mobilePageMode: 'single', singlePageHideLeftPageAfterFlip: false },
    ],
    [
      'mobile double turns hiding off',
      { mobilePageMode: 'double', singlePageHideLeftPageAfterFlip: true },
      { mobilePageMode: 'double', singlePageHideLeftPageAfterFlip: false },
    ],
    ['legacy singlePage', { singlePage: true }, { pageSpreadMode: 'single', singlePage: true }],
    [
      'mobileDoubleSpread',
      { mobileDoubleSpread: true },
      { mobilePageMode: 'double', desktopPageMode: 'auto', singlePageHideLeftPageAfterFlip: false },
    ],
    [
      'document forces single, left to right',
      { readingMode: 'DOCUMENT', rtl: true, pageSpreadMode: 'double' },
      { readingMode: 'document', pageSpreadMode: 'single', rtl: false },
    ],
    ['vertical axis is never rtl', { rtl: true, pageFlipAxis: 'vertical' }, { rtl: false, slideshowAxis: 'vertical' }],
    ['rtl only when true', { rtl: 'yes' }, { rtl: false }],
    ['book rtl', { rtl: true }, { rtl: true, readingMode: 'book' }],
    ['invalid page mode derives', { desktopPageMode: 'triple' }, { desktopPageMode: 'auto' }],
  ])('%s', (_name, input, expected) => {
    expect(norm(input)).toMatchObject(expected)
  })

  it('normalizePageMode keeps the fallback for anything else', () => {
    expect(normalizePageMode(' Double ', 'x')).toBe('double')
    expect(normalizePageMode(undefined, 'auto')).toBe('auto')
  })
})

describe('numbers, colours and enumerations', () => {
  it.each([
    ['flipSpeed', 'fast', 1],
    ['flipSpeed', 10, 3],
    ['flipSpeed', 0.1, 0.25],
    ['flexibility', undefined, 8],
    ['flexibility', 25, 20],
    ['slideshowPageRadius', 999, 450],
    ['documentPageGap', -4, 0],
    ['spineShadow', 'x', 360],
    ['spineShadow', 700, 500],
    ['pageSharpen', 1, 0.42],
    ['zoomedPageSharpen', null, 0.12],
    ['pageAnisotropy', 7.6, 8],
    ['pageAnisotropy', 40, 16],
    ['readingPixelRatioCap', 0.5, 1.2],
    ['renderTilt', -50, -35],
    ['renderTilt', 10, 0],
    ['renderTilt', 'x', 0],
    ['startPage', 'abc', 1],
    ['startPage', 7, 7],
    ['autoplayInterval', 500, 1600],
    ['autoplayInterval', undefined, 2600],
    ['backgroundOpacity', 2, 1],
    ['screenMargin', 100, 48],
    ['flipSoundVolume', -1, 0],
    ['backgroundMusicVolume', 'x', 0.42],
    ['lightX', 'x', null],
    ['lightY', 3, 3],
  ])('%s %j → %j', (key, value, expected) => {
    expect(norm({ [key]: value })[key]).toBe(expected)
  })

  it.each([
    ['toolbarColor', '#abc', '#101826'],
    ['toolbarColor', '#A0B1C2', '#A0B1C2'],
    ['buttonColor', 'red', '#70b0ff'],
    ['loadingBackgroundColor', '#abc', '#abc'],
    ['loadingBackgroundColor', '#abcd', '#000000'],
    ['loadingTextColor', 'blue', ''],
    ['lightPosition', 'front', 'center'],
    ['lightPosition', 'LEFT', 'left'],
    ['lightPosition', 'up', 'right'],
    ['bookBindingStyle', 'ring', 'ring'],
    ['bookBindingStyle', 'staple', 'saddle-stitch'],
    ['slideshowEffect', 'star-gate', 'star-gate'],
    ['slideshowEffect', 'spin', 'slide'],
    ['uiLayout', 'bottom', 'bottom'],
    ['uiLayout', 'left', 'top'],
    ['buttonStyle', 'glass', 'glass'],
    ['loadingIconStyle', 'custom', 'custom'],
    ['loadingIconStyle', 'spinner', 'book'],
    ['thumbPanelPosition', 'top', 'top'],
    ['tocPanelPosition', 'top', 'left'],
    ['qrCodePosition', 'bottom-left', 'bottom-left'],
    ['documentAxis', '', 'vertical'],
    ['documentAxis', 'horizontal', 'horizontal'],
    ['soundToggleMode', 'music-only', 'music-only'],
    ['skinVariant', '', 'obsidian'],
    ['dynamicBackgroundSource', 'GIF', 'gif'],
    ['backgroundStaticType', 'video', 'color'],
  ])('%s %j → %j', (key, value, expected) => {
    expect(norm({ [key]: value })[key]).toBe(expected)
  })

  it.each([
    ['with a space', 'my waves', 'waves'],
    ['upper case lowered', 'Aurora-Night', 'aurora-night'],
    ['81 characters', 'a'.repeat(81), 'a'.repeat(81)],
    ['82 characters', 'a'.repeat(82), 'waves'],
    ['leading hyphen', '-x', 'waves'],
    ['not a string', 5, 'waves'],
  ])('dynamicBackgroundId %s', (_n, value, expected) => {
    expect(norm({ dynamicBackgroundId: value }).dynamicBackgroundId).toBe(expected)
  })

  it.each([
    ['linear kept', 'linear-gradient(90deg, #000, #fff)', true],
    ['any case', 'RADIAL-GRADIENT(circle, #000, #fff)', true],
    ['repeating dropped', 'repeating-linear-gradient(90deg, #000, #fff)', false],
    ['640 kept', `conic-gradient(${'a'.repeat(624)})`, true],
    ['641 dropped', `conic-gradient(${'a'.repeat(625)})`, false],
    ['url dropped', 'url(x.png)', false],
  ])('backgroundGradient %s', (_n, value, kept) => {
    expect(norm({ backgroundGradient: value }).backgroundGradient).toBe(kept ? value : '')
  })

  it('default background colour follows the skin and is marked', () => {
    expect(norm({})).toMatchObject({ backgroundColor: '#0a0d12', __qvUsesDefaultBackground: true, skin: 'dark' })
    expect(norm({ skin: 'light' })).toMatchObject({ backgroundColor: '#f7fbff', __qvUsesDefaultBackground: true })
    expect(norm({ backgroundColor: ' #123456 ' })).toMatchObject({ backgroundColor: '#123456', __qvUsesDefaultBackground: false })
  })

  it.each([
    ['book mode keeps paper styles', 'book', 'heavy-page', 'heavy-page'],
    ['legacy book in book mode', 'book', 'book', 'light-page'],
    ['legacy book in other modes', 'slideshow', 'book', 'transition-medium-wind'],
    ['transition style in book mode', 'book', 'transition-fast-wind', 'light-page'],
    ['slow wind 2', 'document', 'transition-slow-wind-2', 'transition-slow-wind'],
    ['custom stays', 'slideshow', 'custom', 'custom'],
    ['none is not produced', 'book', 'none', 'light-page'],
  ])('flip sound: %s', (_n, mode, style, expected) => {
    expect(norm({ readingMode: mode, flipSoundStyle: style }).flipSoundStyle).toBe(expected)
  })

  it('unknown keys pass through unchanged', () => {
    expect(norm({ custom: { a: 1 } }).custom).toEqual({ a: 1 })
  })
})

describe('texture scales', () => {
  it.each([
    [{ desktopBookTextureScale: 120 }, 1.2],
    [{ desktopBookTextureScale: 200 }, 1.5],
    [{ desktopBookTextureScale: 0 }, 1],
    [{ desktopBookTextureScale: -3 }, 1],
    [{ pcBookTextureScale: 0.7 }, 0.7],
    [{ desktopRenderScale: 0.2 }, 0.5],
  ])('%j → desktop %s', (input, expected) => {
    const c = norm(input)
    expect(c.desktopBookTextureScale).toBeCloseTo(expected)
    expect(c.pcBookTextureScale).toBe(c.desktopBookTextureScale)
  })

  it('first positive source wins: options, then query, then keys', () => {
    const config = { mobileBookTextureScale: 0.9, desktopBookTextureScale: 1.1 }
    expect(resolveTextureScales(config, { query: new URLSearchParams('mobileImageScale=50') })).toEqual({ desktop: 1.1, mobile: 0.5 })
    expect(
      resolveTextureScales(config, { options: { pcTextureScale: 0.8 }, query: new URLSearchParams('desktopBookTextureScale=1.3') }).desktop,
    ).toBe(0.8)
    expect(resolveTextureScales({}, {}).mobile).toBe(0.6)
    expect(resolveTextureScales({ mobileBookTextureScale: 5 }, {}).mobile).toBe(0.25)
  })
})

describe('languages', () => {
  it.each([
    [['fr', 'xx', 'fr'], 'zh-CN', ['fr'], 'fr'],
    [[], 'ja', null, 'ja'],
    [undefined, 'xx', null, 'zh-CN'],
    [['en', ' de '], 'de', ['en', 'de'], 'de'],
  ])('enabled %j default %j', (enabled, def, expectedList, expectedDefault) => {
    const c = norm({ enabledLanguages: enabled, defaultLanguage: def })
    expect(c.enabledLanguages).toEqual(expectedList ?? ['zh-CN', 'zh-TW', 'en', 'ja', 'ko', 'fr', 'de', 'es', 'pt', 'it', 'ru', 'ar', 'hi'])
    expect(c.defaultLanguage).toBe(expectedDefault)
  })

  it('an added pack language may be enabled', () => {
    const c = norm({ languagePacks: [{ id: 'sv_se' }], enabledLanguages: ['sv-SE', 'en'], defaultLanguage: 'sv-SE' })
    expect(c.enabledLanguages).toEqual(['sv-SE', 'en'])
    expect(c.defaultLanguage).toBe('sv-SE')
  })
})

describe('button, menu, download and about lists', () => {
  it('button items map legacy ids, drop slideshow and merge repeats', () => {
    expect(
      normalizeButtonItems([
        { id: 'zoomIn', visible: false },
        { id: 'slideshow' },
        { id: '' },
        { id: 'zoomOut' },
        { id: 'downloadPdf', visible: false },
        { id: 'expand' },
        'search',
        7,
      ]),
    ).toEqual([
      { id: 'zoomToggle', visible: true },
      { id: 'download', visible: false },
      { id: 'fullscreen', visible: true },
      { id: 'search', visible: true },
    ])
    expect(normalizeButtonItems('x')).toEqual([])
  })

  it('context menu keeps known ids and appends the missing ones with their defaults', () => {
    const items = normalizeContextMenuItems([{ id: 'print', visible: true }, { id: 'bogus' }, { id: 'zoomOut', visible: false }])
    expect(items.slice(0, 2)).toEqual([
      { id: 'print', visible: true },
      { id: 'zoomToggle', visible: false },
    ])
    expect(items).toHaveLength(17)
    expect(items.find((i) => i.id === 'home')).toEqual({ id: 'home', visible: false })
    expect(normalizeContextMenuItems(null).map((i) => i.id)).toEqual(CONTEXT_MENU_DEFAULTS.map(([id]) => id))
  })

  it('download items take defaults and refuse addresses that could run script', () => {
    const items = normalizeDownloadItems([
      { label: ' A ', url: ' https://x.test/a.pdf ' },
      'junk',
      { id: 'b', type: 'TEXT', textContent: 5 },
      { type: 'file', url: 'javascript:alert(1)' },
      { url: 'data:text/html,<script>x</script>' },
      { url: 'data:application/pdf;base64,AAAA' },
      { url: '../assets/downloads/x.zip' },
      { url: 'blob:http://x/1' },
      { url: 'file:///etc/passwd' },
    ])
    expect(items.map((i) => [i.id, i.type, i.url])).toEqual([
      ['download-1', 'url', 'https://x.test/a.pdf'],
      ['b', 'text', ''],
      ['download-4', 'file', ''],
      ['download-5', 'url', ''],
      ['download-6', 'url', 'data:application/pdf;base64,AAAA'],
      ['download-7', 'url', '../assets/downloads/x.zip'],
      ['download-8', 'url', 'blob:http://x/1'],
      ['download-9', 'url', ''],
    ])
    expect(items[0].label).toBe('A')
    expect(items[1].textContent).toBe('')
  })

  it('home address with another scheme is dropped', () => {
    expect(norm({ homeUrl: 'javascript:alert(1)' }).homeUrl).toBe('')
    expect(norm({ homeUrl: ' https://x.test ' }).homeUrl).toBe('https://x.test')
  })

  it('about information merges custom, legacy and field items without repeats', () => {
    const info = normalizeAboutInfo({
      companyName: ' ACME ',
      qq: '123',
      wechat: '',
      customItems: [
        { label: 'Tel', value: '1' },
        { id: 'x', label: '', value: '' },
        { id: 'dup', label: 'Tel', value: '1' },
      ],
      fields: [
        { label: 'Fax', value: '2' },
        { id: 'about-1', label: 'Other', value: '3' },
      ],
    })
    expect(info.companyName).toBe('ACME')
    expect(info.customItems).toEqual([
      { id: 'about-1', label: 'Tel', value: '1' },
      { id: 'legacy-field-1', label: 'Fax', value: '2' },
      { id: 'companyName', label: '联系方式', value: 'ACME' },
      { id: 'qq', label: 'QQ', value: '123' },
    ])
  })
})

describe('configuration sources', () => {
  let logSpy
  beforeEach(() => {
    logSpy = vi.spyOn(console, 'info').mockImplementation(() => {})
  })
  afterEach(() => {
    logSpy.mockRestore()
    delete window.__QV_BOOK_CONFIG__
    delete window.__qvPreviewQueryConfigCache
    window.sessionStorage.clear()
    window.history.replaceState(null, '', '/')
  })

  function fakeWindow(search, { storage = {}, parent = null } = {}) {
    const w = { location: { search }, sessionStorage: { getItem: (k) => storage[k] ?? null } }
    w.parent = parent ?? w
    w.top = w.parent
    w.opener = null
    return w
  }

  it.each([
    ['token in session storage', '?configToken=t1', { storage: { 'qv-preview-payload:t1': b64({ title: 'S' }) } }, 'token', 'S'],
    [
      'token at the parent map (payload)',
      '?configToken=t1',
      { parent: { __QV_PREVIEW_PAYLOADS__: { t1: { payload: { title: 'P' } } } } },
      'parent-token',
      'P',
    ],
    [
      'token at the parent map (encoded)',
      '?configToken=t1',
      { parent: { __QV_PREVIEW_PAYLOADS__: { t1: { encoded: b64({ title: '编码' }) } } } },
      'parent-token',
      '编码',
    ],
    [
      'token through the parent function',
      '?configToken=t1',
      { parent: { __qvGetPreviewPayload: (t) => ({ title: `F-${t}` }) } },
      'parent-token',
      'F-t1',
    ],
    [
      'token miss falls to the query',
      `?configToken=nope&config=${encodeURIComponent(b64({ title: 'Q' }))}`,
      { parent: { __QV_PREVIEW_PAYLOADS__: {} } },
      'query',
      'Q',
    ],
    ['token miss without query', '?configToken=nope', {}, 'token-miss', undefined],
    ['query with "+" read as space', `?config=${b64({ title: '~~~>>>' }).replace(/\+/g, ' ')}`, {}, 'query', '~~~>>>'],
    ['nothing', '', {}, 'empty', undefined],
    ['broken base64', '?config=%%%%', {}, 'error', undefined],
  ])('%s', (_n, search, opts, source, title) => {
    const outcome = lookupPreviewQueryConfig(fakeWindow(search, opts))
    expect(outcome.source).toBe(source)
    expect(outcome.config.title).toBe(title)
  })

  it('a parent that throws on access is skipped', () => {
    const parent = new Proxy(
      {},
      {
        get: () => {
          throw new DOMException('blocked', 'SecurityError')
        },
      },
    )
    expect(lookupPreviewQueryConfig(fakeWindow('?configToken=t', { parent })).source).toBe('token-miss')
  })

  it('the configuration global beats a token', () => {
    window.sessionStorage.setItem('qv-preview-payload:t9', b64({ title: 'token' }))
    window.history.replaceState(null, '', '/?configToken=t9')
    window.__QV_BOOK_CONFIG__ = { title: ' global ' }
    expect(readPreviewConfig().title).toBe('global')
    delete window.__QV_BOOK_CONFIG__
    expect(readPreviewConfig().title).toBe('token')
  })
})
