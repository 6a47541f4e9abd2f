// The built 3D runtime (web/dist/qv-3dbook-runtime) read in WebKitGTK, the
// engine of the studio and of book programs: Debian's MiniBrowser driven by
// WebKitWebDriver against a loopback server, with the generated 12-page book
// of the Chromium reader tests. Real pointer input turns pages; screenshots of
// the reader, a page held mid-turn and every binding at rest are kept.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { miniBrowserMissing, startMiniBrowser } from '../lib/minibrowser.mjs'
import { ENTRY, serveRuntime, solidPng } from '../../../web/tests/browser/runtime-fixtures.mjs'

const PAGES = 12
const W = 210
const H = 297
const BINDINGS = ['saddle-stitch', 'glue', 'hardcover', 'ring', 'thread']
const TOOLBAR = ['search', 'thumbs', 'toc', 'autoplay', 'zoomToggle', 'first', 'prev', 'currentPage', 'next', 'last', 'sound', 'pageMode', 'share', 'download', 'fullscreen']

const skip = miniBrowserMissing() || false
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
  return {
    title: 'Reader test',
    flipSpeed: 3,
    autoplayInterval: 1600,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

// The configuration script runs before the engine: it also keeps the page's uncaught errors for the test.
const CONFIG_SCRIPT = `window.__pageErrors = []
window.addEventListener('error', (e) => { if (!e.target || e.target === window) window.__pageErrors.push(String(e.message)) })
window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push('rejection: ' + String(e.reason && e.reason.message || e.reason)))
window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}`

let server
let mb
let session

before(async () => {
  if (skip) return
  const extra = { '/book/config.js': { body: CONFIG_SCRIPT } }
  for (let i = 1; i <= PAGES; i += 1) {
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }) }
  }
  server = await serveRuntime({ extra })
  mb = await startMiniBrowser({ name: 'runtime-webkit', width: 1280, height: 800 })
  session = mb.session
  await session.cmd('POST', '/url', { url: `${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}` })
  await session.waitFor(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true, {
    timeout: 60_000,
    what: 'the reader to start',
  })
})

after(async () => {
  await mb?.stop()
  await server?.close()
})

const current = () => session.execute(() => window.__qvGetCurrentDisplayPage())
const label = () => session.execute(() => document.querySelector('.qv-engine-page-label').textContent)
const settled = () =>
  session.waitFor(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() && !window.__QV_PREVIEW_ENGINE_APP__.renderer.isAnimating, {
    timeout: 15_000,
    interval: 100,
    what: 'the book at rest',
  })
const waitPage = (page) =>
  session.waitFor((p) => window.__qvGetCurrentDisplayPage() === p, { timeout: 15_000, interval: 100, what: `display page ${page}` }, page)
/** The right page's rectangle on screen, read once the book is at rest. */
const rightPage = () =>
  session.waitFor(
    () => {
      const frames = window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames()
      const f = frames.find((x) => x.slot === 'right') ?? frames[frames.length - 1]
      return f ? { ...f.rect, right: f.rect.left + f.rect.width, bottom: f.rect.top + f.rect.height } : null
    },
    { timeout: 5000, interval: 100, what: 'the right page frame' },
  )

test('the toolbar and the edge buttons show above the book', { skip }, async () => {
  const shown = await session.execute(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect()
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }
    }
    const bar = document.querySelector('.qv-engine-toolbar')
    const next = document.querySelector('.qv-engine-edge-nav-next')
    // What a click at a control's centre reaches: the control itself when nothing covers it.
    const onTop = (e) => {
      const r = e.getBoundingClientRect()
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
      return !!hit && (hit === e || e.contains(hit))
    }
    return {
      ids: [...document.querySelectorAll('.qv-engine-toolbar-main > :not([hidden])')].map((n) => n.dataset.buttonId),
      bar: box(bar),
      barVisible: getComputedStyle(bar).visibility === 'visible' && !bar.hidden,
      nextOnTop: onTop(next),
      prevShown: !document.querySelector('.qv-engine-edge-nav-prev').hidden,
      buttonsOnTop: [...document.querySelectorAll('.qv-engine-toolbar-main > button:not([hidden])')].every(onTop),
      insets: window.__QV_PREVIEW_ENGINE_APP__.shell.getViewportInsets(),
    }
  })
  assert.deepEqual(shown.ids, TOOLBAR)
  assert.ok(shown.barVisible, 'toolbar visible')
  assert.ok(shown.bar.width > 400 && shown.bar.height > 30 && shown.bar.top >= 0 && shown.bar.bottom < 120, JSON.stringify(shown.bar))
  assert.ok(shown.buttonsOnTop, 'no toolbar button is covered')
  assert.ok(shown.prevShown && shown.nextOnTop, 'edge buttons shown and reachable')
  // The book keeps clear of the toolbar.
  assert.ok(shown.insets.top >= shown.bar.bottom, JSON.stringify(shown.insets))
  const page = await rightPage()
  assert.ok(page.top >= shown.bar.bottom, `book top ${page.top} under the toolbar ${shown.bar.bottom}`)
  assert.equal(await label(), '1 / 12')
  assert.equal(await session.execute(() => window.__qvGetDisplayedPageCount()), 12)
  await mb.shot('reader-toolbar')
})

test('the page field jumps to page 7', { skip }, async () => {
  // Focusing the field selects its number; the typed page replaces it.
  await session.click('.qv-engine-page-input')
  await mb.type('7\uE007')
  await waitPage(6)
  await settled()
  assert.deepEqual(await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.currentActualPages()), [6, 7])
  assert.equal(await label(), '6-7 / 12')
})

test('the host jumps to page 3 at once, without a turn', { skip }, async () => {
  const out = await session.execute(() => {
    window.__qvGoToBookPage(null, 3, { instant: true })
    const app = window.__QV_PREVIEW_ENGINE_APP__
    return { current: window.__qvGetCurrentDisplayPage(), pages: app.currentActualPages(), animating: app.renderer.isAnimating }
  })
  assert.deepEqual(out, { current: 2, pages: [2, 3], animating: false })
  await settled()
})

test('the edge button turns a page with a click', { skip }, async () => {
  await session.click('.qv-engine-edge-nav-next')
  await waitPage(4)
  await settled()
  assert.equal(await label(), '4-5 / 12')
})

test('a drag from the right page turns it; held half-way it is shown mid-turn', { skip }, async () => {
  const r = await rightPage()
  const y = (r.top + r.bottom) / 2
  const from = [r.right - 12, y]
  await mb.drag(from, [r.left + r.width * 0.15, y], { hold: true })
  const mid = await session.execute(() => {
    const t = window.__QV_PREVIEW_ENGINE_APP__.renderer.turns
    return { manual: t.manual ? t.manual.mode : null, active: window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() }
  })
  await mb.shot('mid-turn')
  await mb.release()
  assert.equal(mid.manual, 'drag', JSON.stringify(mid))
  await waitPage(6)
  await settled()
  assert.equal(await label(), '6-7 / 12')
})

test('a click on the right page turns it', { skip }, async () => {
  const r = await rightPage()
  await mb.clickAt(r.right - r.width * 0.12, (r.top + r.bottom) / 2)
  await waitPage(8)
  await settled()
})

test('the wheel over the book turns a page forward and back', { skip }, async () => {
  const from = await current()
  await mb.wheel(640, 400, 86)
  await waitPage(from + 2)
  await settled()
  await sleep(300)
  await mb.wheel(640, 400, -86)
  await waitPage(from)
  await settled()
})

test('arrow keys step, and a step before the first page shows the boundary toast', { skip }, async () => {
  // Keys go to the page itself, away from any field (a click on the backdrop would turn a page).
  await session.execute(() => {
    document.activeElement?.blur()
    return window.__qvGoToBookPage(null, 2, { instant: true })
  })
  await mb.type('\uE014')
  await waitPage(4)
  await settled()
  await mb.type('\uE011')
  await waitPage(1)
  await settled()
  await mb.type('\uE012')
  await session.waitFor(() => document.getElementById('preview-message').textContent === '当前已是第一页', {
    timeout: 5000,
    interval: 100,
    what: 'the boundary toast',
  })
  assert.equal(await current(), 1)
})

test('the full-screen button enters and leaves full screen', { skip }, async () => {
  const button = '[data-button-id="fullscreen"].qv-engine-toolbar-button'
  const before = await session.execute(() => [window.innerWidth, window.innerHeight].join('x'))
  await session.click(button)
  await session.waitFor(() => !!document.fullscreenElement, { timeout: 5000, interval: 100, what: 'full screen' })
  await session.waitFor((css) => document.querySelector(css).dataset.buttonLabel === '退出全屏', { timeout: 5000, interval: 100 }, button)
  await session.click(button)
  await session.waitFor(() => !document.fullscreenElement, { timeout: 5000, interval: 100, what: 'back from full screen' })
  // WebKitGTK restores the window size after the fullscreen change event: later clicks need the final layout.
  await session.waitFor((size) => [window.innerWidth, window.innerHeight].join('x') === size, { timeout: 10_000, interval: 100, what: 'the window size back' }, before)
  await settled()
})

test('autoplay advances and stops', { skip }, async () => {
  await session.execute(() => window.__qvGoToBookPage(null, 1, { instant: true }))
  await session.clickDelivered('[data-button-id="autoplay"].qv-engine-toolbar-button')
  await session.waitFor(
    () => document.querySelector('[data-button-id="autoplay"].qv-engine-toolbar-button').dataset.buttonLabel === '暂停自动翻页',
    { timeout: 5000, interval: 100, what: 'the autoplay button to read 暂停自动翻页' },
  )
  await waitPage(2)
  await session.clickDelivered('[data-button-id="autoplay"].qv-engine-toolbar-button')
  assert.equal(await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.autoplayEnabled), false)
  await settled()
})

test('the zoom button zooms in and back out', { skip }, async () => {
  await session.execute(() => window.__qvGoToBookPage(null, 4, { instant: true }))
  await settled()
  await session.click('[data-button-id="zoomToggle"].qv-engine-toolbar-button')
  await session.waitFor(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.getZoom() > 1.2, { timeout: 5000, interval: 100, what: 'zoomed in' })
  await sleep(700)
  // The pointer rests on the button: a tooltip still showing reads its new action.
  const tip = await session.execute(() => {
    const t = document.querySelector('.qv-engine-tooltip')
    return { shown: !t.hidden, text: t.textContent, want: document.querySelector('[data-button-id="zoomToggle"].qv-engine-toolbar-button').dataset.tooltip }
  })
  assert.equal(tip.want, '缩小')
  if (tip.shown) assert.equal(tip.text, tip.want)
  await mb.shot('zoomed')
  await session.click('[data-button-id="zoomToggle"].qv-engine-toolbar-button')
  await session.waitFor(() => Math.abs(window.__QV_PREVIEW_ENGINE_APP__.renderer.getZoom() - 1) < 0.01, {
    timeout: 5000,
    interval: 100,
    what: 'back to 1',
  })
})

test('a second zoom by the button runs on the compositor (a CSS-scaled canvas) and ends sharp', { skip }, async () => {
  // The first zoom on a spread runs frame by frame and primes the compositor (the step above).
  await sleep(800)
  const out = await session.executeAsync(async () => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    const r = app.renderer
    const canvas = r.renderer.domElement
    document.querySelector('[data-button-id="zoomToggle"].qv-engine-toolbar-button').click()
    const started = !!r.compositor.zoomState
    const transforms = []
    while (r.compositor.zoomState) {
      transforms.push(canvas.style.transform)
      await new Promise((done) => setTimeout(done, 30))
    }
    await new Promise((done) => setTimeout(done, 600))
    return { started, transforms, end: { zoom: r.getZoom(), transform: canvas.style.transform, pixelRatio: r.activePixelRatio, max: r.maxPixelRatio } }
  })
  assert.equal(out.started, true, 'zoom runs on the compositor')
  assert.ok(
    out.transforms.some((t) => /scale\((1\.[3-9]|2)/.test(t)),
    JSON.stringify(out.transforms),
  )
  assert.ok(out.end.zoom > 1.2, `zoom ${out.end.zoom}`)
  assert.match(out.end.transform, /scale\(1\)/)
  assert.equal(out.end.pixelRatio, out.end.max, 'full sharpness after the zoom')
  await session.click('[data-button-id="zoomToggle"].qv-engine-toolbar-button')
  await session.waitFor(() => Math.abs(window.__QV_PREVIEW_ENGINE_APP__.renderer.getZoom() - 1) < 0.01, {
    timeout: 5000,
    interval: 100,
    what: 'back to 1',
  })
  await settled()
})

test('every binding style draws at rest on the closed cover', { skip }, async () => {
  // Inside the book every binding but the ring shades the gutter alike; the cover shows each one's own look.
  await session.execute(() => window.__qvGoToBookPage(null, 1, { instant: true }))
  await mb.moveTo(640, 790)
  await settled()
  for (const binding of BINDINGS) {
    const style = await session.execute((b) => {
      const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
      r.setBindingOptions({ bookBindingStyle: b })
      return r.binding
    }, binding)
    assert.equal(style, binding)
    await sleep(400)
    await mb.shot(`binding-${binding}`)
  }
})

test('the book light shades a page held mid-turn, and can be switched off or moved', { skip }, async () => {
  await session.execute(() => window.__qvGoToBookPage(null, 4, { instant: true }))
  await settled()
  // The light shows where a page lifts: the page is held half-way over while the light changes.
  const r = await rightPage()
  const y = (r.top + r.bottom) / 2
  await mb.drag([r.right - 12, y], [r.left + r.width * 0.45, y], { hold: true })
  const shots = []
  for (const [label, options] of [
    ['light-right', { bookGlobalLightingEnabled: true, lightPosition: 'right' }],
    ['light-off', { bookGlobalLightingEnabled: false }],
    ['light-left', { bookGlobalLightingEnabled: true, lightPosition: 'left' }],
  ]) {
    await session.execute((o) => window.__QV_PREVIEW_ENGINE_APP__.renderer.setLightingOptions(o), options)
    await sleep(400)
    const file = await mb.shot(label)
    shots.push(readFileSync(file))
  }
  await session.execute(() =>
    window.__QV_PREVIEW_ENGINE_APP__.renderer.setLightingOptions({ bookGlobalLightingEnabled: true, lightPosition: 'right' }),
  )
  await mb.release()
  await settled()
  assert.notDeepEqual(shots[0], shots[1], 'switching the light off changes the picture')
  assert.notDeepEqual(shots[0], shots[2], 'the light on the other side changes the picture')
})

test('no page errors', { skip }, async () => {
  assert.deepEqual(await session.execute(() => window.__pageErrors), [])
})
