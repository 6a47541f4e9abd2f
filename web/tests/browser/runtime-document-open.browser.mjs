// A 500-page document book opened at page 300 whose page images turn out
// wider than the manifest said: while the sizes arrive and the strip is laid
// out again, the reader stays at page 300.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 500
const START = 300

let server
let browser
let page
const errors = []

before(async () => {
  // The manifest announces portrait pages; the images are landscape.
  const png = solidPng(297, 210, [90, 140, 200], { band: 3 })
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: 210, baseHeight: 297 }))
  const config = {
    title: 'Long document',
    readingMode: 'document',
    startPage: START,
    backgroundMode: 'static',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: PAGES, pages },
  }
  const extra = { '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` } }
  // Later pages arrive late, so their sizes change the layout after the opening.
  for (let i = 1; i <= PAGES; i += 1) extra[`/book/p${i}.png`] = { body: png, delayMs: i === START ? 0 : 150 + (i % 7) * 60 }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1000, height: 760 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true, null, { timeout: ceiling(30000) })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

test('the opening page stays in view while page sizes settle', async () => {
  const samples = []
  for (let i = 0; i < 8; i += 1) {
    samples.push(
      await page.evaluate(() => {
        const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
        const m = r.metrics[299]
        return {
          offset: Math.round(r.scroller.scrollTop - m.start),
          aspect: m.width / m.height,
          current: window.__qvGetCurrentDisplayPage(),
        }
      }),
    )
    await new Promise((r) => setTimeout(r, 200)) // the sampling interval while the pages load
  }
  const last = samples.at(-1)
  assert.ok(Math.abs(last.aspect - 297 / 210) < 0.01, `page 300 was laid out with its real size: ${last.aspect}`)
  for (const s of samples) assert.equal(s.current, START)
  assert.ok(Math.abs(last.offset) <= 1, `page 300 at the top of the strip: ${JSON.stringify(samples)}`)
  const requested = new Set(server.requests.filter((r) => /^\/book\/p\d+\.png/.test(r)).map((r) => Number(/p(\d+)/.exec(r)[1])))
  assert.ok(
    [...requested].every((p) => Math.abs(p - START) <= 8),
    `only pages near 300 load: ${[...requested].sort((a, b) => a - b)}`,
  )
  assert.deepEqual(errors, [])
})

test('a wheel by the reader ends the lock and scrolls freely', async () => {
  await page.mouse.move(500, 400)
  await page.mouse.wheel(0, 900)
  await page
    .waitForFunction(
      () => {
        const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
        return r.scroller.scrollTop - r.metrics[299].start > 500
      },
      null,
      { timeout: ceiling(5000) },
    )
    .catch(() => {}) // the assertion below says by how much
  const offset = await page.evaluate(() => {
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    return r.scroller.scrollTop - r.metrics[299].start
  })
  assert.ok(offset > 500, `scrolled past page 300's start by ${offset}`)
})
