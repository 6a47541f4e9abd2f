import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PreviewHostShell } from './host-shell.js'
import { panelGeometry, pickActiveTocEntry } from './side-panels.js'
import { PreviewCache, clampTilt, pageAtPointer, progressPageLabel } from './floating-controls.js'
import { layoutContextMenu } from './menus.js'
import { aboutExtraRows } from './dialogs.js'

function shell(options = {}) {
  document.body.innerHTML = '<div id="app"></div>'
  const calls = []
  const handlers = new Proxy(
    {},
    {
      get:
        (_t, name) =>
        (...args) =>
          calls.push([name, ...args]),
    },
  )
  const s = new PreviewHostShell({ container: document.getElementById('app'), handlers, ...options })
  return { s, calls }
}

const $ = (sel) => document.querySelector(sel)
const $$ = (sel) => [...document.querySelectorAll(sel)]

beforeEach(() => vi.spyOn(console, 'info').mockImplementation(() => {}))
afterEach(() => vi.restoreAllMocks())

describe('side panels', () => {
  it('opening contents while search is open closes search and reports both', () => {
    const { s, calls } = shell()
    s.togglePanel('search')
    calls.length = 0
    s.togglePanel('toc')
    expect(calls.filter((c) => c[0] === 'onPanelToggle')).toEqual([
      ['onPanelToggle', 'toc', true],
      ['onPanelToggle', 'search', false],
    ])
    expect($('.qv-engine-sidepanel.is-search').classList.contains('is-open')).toBe(false)
    expect($('.qv-engine-sidepanel.is-toc').classList.contains('is-open')).toBe(true)
    expect(s.nodes.toc.classList.contains('is-active')).toBe(true)
  })

  it('a disabled panel does not open and closes when disabled', () => {
    const { s } = shell()
    s.togglePanel('thumbs')
    s.setPanelOptions({ enableThumbPanel: false, thumbPanelPosition: 'right' })
    expect(s.isThumbPanelOpen()).toBe(false)
    expect(s.togglePanel('thumbs')).toBe(false)
    expect($('.qv-engine-sidepanel.is-thumbs').dataset.position).toBe('right')
  })

  it.each([
    [
      [8, 9],
      [
        { page: 3, depth: 0 },
        { page: 8, depth: 0 },
        { page: 8, depth: 1 },
      ],
      2,
    ],
    [
      [10],
      [
        { page: 3, depth: 0 },
        { page: 8, depth: 0 },
      ],
      1,
    ],
    [[2], [{ page: 3, depth: 0 }], -1],
    [
      [5],
      [
        { page: NaN, depth: 0 },
        { page: 4, depth: 1 },
        { page: 4, depth: 0 },
      ],
      1,
    ],
  ])('current pages %j pick entry %#', (pages, entries, index) => {
    expect(pickActiveTocEntry(entries, pages)).toBe(entries[index] ?? null)
  })

  it('marks the active entry, its ancestors, and names untitled chapters by depth', () => {
    const { s } = shell()
    s.setTocItems([{ title: 'One', page: 3 }, { title: 'Two', page: 8, items: [{ title: '', page: 8 }] }, { title: '' }])
    s.updateState({ currentActualPages: [8, 9], displayPage: 8, totalPages: 12, label: '8-9 / 12' })
    const items = $$('.qv-engine-toc-item')
    expect(items.map((b) => b.textContent)).toEqual(['One3', 'Two8', '章节 28', '章节 1'])
    expect(items[2].classList.contains('is-active')).toBe(true)
    expect(items[3].disabled).toBe(true)
    expect($$('.qv-engine-toc-node')[1].classList.contains('qv-ancestor-active')).toBe(true)
  })

  it('renders thumbnails, reuses entries and reports a choice', () => {
    const { s, calls } = shell()
    const items = [1, 2, 3].map((p) => ({
      actualPage: p,
      displayPage: p,
      label: String(p),
      thumbUrl: p === 2 ? 'data:image/png;base64,AA' : '',
      thumbState: p === 3 ? 'error' : undefined,
    }))
    s.setThumbItems(items, 1)
    const first = $('.qv-engine-thumb')
    s.setThumbItems(items.slice(0, 2), 2)
    expect($('.qv-engine-thumb')).toBe(first)
    expect($$('.qv-engine-thumb')).toHaveLength(2)
    expect($$('.qv-engine-thumb-image').map((i) => i.alt)).toEqual(['第 2 页'])
    $$('.qv-engine-thumb')[1].click()
    expect(calls).toContainEqual(['onThumbSelect', 2])
  })

  it('a one-page book’s thumbnail panel is only as tall as its content', async () => {
    const { s } = shell({ thumbPanelPosition: 'left' })
    s.setThumbItems([{ actualPage: 1, displayPage: 1, label: '1', thumbUrl: '' }], 1)
    const panel = $('.qv-engine-sidepanel.is-thumbs')
    expect(panel.classList.contains('is-single-page')).toBe(true)
    await new Promise((r) => requestAnimationFrame(r))
    expect(panel.style.bottom).toBe('auto')
    expect(panel.style.getPropertyValue('--qv-single-thumb-panel-height')).toMatch(/^\d+px$/)
  })

  it('search shows its states and keeps results when none are given', () => {
    const { s, calls } = shell()
    s.setSearchState({ query: '', status: 'idle' })
    expect($('.qv-engine-search-status').textContent).toBe(s.t('searchReady'))
    s.setSearchState({
      query: 'cat',
      status: 'ready',
      results: [
        { page: 4, snippet: 'a cat', extra: 1 },
        { page: 0, snippet: 'x' },
      ],
    })
    expect($('.qv-engine-search-status').textContent).toBe('找到 2 处结果')
    s.setSearchState({ query: 'cat', status: 'loading' })
    expect($('.qv-engine-search-status').textContent).toBe(s.t('searchSearching'))
    expect($$('.qv-engine-search-result')).toHaveLength(1)
    $('.qv-engine-search-result').click()
    expect(calls).toContainEqual(['onSearchResultSelect', { page: 4, snippet: 'a cat', extra: 1 }])
  })
})

describe('floating controls', () => {
  it.each([
    ['zh-CN', 3.4, '第 3 页'],
    ['zh-TW', 0, '第 1 頁'],
    ['en', 12.6, 'Page 13'],
    ['fr', -4, 'Page 1'],
  ])('%s label of %s', (lang, page, text) => {
    expect(progressPageLabel(lang, page)).toBe(text)
  })

  it.each([
    [-12.4, 0, -12],
    [10, -5, 0],
    [-99, 0, -35],
    ['x', -7, -7],
    [null, -7, -7],
  ])('tilt %j (current %s) → %s', (value, current, expected) => {
    expect(clampTilt(value, current)).toBe(expected)
  })

  it.each([
    [6, 1],
    [106, 11],
    [0, 1],
    [500, 21],
  ])('pointer at x=%s is page %s of 21', (x, page) => {
    expect(pageAtPointer(x, { left: 0, width: 212 }, 21)).toBe(page)
  })

  it('a 33rd previewed page evicts the first', () => {
    const cache = new PreviewCache()
    for (let p = 1; p <= 33; p += 1) cache.set(p, { page: p })
    expect(cache.get(1)).toBeUndefined()
    expect(cache.get(2)).toEqual({ page: 2 })
  })

  it('a drag release that also reports a change commits once', () => {
    const { s, calls } = shell({ enableProgressSlider: true })
    s.updateState({ displayPage: 1, totalPages: 10 })
    const input = $('.qv-engine-progress-slider-input')
    input.dispatchEvent(new Event('pointerdown'))
    input.value = '6'
    input.dispatchEvent(new Event('pointerup'))
    input.dispatchEvent(new Event('change'))
    expect(calls.filter((c) => c[0] === 'onProgressSelect')).toEqual([['onProgressSelect', 6]])
    expect(input.getAttribute('aria-label')).toBe('阅读进度')
  })

  it('the tilt slider reports rounded values; the QR entry shows SVG markup', () => {
    const { s, calls } = shell({ enableTiltSlider: true, enableQrCode: true })
    const tilt = $('.qv-engine-tilt-slider-input')
    tilt.value = '-20'
    tilt.dispatchEvent(new Event('input'))
    expect(calls).toContainEqual(['onTiltChange', -20])
    s.setQrCodeOptions({ svgMarkup: '<svg viewBox="0 0 1 1"></svg>' })
    expect($('.qv-engine-qr-entry').dataset.state).toBe('ready')
    expect($('.qv-engine-qr-svg svg').getAttribute('role')).toBe('img')
    s.setQrCodeOptions({ svgMarkup: '<b>no</b>', loading: false })
    expect($('.qv-engine-qr-entry').dataset.state).toBe('error')
  })
})

describe('menus', () => {
  it.each([
    [['first', 'next', 'zoomToggle'], true, [{ group: 'page', items: ['first', 'next'] }, { id: 'zoomToggle' }]],
    [['first', 'zoomToggle', 'fullscreen'], true, [{ id: 'first' }, { group: 'view', items: ['zoomToggle', 'fullscreen'] }]],
    [['first', 'next'], false, [{ id: 'first' }, { id: 'next' }]],
  ])('%j with submenus %s', (ids, submenus, expected) => {
    expect(layoutContextMenu(ids, submenus)).toMatchObject(expected)
  })

  it('a context menu with every entry hidden does not open', () => {
    const { s } = shell({
      contextMenuItems: [
        'search',
        'textSelect',
        'thumbs',
        'toc',
        'first',
        'prev',
        'next',
        'last',
        'zoomToggle',
        'sound',
        'autoplay',
        'share',
        'home',
        'download',
        'about',
        'print',
        'fullscreen',
      ].map((id) => ({ id, visible: false })),
    })
    expect(s.menus.openContext(20, 20)).toBe(false)
  })

  it('a right click in the page field keeps the browser menu; elsewhere opens ours and runs an entry', () => {
    const { s, calls } = shell({ contextMenuEnabled: true })
    const inField = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    s.pageInput.dispatchEvent(inField)
    expect(inField.defaultPrevented).toBe(false)
    const onStage = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 })
    s.stage.dispatchEvent(onStage)
    expect(onStage.defaultPrevented).toBe(true)
    expect(s.menus.context.hidden).toBe(false)
    $('.qv-engine-context-item[data-item-id="share"]').click()
    expect(calls).toContainEqual(['onOpenShare'])
    expect(s.menus.context.hidden).toBe(true)
  })

  it('choosing the current language fires no event; another one does', () => {
    const { s } = shell()
    const seen = []
    const listen = (e) => seen.push(e.detail)
    window.addEventListener('qv-preview-language-change', listen)
    s.openLanguageMenu()
    $('.qv-engine-language-item[data-language="zh-CN"]').click()
    s.openLanguageMenu()
    $('.qv-engine-language-item[data-language="en"]').click()
    window.removeEventListener('qv-preview-language-change', listen)
    expect(seen).toEqual([{ language: 'en', source: 'menu' }])
    expect(document.documentElement.lang).toBe('en')
  })
})

describe('dialogs', () => {
  it('share: empty link copies nothing and says so', async () => {
    const { s } = shell()
    const write = vi.fn()
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: write } })
    s.setShareData({ url: '', embedCode: '', qrImageSrc: '' })
    s.openDialog('share')
    expect(s.activeDialogKind).toBe('share')
    expect($('.qv-engine-dialog').classList.contains('qv-engine-dialog--share')).toBe(true)
    $$('.qv-engine-dialog-button')[0].click()
    await Promise.resolve()
    expect(write).not.toHaveBeenCalled()
    expect($('.qv-engine-dialog-bubble').dataset.kind).toBe('error')
    vi.unstubAllGlobals()
  })

  it('download lists items with their kinds and hands a choice back', () => {
    const { s, calls } = shell()
    const items = [
      { label: 'Notes', type: 'text' },
      { label: '', type: 'url', sourcePath: 'a.pdf' },
      { label: 'Site', type: 'url' },
    ]
    s.setDownloadItems(items)
    s.openDialog('download')
    expect($$('.qv-engine-download-kind').map((n) => n.textContent)).toEqual(['文本文件', '本地附件', '在线地址'])
    expect($$('.qv-engine-download-label')[1].textContent).toBe('附件 2')
    $$('.qv-engine-download-item')[2].click()
    expect(calls).toContainEqual(['onDownloadItem', items[2]])
    s.closeDialog()
    expect(s.activeDialogKind).toBe('')
  })

  it('about: system labels translated, the English placeholder in the current language, empty rows left out', () => {
    const t = (k) => ({ aboutPhone: '电话', aboutCustomItem: '自定义信息' })[k] ?? k
    expect(
      aboutExtraRows(
        [
          { id: 'phone', label: 'Tel', value: '123' },
          { id: 'qq', label: 'x', value: '9' },
          { id: 'a', label: 'Additional information', value: 'v' },
          { id: 'b', label: 'Own', value: '' },
        ],
        t,
      ),
    ).toEqual([
      { label: '电话', value: '123' },
      { label: 'QQ', value: '9' },
      { label: '自定义信息', value: 'v' },
    ])
  })

  it('print: busy disables the choices and the main button says so; a request carries mode and range', () => {
    const { s, calls } = shell()
    s.setPrintState({ currentLabel: '3 / 9' })
    s.openDialog('print')
    $('.qv-engine-print-range').dispatchEvent(new Event('focus'))
    const range = $('.qv-engine-print-range')
    range.value = '1-3'
    range.dispatchEvent(new Event('input'))
    $('.qv-engine-dialog-button.is-accent').click()
    expect(calls).toContainEqual(['onPrintRequest', { mode: 'range', range: '1-3' }])
    expect(s.setPrintState({ busy: true })).toBe(true)
    expect(s.setPrintState({ busy: true })).toBe(false)
    expect($$('.qv-engine-print-option input').every((i) => i.disabled)).toBe(true)
    expect($('.qv-engine-dialog-button.is-accent').textContent).toBe(s.t('preparing'))
  })

  it('page mode: choosing reports the mode and shows the toast', () => {
    const { s, calls } = shell({ pageModeEnabled: true, buttonItems: [{ id: 'pageMode', visible: true }] })
    s.openPageModeDialog()
    $('.qv-engine-pagemode-option[data-mode="single"]').click()
    expect(calls).toContainEqual(['onPageModeChange', 'single'])
    expect($('.qv-engine-toast').textContent).toBe('已切换为单页')
  })
})

describe('panel placement', () => {
  const desk = { width: 1280, height: 800, portrait: false, compactSidePanels: false, mobileLandscape: false }
  it.each([
    [
      'left under a top toolbar',
      { kind: 'toc', configured: 'left', bar: { top: 12, bottom: 66 }, layout: desk },
      { position: 'left', left: 18, top: 84, bottom: 18, width: 286 },
    ],
    [
      'right above a bottom toolbar',
      { kind: 'thumbs', configured: 'right', bar: { top: 730, bottom: 786 }, barAtBottom: true, layout: desk },
      { position: 'right', right: 18, top: 18, bottom: 88 },
    ],
    [
      'top strip',
      { kind: 'toc', configured: 'top', bar: null, layout: desk },
      { position: 'top', left: 18, right: 18, top: 18, height: 248 },
    ],
    [
      'portrait simulation becomes a full drawer',
      {
        kind: 'search',
        configured: 'left',
        bar: null,
        m: 10,
        layout: { ...desk, width: 390, height: 844, portrait: true, simulatedPortrait: true },
      },
      { position: 'bottom', left: 10, right: 10, top: 10, bottom: 10 },
    ],
    [
      'compact landscape-less phone',
      {
        kind: 'thumbs',
        configured: 'left',
        bar: null,
        layout: { ...desk, width: 700, height: 900, portrait: false, compactSidePanels: true },
      },
      { position: 'bottom', left: 12, bottom: 12, height: 648 },
    ],
  ])('%s', (_name, input, expected) => {
    const layout = input.layout
    expect(panelGeometry({ m: 0, barAtBottom: false, ...input, root: { width: layout.width, height: layout.height } })).toMatchObject(
      expected,
    )
  })
})
