// The built 3D reader on a touch screen in Chromium (software WebGL): a finger
// drag over the text-copy layer selects and never turns the page; the
// progress slider previews pages not loaded yet; the tilt slider, the corner
// QR code and the page-mode control follow resizes and structure changes;
// and a PDF book opened in a small window is drawn sharp once enlarged.
// With QV_SHOT_DIR set, screenshots are written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 30
const W = 420
const H = 594
const LINE = 'Hello brave new world'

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

function pdfBook() {
  const pages = Array.from({ length: 6 }, (_, i) => ({
    width: 595,
    height: 842,
    content: `BT /F1 24 Tf 72 760 Td (Page ${i + 1}) Tj ET\n`,
    links: [],
  }))
  return makePdf({ pages })
}

let server
let browser
const errors = []
const shotDir = process.env.QV_SHOT_DIR

before(async () => {
  if (shotDir) mkdirSync(shotDir, { recursive: true })
  const extra = {
    '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(imageBook())}` },
    '/pdf/config.js': {
      body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify({ title: 'PDF', pdfUrl: '/pdf/book.pdf', flipSpeed: 3, enableSound: false, backgroundMusicUrl: '' })}`,
    },
    '/pdf/book.pdf': { body: pdfBook(), type: 'application/pdf' },
  }
  for (let i = 1; i <= PAGES; i += 1)
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }) }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
})

after(async () => {
  await browser?.close()
  await server?.close()
})

async function openReader(configFile, viewport) {
  const context = await browser.newContext({ viewport, hasTouch: true, acceptDownloads: true })
  const page = await context.newPage()
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(() => {
    window.__turns = 0
    const watch = () => {
      const r = window.__QV_PREVIEW_ENGINE_APP__?.renderer
      if (r && !r.__counted) {
        r.__counted = true
        const original = r.animateToSpread.bind(r)
        r.animateToSpread = (...args) => {
          window.__turns += 1
          return original(...args)
        }
      }
      requestAnimationFrame(watch)
    }
    requestAnimationFrame(watch)
  })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent(configFile)}`)
  await page
    .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
      timeout: ceiling(30000),
    })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
  return { context, page }
}

const shot = async (page, name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}

/** A one-finger drag through the browser's touch input (touch, then pointer events). */
async function touchDrag(page, from, to, steps = 8) {
  const cdp = await page.context().newCDPSession(page)
  const point = (p) => [{ x: Math.round(p.x), y: Math.round(p.y), id: 1 }]
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from) })
  for (let i = 1; i <= steps; i += 1) {
    const t = i / steps
    await cdp.send('Input.dispatchTouchEvent', {
      type: 'touchMove',
      touchPoints: point({ x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t }),
    })
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] })
  await cdp.detach()
}

let reader

test('a finger drag over the text-copy layer selects the line and turns no page', async () => {
  reader = await openReader('/book/config.js', { width: 1280, height: 800 })
  const { page } = reader
  await page.evaluate(() => window.__qvGoToBookPage(null, 4, { instant: true }))
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  const run = `.qv-engine-text-selection-page[data-page="5"] .qv-engine-text-selection-item`
  await page.waitForSelector(run, { timeout: ceiling(10000) })
  const box = await page.$eval(run, (n) => n.getBoundingClientRect().toJSON())
  const y = box.top + box.height / 2
  // Right to left over page 5's line: the way a forward turn is dragged.
  await touchDrag(page, { x: box.right - 2, y }, { x: box.left + 2, y })
  await page.waitForFunction((line) => window.__QV_PREVIEW_ENGINE_APP__.text.layer.selectedText() === line, LINE, {
    timeout: ceiling(5000),
  })
  // The selection drag turns no page: a quiet span after it shows that nothing follows.
  await page.waitForTimeout(400)
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage), 4)
  assert.equal(await page.evaluate(() => window.__turns), 0)
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.isTurnActive()), false)
  await shot(page, 'touch-text-selection')
  // Without the text-copy layer the same drag is the book's: it turns.
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  await page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.textSelectionEnabled)
  await touchDrag(page, { x: box.right - 2, y }, { x: box.left - 300, y }, 12)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === 6, null, { timeout: ceiling(10000) })
})

test('the progress slider previews a page that is not loaded yet with its thumbnail', async () => {
  const { page } = reader
  await page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), null, { timeout: ceiling(10000) })
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(29).thumbUrl), '')
  const rail = await page.$eval('.qv-engine-progress-slider-input', (n) => n.getBoundingClientRect().toJSON())
  await page.mouse.move(rail.right - 3, rail.top + rail.height / 2)
  await page.waitForFunction(
    () => {
      const img = document.querySelector('.qv-engine-progress-preview-image')
      return !document.querySelector('.qv-engine-progress-preview').hidden && !img.hidden && img.naturalWidth > 0
    },
    null,
    { timeout: ceiling(10000) },
  )
  assert.match(await page.getAttribute('.qv-engine-progress-preview-image', 'src'), /\/book\/p(29|30)\.png$/)
  assert.equal(await page.isHidden('.qv-engine-progress-preview-placeholder'), true)
  await shot(page, 'progress-preview')
  await page.mouse.move(640, 80)
})

test('a download item kept in session storage is saved from the download dialog', async () => {
  const { page } = reader
  await page.evaluate(() => {
    sessionStorage.setItem('qv-download-asset:notes', 'data:text/plain;base64,aGVsbG8=')
    window.__qvUpdatePreviewDownloadItems({
      items: [{ id: 'notes', label: 'Notes', type: 'file', storageKey: 'qv-download-asset:notes', fileName: 'notes.txt' }],
    })
  })
  await page.click('[data-button-id="download"].qv-engine-toolbar-button')
  const saved = page.waitForEvent('download', { timeout: ceiling(10000) })
  await page.click('.qv-engine-download-item')
  const download = await saved
  assert.equal(download.suggestedFilename(), 'notes.txt')
  assert.equal(await readFile(await download.path(), 'utf8'), 'hello')
  await page.keyboard.press('Escape')
  await page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.shell.activeDialogKind)
})

const shown = (page, selector) => page.evaluate((s) => !document.querySelector(s).hidden, selector)

test('the corner code, tilt slider and page-mode control follow resizes and structure changes', async () => {
  const { page } = reader
  assert.equal(await shown(page, '.qv-engine-qr-entry'), true)
  assert.equal(await shown(page, '.qv-engine-tilt-slider'), true)
  // Upright: both hidden (the book does not ask for them in portrait).
  await page.setViewportSize({ width: 700, height: 1000 })
  await page.waitForFunction(
    () => document.querySelector('.qv-engine-qr-entry').hidden && document.querySelector('.qv-engine-tilt-slider').hidden,
    null,
    { timeout: ceiling(5000) },
  )
  await page.setViewportSize({ width: 1280, height: 800 })
  await page.waitForFunction(
    () => !document.querySelector('.qv-engine-qr-entry').hidden && !document.querySelector('.qv-engine-tilt-slider').hidden,
    null,
    { timeout: ceiling(5000) },
  )
  assert.match(await page.innerHTML('.qv-engine-qr-svg'), /<svg/)
  // A page-quality change from the host reaches the open book.
  const quality = await page.evaluate(() => {
    window.__qvUpdatePreviewPageQuality({ pageSharpen: 0.3, pageAnisotropy: 2, readingPixelRatioCap: 1.2 })
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    return [r.pageSharpen, r.pageAnisotropy, r.readingPixelRatioCap]
  })
  assert.deepEqual(quality, [0.3, 2, 1.2])
  // The 3D slideshow effects tilt too; the flat ones do not, and have no page mode.
  const structure = async (changes, tilt, pageMode) => {
    await page.evaluate((c) => window.__qvUpdatePreviewStructure(c), changes)
    await page.waitForFunction(
      ([t, m]) =>
        !document.querySelector('.qv-engine-tilt-slider').hidden === t &&
        !document.querySelector('[data-button-id="pageMode"].qv-engine-toolbar-button').hidden === m,
      [tilt, pageMode],
      { timeout: ceiling(15000) },
    )
  }
  await structure({ readingMode: 'slideshow', slideshowEffect: 'star-gate' }, true, false)
  await shot(page, 'tilt-slider-star-gate')
  await structure({ readingMode: 'slideshow', slideshowEffect: 'fade' }, false, false)
  await structure({ readingMode: 'book' }, true, true)
})

test('a PDF book opened in a small window is drawn from sharp pages once the window grows', async () => {
  await reader?.context.close()
  const { page, context } = await openReader('/pdf/config.js', { width: 900, height: 700 })
  const edge = () =>
    page.evaluate(() => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const v = app.pageSource.getRecord(app.currentActualPages()[0]).variants.base
      return v.status === 'ready' ? Math.max(v.viewportWidth, v.viewportHeight) : 0
    })
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRenderLongEdge('base') < 1200)
  await page.waitForFunction(() => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    return app.pageSource.getRecord(app.currentActualPages()[0]).variants.base.status === 'ready'
  })
  const small = await edge()
  assert.ok(small > 0 && small < 1200, `small window page edge ${small}`)
  await page.setViewportSize({ width: 1800, height: 1100 })
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRenderLongEdge('base') >= 1800, null, {
    timeout: ceiling(10000),
  })
  await page.waitForFunction(
    () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const v = app.pageSource.getRecord(app.currentActualPages()[0]).variants.base
      return v.status === 'ready' && Math.max(v.viewportWidth, v.viewportHeight) >= 0.92 * app.pageSource.getRenderLongEdge('base')
    },
    null,
    { timeout: ceiling(20000) },
  )
  const large = await edge()
  assert.ok(large >= 1840, `enlarged window page edge ${large}`)
  await shot(page, 'pdf-enlarged')
  assert.deepEqual(errors, [])
  await context.close()
})
