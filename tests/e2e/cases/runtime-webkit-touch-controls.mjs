// The built 3D runtime in WebKitGTK (Debian's MiniBrowser driven by
// WebKitWebDriver against a loopback server), for what a reader sees on
// touch screens and around the book: a finger drag (simulated touches) over
// the text-copy layer turns no page while the line can be selected, the
// progress slider previews pages not loaded yet, the corner code and the
// tilt slider follow window resizes and structure changes, a failing page
// reports over the window even when it is not in view, and a PDF book seen
// through the studio's phone preview is drawn sharp again on the desktop.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { miniBrowserMissing, startMiniBrowser } from '../lib/minibrowser.mjs'
import { ENTRY, serveRuntime, solidPng } from '../../../web/tests/browser/runtime-fixtures.mjs'
import { makePdf } from '../../../web/tests/browser/fixtures/pdf-fixtures.mjs'

const PAGES = 30
const MISSING = 20
const W = 420
const H = 594
const LINE = 'Hello brave new world'

const skip = miniBrowserMissing() || false
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

const ERRORS_SCRIPT = `window.__pageErrors = []
window.addEventListener('error', (e) => { if (!e.target || e.target === window) window.__pageErrors.push(String(e.message)) })
window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push('rejection: ' + String(e.reason && e.reason.message || e.reason)))
`

function imageBook() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({
    page: i + 1,
    base: `/book/p${i + 1}.png`,
    baseWidth: W,
    baseHeight: H,
    textItems: [{ str: LINE, left: 0.1, top: 0.45, width: 0.8, height: 0.06 }],
  }))
  return {
    title: 'Touch test',
    flipSpeed: 3,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    enableProgressSlider: true,
    enableTiltSlider: true,
    enableQrCode: true,
    shareUrl: 'https://example.com/book',
    buttonItems: [{ id: 'textSelect', visible: true }],
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

const pdfConfig = {
  title: 'PDF',
  pdfUrl: '/pdf/book.pdf',
  flipSpeed: 3,
  enableSound: false,
  backgroundMusicUrl: '',
}

let server
let mb
let session

async function open(configFile) {
  await session.cmd('POST', '/url', {
    url: `${server.url}${ENTRY}?configFile=${encodeURIComponent(configFile)}`,
  })
  await session.waitFor(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true, {
    timeout: 60_000,
    what: 'the reader to start',
  })
}

/** Grows or shrinks the window until the page area is width × height. */
async function resizePage(width, height) {
  let rect = await session.cmd('GET', '/window/rect')
  for (let i = 0; i < 4; i++) {
    const inner = await session.execute(() => [window.innerWidth, window.innerHeight])
    if (inner[0] === width && inner[1] === height) return
    rect = {
      width: rect.width + width - inner[0],
      height: rect.height + height - inner[1],
    }
    await session.cmd('POST', '/window/rect', rect)
    await sleep(250)
  }
}

before(async () => {
  if (skip) return
  const pages = Array.from({ length: 6 }, (_, i) => ({
    width: 595,
    height: 842,
    content: `BT /F1 24 Tf 72 760 Td (Page ${i + 1}) Tj ET\n`,
    links: [],
  }))
  const extra = {
    '/book/config.js': {
      body: `${ERRORS_SCRIPT}window.__QV_BOOK_CONFIG__ = ${JSON.stringify(imageBook())}`,
    },
    '/pdf/config.js': {
      body: `${ERRORS_SCRIPT}window.__QV_BOOK_CONFIG__ = ${JSON.stringify(pdfConfig)}`,
    },
    '/pdf/book.pdf': { body: makePdf({ pages }), type: 'application/pdf' },
  }
  for (let i = 1; i <= PAGES; i += 1)
    if (i !== MISSING)
      extra[`/book/p${i}.png`] = {
        body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }),
      }
  server = await serveRuntime({ extra, missing: [`/book/p${MISSING}.png`] })
  mb = await startMiniBrowser({
    name: 'runtime-webkit-touch',
    width: 1280,
    height: 800,
  })
  session = mb.session
  await open('/book/config.js')
})

after(async () => {
  await mb?.stop()
  await server?.close()
})

const settled = () =>
  session.waitFor(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), {
    timeout: 15_000,
    interval: 100,
    what: 'the book at rest',
  })

/** A one-finger drag made of touch events (this desktop engine has no touch screen) over `selector` or the stage. */
const simulatedTouchDrag = (selector, fromX, toX, y) =>
  session.execute(
    (sel, x0, x1, yy) => {
      const stage = window.__QV_PREVIEW_ENGINE_APP__.shell.getStageElement()
      const target = sel ? document.querySelector(sel) : stage
      const fire = (type, x, id) => {
        const point = {
          identifier: id,
          clientX: x,
          clientY: yy,
          pageX: x,
          pageY: yy,
          target,
        }
        const event = new Event(type, { bubbles: true, cancelable: true })
        Object.defineProperty(event, 'touches', {
          value: type === 'touchend' ? [] : [point],
        })
        Object.defineProperty(event, 'changedTouches', { value: [point] })
        target.dispatchEvent(event)
      }
      fire('touchstart', x0, 1)
      for (let i = 1; i <= 10; i += 1) fire('touchmove', x0 + ((x1 - x0) * i) / 10, 1)
      fire('touchend', x1, 1)
      return true
    },
    selector,
    fromX,
    toX,
    y,
  )

test('a finger drag over the text-copy layer turns no page, and the line can be selected there', { skip }, async () => {
  await session.execute(() => window.__qvGoToBookPage(null, 4, { instant: true }))
  await settled()
  await session.execute(() => document.querySelector('[data-button-id="textSelect"].qv-engine-toolbar-button').click())
  const run = '.qv-engine-text-selection-page[data-page="5"] .qv-engine-text-selection-item'
  const box = await session.waitFor(
    (sel) => {
      const n = document.querySelector(sel)
      return n && n.getBoundingClientRect().width > 20 ? n.getBoundingClientRect().toJSON() : null
    },
    { timeout: 15_000, what: 'the text runs of page 5' },
    run,
  )
  const y = box.top + box.height / 2
  await simulatedTouchDrag('.qv-engine-text-selection-layer', box.right - 2, box.left - 200, y)
  await sleep(600)
  assert.equal(await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage), 4)
  assert.equal(await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.isTurnActive()), false)
  // The drag itself selects, here with the mouse (WebKitGTK on the desktop sends no touches).
  await mb.drag([box.left + 2, y], [box.right - 2, y], { steps: 6 })
  await session.waitFor(
    (line) => window.__QV_PREVIEW_ENGINE_APP__.text.layer.selectedText() === line,
    { timeout: 5_000, what: 'the selected line' },
    LINE,
  )
  await mb.shot('touch-drag-over-text')
  // The same finger drag on the bare stage is the book's: it turns.
  await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.toggleTextSelection())
  await simulatedTouchDrag('', box.right - 2, box.left - 200, y)
  await session.waitFor(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === 6, {
    timeout: 15_000,
    interval: 100,
    what: 'the turn to 6',
  })
  await settled()
})

test('the progress slider previews a page that is not loaded yet', { skip }, async () => {
  assert.equal(await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(29).thumbUrl), '')
  const rail = await session.execute(() => document.querySelector('.qv-engine-progress-slider-input').getBoundingClientRect().toJSON())
  await mb.moveTo(rail.right - 3, rail.top + rail.height / 2)
  await session.waitFor(
    () => {
      const img = document.querySelector('.qv-engine-progress-preview-image')
      return !document.querySelector('.qv-engine-progress-preview').hidden && !img.hidden && img.naturalWidth > 0 && img.getAttribute('src')
    },
    { timeout: 15_000, what: 'the preview image' },
  )
  assert.match(
    await session.execute(() => document.querySelector('.qv-engine-progress-preview-image').getAttribute('src')),
    /\/book\/p(29|30)\.png$/,
  )
  await mb.shot('progress-preview')
  await mb.moveTo(640, 300)
})

test('the corner code and the tilt slider follow window resizes and structure changes', { skip }, async () => {
  const visible = () =>
    session.execute(() => [!document.querySelector('.qv-engine-qr-entry').hidden, !document.querySelector('.qv-engine-tilt-slider').hidden])
  assert.deepEqual(await visible(), [true, true])
  await resizePage(700, 1000)
  await session.waitFor(
    () => document.querySelector('.qv-engine-qr-entry').hidden && document.querySelector('.qv-engine-tilt-slider').hidden,
    {
      timeout: 10_000,
      what: 'both hidden upright',
    },
  )
  await resizePage(1280, 800)
  await session.waitFor(
    () => !document.querySelector('.qv-engine-qr-entry').hidden && !document.querySelector('.qv-engine-tilt-slider').hidden,
    {
      timeout: 10_000,
      what: 'both shown lying down',
    },
  )
  const structure = async (changes, tilt) => {
    await session.execute((c) => window.__qvUpdatePreviewStructure(c), changes)
    await session.waitFor(
      (t) => !document.querySelector('.qv-engine-tilt-slider').hidden === t,
      { timeout: 20_000, what: `tilt slider ${tilt}` },
      tilt,
    )
  }
  await structure({ readingMode: 'slideshow', slideshowEffect: 'star-gate' }, true)
  await sleep(800)
  await mb.shot('tilt-slider-star-gate')
  await structure({ readingMode: 'slideshow', slideshowEffect: 'fade' }, false)
  await structure({ readingMode: 'book' }, true)
  await settled()
})

test('a page that fails out of view reports over the window', { skip }, async () => {
  await session.execute(
    (p) =>
      window.__QV_PREVIEW_ENGINE_APP__.pageSource.warmPages([p], {
        priority: 'high',
      }),
    MISSING,
  )
  const text = await session.waitFor(
    () => {
      const el = document.getElementById('preview-message')
      return !el.hidden && el.dataset.kind === 'overlay' ? el.textContent : ''
    },
    { timeout: 15_000, what: 'the failure message' },
  )
  assert.equal(text, `第 ${MISSING} 页渲染失败：页面图片资源加载失败。`)
  // It stays until another message replaces it.
  await sleep(1500)
  assert.equal(await session.execute(() => document.getElementById('preview-message').textContent), text)
  assert.equal(await session.execute(() => getComputedStyle(document.getElementById('preview-message')).position), 'fixed')
  await mb.shot('failure-message')
  assert.deepEqual(await session.execute(() => window.__pageErrors), [])
})

test("a PDF book seen through the studio's phone preview is drawn sharp again on the desktop", { skip }, async () => {
  await open('/pdf/config.js')
  const edge = () =>
    session.execute(() => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const v = app.pageSource.getRecord(app.currentActualPages()[0]).variants.base
      return v.status === 'ready' ? Math.max(v.viewportWidth, v.viewportHeight) : 0
    })
  const device = (device, width, height) =>
    session.execute(
      (d, w, h) =>
        window.__qvUpdatePreviewViewport({
          device: d,
          viewportWidth: w,
          viewportHeight: h,
          orientation: w > h ? 'landscape' : 'portrait',
        }),
      device,
      width,
      height,
    )
  const settledAt = (low, high) =>
    session.waitFor(
      (lo, hi) => {
        const app = window.__QV_PREVIEW_ENGINE_APP__
        const v = app.pageSource.getRecord(app.currentActualPages()[0]).variants.base
        const e = Math.max(v.viewportWidth, v.viewportHeight)
        return v.status === 'ready' && e >= lo && e <= hi
      },
      {
        timeout: 30_000,
        interval: 200,
        what: `a page between ${low} and ${high} pixels`,
      },
      low,
      high,
    )
  await settledAt(1840, 2400)
  await device('phone', 390, 844)
  await settledAt(600, 1100)
  const small = await edge()
  await device('pc', 1280, 800)
  await settledAt(1840, 2400)
  assert.ok((await edge()) > small)
  await mb.shot('pdf-desktop-again')
  assert.deepEqual(await session.execute(() => window.__pageErrors), [])
})
