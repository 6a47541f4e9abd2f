import { afterEach, describe, expect, it, vi } from 'vitest'
import { PreviewHostShell } from './host-shell.js'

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

const button = (id) => document.querySelector(`.qv-engine-toolbar-main [data-button-id="${id}"]`)

describe('reader shell', () => {
  afterEach(() => vi.restoreAllMocks())

  it('builds the frame: stage, edge buttons, toolbar with tooltips kept out of title', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    expect([...s.root.children].map((c) => c.className)).toEqual([
      'qv-engine-stage',
      'qv-engine-edge-nav qv-engine-edge-nav-prev',
      'qv-engine-edge-nav qv-engine-edge-nav-next',
      'qv-engine-toolbar',
      'qv-engine-toast',
      'qv-engine-tooltip',
      'qv-engine-sidepanel is-search',
      'qv-engine-sidepanel is-toc',
      'qv-engine-sidepanel is-thumbs',
      'qv-engine-progress-slider',
      'qv-engine-tilt-slider',
      'qv-engine-qr-entry',
      'qv-engine-dialog-overlay',
      'qv-engine-pagemode-overlay',
      'qv-engine-context-menu',
      'qv-engine-language-menu',
    ])
    const next = button('next')
    expect(next.type).toBe('button')
    expect(next.dataset.tooltip).toBe('翻到下一页')
    expect(next.getAttribute('aria-label')).toBe('翻到下一页')
    expect(next.hasAttribute('title')).toBe(false)
    expect(next.querySelector('.qv-engine-sr-only').textContent).toBe('下一页')
    expect(button('home').hidden).toBe(true)
    expect(button('home').disabled).toBe(true)
    expect(s.getStageElement()).toBe(s.root.querySelector('.qv-engine-stage'))
  })

  it('logs and applies the toolbar order', () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    s.applyManagedButtonItems([{ id: 'fullscreen' }, { id: 'next' }])
    expect(info).toHaveBeenLastCalledWith(expect.stringMatching(/^\[QV-TOOLBAR-ORDER\] fullscreen>next>search>home>/))
    const ids = [...document.querySelectorAll('.qv-engine-toolbar-main > *')].map((n) => n.dataset.buttonId)
    expect(ids.slice(0, 3)).toEqual(['fullscreen', 'next', 'search'])
  })

  it.each([
    ['12a', [['onPageSubmit', 12]]],
    ['', []],
    ['x', []],
    [' 0 7', [['onPageSubmit', 7]]],
  ])('page entry %j submits %j', (typed, expected) => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s, calls } = shell()
    s.pageInput.focus()
    s.pageInput.value = typed
    s.pageInput.form.dispatchEvent(new Event('submit', { cancelable: true }))
    expect(calls.filter((c) => c[0] === 'onPageSubmit')).toEqual(expected)
  })

  it('the click that focuses the page field keeps its number selected; a later click may place the caret', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    s.updateState({ label: '3 / 10', displayPage: 3, totalPages: 10 })
    const input = s.pageInput
    const mouse = (type) => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true })
      input.dispatchEvent(event)
      return event
    }
    mouse('mousedown')
    input.focus()
    // As WebKit does: the focusing click puts the caret where it landed.
    input.setSelectionRange(0, 0)
    expect(mouse('mouseup').defaultPrevented).toBe(true)
    expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['3', 0, 1])
    mouse('mousedown')
    expect(mouse('mouseup').defaultPrevented).toBe(false)
  })

  it('a tooltip shown over the zoom button follows its new text once the book is zoomed', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    vi.spyOn(window, 'matchMedia').mockImplementation((query) => ({ matches: query.includes('hover: hover'), media: query }))
    const { s } = shell()
    button('zoomToggle').dispatchEvent(new PointerEvent('pointerover', { bubbles: true, pointerType: 'mouse' }))
    const label = () => s.tooltip.querySelector('.qv-engine-tooltip-label').textContent
    expect([s.tooltip.hidden, label()]).toEqual([false, '放大'])
    s.updateState({ zoomLevel: 2 })
    expect([s.tooltip.hidden, label()]).toEqual([false, '缩小'])
  })

  it.each([
    [
      { canPrev: false, canNext: true, toolbarRtl: false },
      { first: true, prev: true, next: false, last: false },
    ],
    [
      { canPrev: true, canNext: false, toolbarRtl: false },
      { first: false, prev: false, next: true, last: true },
    ],
    [
      { canPrev: false, canNext: true, toolbarRtl: true },
      { first: false, prev: false, next: true, last: true },
    ],
  ])('navigation state %j disables the end buttons %j', (state, disabled) => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    s.updateState({ label: '1 / 10', displayPage: 1, totalPages: 10, ...state })
    expect(Object.fromEntries(['first', 'prev', 'next', 'last'].map((id) => [id, button(id).disabled]))).toEqual(disabled)
    if (state.toolbarRtl) expect(button('prev').dataset.tooltip).toBe('翻到下一页')
    expect(s.edgePrev.disabled).toBe(button('prev').disabled)
  })

  it('shows the playing, muted and zoomed states', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    s.updateState({ autoplayEnabled: true, soundEnabled: false, zoomLevel: 2 })
    expect(button('autoplay').dataset.buttonLabel).toBe('暂停自动翻页')
    expect(button('sound').classList.contains('is-muted')).toBe(true)
    expect(button('sound').dataset.tooltip).toBe('开启声音')
    expect(button('zoomToggle').dataset.buttonLabel).toBe('缩小')
    expect(s.stage.classList.contains('is-zoomed')).toBe(true)
  })

  it('a language switch re-labels the toolbar and announces itself', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    const seen = []
    window.addEventListener('qv-preview-language-change', (e) => seen.push(e.detail), { once: true })
    s.setLanguage('en')
    expect(button('thumbs').dataset.buttonLabel).not.toBe('缩略图')
    expect(document.documentElement.lang).toBe('en')
    expect(seen).toEqual([{ language: 'en', source: 'menu' }])
    s.setLanguage('ar')
    expect(document.documentElement.dir).toBe('rtl')
  })

  it('a simulated viewport is recorded on the root for the reader', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    expect(s.setSimulatedViewport({ device: 'phone', orientation: 'portrait', viewportWidth: 390, viewportHeight: 844 })).toBe(true)
    expect(s.root.__qvLayoutViewport).toEqual({ width: 390, height: 844, device: 'phone', orientation: 'portrait' })
    expect(s.root.dataset.previewNarrow).toBe('true')
    expect(s.isMobileStyleDevice()).toBe(true)
    expect(s.setSimulatedViewport({ device: 'pc' })).toBe(false)
  })

  it('screen margin takes numbers only', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { s } = shell()
    expect(s.setScreenMargin('12')).toBe(false)
    expect(s.setScreenMargin(80)).toBe(true)
    expect(s.getViewportInsets().left).toBe(48)
  })
})
