// Links and text-copy mode over the document strip in Chromium, with a
// generated 12-page PDF read through pdf.js: a link on a later page jumps back
// to its target, and with text-copy mode on the layer over the strip hands the
// wheel, double clicks and touch drags to the strip. With QV_SHOT_DIR set, screenshots are
// written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime } from './runtime-fixtures.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 12
const FROM = 8
const TO = 3
const text = (s, x, y, size = 24) => `BT /F1 ${size} Tf ${x} ${y} Td (${s}) Tj ET\n`

function linksPdf() {
  const pages = Array.from({ length: PAGES }, (_, i) => {
    const n = i + 1
    let content = text(`Page ${n}`, 72, 760)
    if (n === FROM) content += text('Back to page three', 72, 500)
    return { width: 595, height: 842, content, links: n === FROM ? [{ rect: [60, 490, 320, 530], page: TO - 1 }] : [] }
  })
  return makePdf({ pages })
}

let server
let browser
let page
const errors = []
const shotDir = process.env.QV_SHOT_DIR
const shot = async (name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}

before(async () => {
  if (shotDir) mkdirSync(shotDir, { recursive: true })
  const config = {
    title: 'Document links',
    pdfUrl: '/book/links.pdf',
    readingMode: 'document',
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    buttonItems: [{ id: 'textSelect', visible: true }],
  }
  server = await serveRuntime({
    extra: {
      '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` },
      '/book/links.pdf': { body: linksPdf(), type: 'application/pdf' },
    },
  })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1200, height: 800 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
  await page
    .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
      timeout: ceiling(30000),
    })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
  // The strip holds its first page for a moment after opening while sizes settle: wait for that to end.
  await page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.renderer.lock, null, { timeout: ceiling(10000) })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const hit = `.qv-engine-link-page[data-page="${FROM}"] .qv-engine-link-hit`
const scrollPos = () => page.$eval('.qv-document-scroller', (n) => n.scrollTop)
const pageTop = (p) =>
  page.evaluate((n) => {
    const scroller = document.querySelector('.qv-document-scroller').getBoundingClientRect()
    return document.querySelector(`.qv-document-page[data-page="${n}"]`).getBoundingClientRect().top - scroller.top
  }, p)

/** Waits until the strip shows page n and its scrolling has come to rest (a click then lands where it aims). */
const restingAt = (n) =>
  page.waitForFunction(
    (n) => {
      const top = document.querySelector('.qv-document-scroller').scrollTop
      const still = window.__lastStripTop === top
      window.__lastStripTop = top
      return window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === n && still
    },
    n,
    { timeout: ceiling(10000), polling: 100 },
  )

test('a link on a later page of the strip sits on its words and jumps back to its target', async () => {
  await page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(n), FROM)
  await restingAt(FROM)
  await page.waitForSelector(hit, { timeout: ceiling(15000) })
  await shot('document-link-page-8')
  const placed = await page.evaluate((sel) => {
    const button = document.querySelector(sel).getBoundingClientRect()
    const drawn = document.querySelector('.qv-document-page[data-page="8"]').getBoundingClientRect()
    return {
      title: document.querySelector(sel).title,
      u: (button.left + button.width / 2 - drawn.left) / drawn.width,
      v: (button.top + button.height / 2 - drawn.top) / drawn.height,
    }
  }, hit)
  assert.equal(placed.title, `跳转到第 ${TO} 页`)
  // The link box is x 60..320, y 490..530 of a 595 × 842 page (y up).
  assert.ok(Math.abs(placed.u - 190 / 595) < 0.02, `u ${placed.u}`)
  assert.ok(Math.abs(placed.v - (842 - 510) / 842) < 0.02, `v ${placed.v}`)
  await page.click(hit)
  await page.waitForFunction((n) => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === n, TO, { timeout: ceiling(10000) })
  // The target page comes to rest at the top of the strip's free area, just below the toolbar (the scroller's
  // top padding keeps pages clear of it).
  await page.waitForFunction(
    (n) => {
      const scroller = document.querySelector('.qv-document-scroller')
      const top =
        document.querySelector(`.qv-document-page[data-page="${n}"]`).getBoundingClientRect().top - scroller.getBoundingClientRect().top
      const free = parseFloat(getComputedStyle(scroller).paddingTop)
      return Math.abs(top - free) < 4
    },
    TO,
    { timeout: ceiling(10000) },
  )
  assert.deepEqual(errors, [])
})

test('with text-copy mode on, the wheel scrolls the strip and a double click zooms the page; links come back after', async () => {
  await page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(n), FROM)
  await page.waitForSelector(hit, { timeout: ceiling(15000) })
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  await page.waitForSelector('.qv-engine-text-selection-item', { timeout: ceiling(10000) })
  assert.equal(await page.$$eval('.qv-engine-link-hit', (ns) => ns.length), 0)
  await shot('document-text-mode-page-8')
  const top = await pageTop(FROM)
  const scrolled = await scrollPos()
  await page.mouse.move(600, 420)
  await page.mouse.wheel(0, 240)
  await page.waitForFunction((s) => document.querySelector('.qv-document-scroller').scrollTop > s + 100, scrolled, {
    timeout: ceiling(5000),
  })
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.textSelectionEnabled), true)
  assert.ok((await pageTop(FROM)) < top - 100)
  // A double click on a page toggles that page's zoom.
  await page.mouse.dblclick(600, 420)
  await page.waitForSelector('.qv-document-root.is-local-page-zoomed', { timeout: ceiling(5000) })
  await page.waitForSelector('.qv-engine-text-selection-layer:not([hidden]) .qv-engine-text-selection-page', { timeout: ceiling(5000) })
  await shot('document-text-mode-page-zoomed')
  await page.mouse.dblclick(600, 420)
  await page.waitForFunction(() => !document.querySelector('.qv-document-root.is-local-page-zoomed'), null, { timeout: ceiling(5000) })
  // Text-copy mode off: the link buttons return.
  await page.keyboard.press('Escape')
  await page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(n), FROM)
  await page.waitForSelector(hit, { timeout: ceiling(15000) })
  assert.deepEqual(errors, [])
})

/** A one-finger drag through the DevTools protocol, so that the page sees touch pointer events. */
async function touchDrag(from, to, steps = 10) {
  const cdp = await page.context().newCDPSession(page)
  const point = (p) => [{ x: p.x, y: p.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }]
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from) })
  for (let k = 1; k <= steps; k += 1) {
    const at = { x: from.x + ((to.x - from.x) * k) / steps, y: from.y + ((to.y - from.y) * k) / steps }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(at) })
    await page.waitForTimeout(16) // the pace of a finger's move
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] })
  await cdp.detach()
}

const words = `.qv-engine-text-selection-page[data-page="${FROM}"] .qv-engine-text-selection-item`

/** Once the strip has stopped on the page and the text layer is rebuilt over it: where its words are. */
async function settledWords() {
  await page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const s = document.querySelector('.qv-document-scroller')
        const top = s.scrollTop
        setTimeout(() => resolve(s.scrollTop === top), 300)
      }),
    null,
    { timeout: ceiling(10000), polling: 100 },
  )
  await page.waitForSelector(`.qv-engine-text-selection-layer:not([hidden]) ${words}`, { timeout: ceiling(5000) })
  await page.waitForTimeout(200) // the selection stays shown a moment later, not only for one frame
  await page.waitForSelector(`.qv-engine-text-selection-layer:not([hidden]) ${words}`, { timeout: ceiling(5000) })
  return page.$$eval(words, (ns) => {
    const r = ns.find((n) => n.textContent.includes('Back')).getBoundingClientRect()
    return { left: r.left, right: r.right, y: r.top + r.height / 2 }
  })
}

test('with text-copy mode on, a touch drag over the text scrolls the strip while a mouse drag still selects', async () => {
  await page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(n), FROM)
  await page.waitForSelector(hit, { timeout: ceiling(15000) })
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  const box = await settledWords()
  const scrolled = await scrollPos()
  // Starting on the words themselves: the finger must scroll, not select.
  await touchDrag({ x: box.left + 20, y: box.y }, { x: box.left + 20, y: box.y - 260 })
  await page.waitForFunction((s) => document.querySelector('.qv-document-scroller').scrollTop > s + 150, scrolled, {
    timeout: ceiling(5000),
  })
  assert.equal(await page.$$eval('.qv-engine-text-selection-highlight:not(.is-search-result)', (ns) => ns.length), 0)
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.textSelectionEnabled), true)
  await shot('document-text-mode-touch-scrolled')

  // Back on the page, a mouse drag across the words selects them and leaves the strip where it is.
  await page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(n), FROM)
  const again = await settledWords()
  const before = await scrollPos()
  await page.mouse.move(again.left + 1, again.y)
  await page.mouse.down()
  await page.mouse.move(again.right - 1, again.y, { steps: 8 })
  await page.mouse.up()
  await page.waitForSelector('.qv-engine-text-selection-copy:not([hidden])', { timeout: ceiling(5000) })
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.text.layer.selectedText()), 'Back to page three')
  assert.equal(await scrollPos(), before)
  await shot('document-text-mode-mouse-selected')
  await page.keyboard.press('Escape')
  assert.deepEqual(errors, [])
})
