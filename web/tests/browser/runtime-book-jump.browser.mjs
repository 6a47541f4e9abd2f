// A far jump in the 3D reader (Chromium, software WebGL) on a local book of
// 28 pages that look and weigh like real ones (small text and a photograph,
// 1350 × 1908): the turn lands with the target pages drawn, not their loading
// placeholders. With QV_SHOT_DIR set, the book at landing is written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser } from './harness.mjs'
import { ENTRY, bookPagePng, serveRuntime } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 28
const shotDir = process.env.QV_SHOT_DIR

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: 1350, baseHeight: 1908 }))
  return {
    title: 'Jump test',
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

let server
let browser
let page
const errors = []

before(async () => {
  const extra = { '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}` } }
  for (let i = 1; i <= PAGES; i += 1) extra[`/book/p${i}.png`] = { body: bookPagePng(i) }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  // What the book shows the moment a turn lands: the frame drawn then, and whether a placeholder is on it.
  await page.addInitScript(() => {
    window.__landings = []
    const seen = new WeakSet()
    const watch = () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const r = app?.renderer
      if (r?.handlers && !seen.has(r)) {
        seen.add(r)
        const original = r.handlers.onAnimationComplete
        r.handlers.onAnimationComplete = (...args) => {
          r.renderFrame()
          const gl = r.renderer.domElement
          const copy = document.createElement('canvas')
          copy.width = gl.width
          copy.height = gl.height
          copy.getContext('2d').drawImage(gl, 0, 0)
          const scale = gl.width / gl.clientWidth
          window.__landings.push({
            page: app.currentDisplayPage,
            placeholder: r.faceTextures.loadingVisible(),
            at: Math.round(performance.now()),
            pages: [22, 23].map((p) => app.pageSource.getRecord(p).status),
            frames: r.getVisiblePageFrames().map((f) => ({ page: f.actualPage, rect: f.rect })),
            scale,
            png: copy.toDataURL('image/png'),
          })
          return original?.(...args)
        }
      }
      requestAnimationFrame(watch)
    }
    requestAnimationFrame(watch)
  })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
  await page
    .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
      timeout: ceiling(30000),
    })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
  if (shotDir) mkdirSync(shotDir, { recursive: true })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const atRest = () =>
  page.waitForFunction(
    () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      return !app.isTurnActive() && !app.renderer.isAnimating && !app.renderer.faceTextures.loadingVisible()
    },
    null,
    { timeout: ceiling(20000) },
  )

/** The mean colour of the photograph on a page of the landing frame (upper middle of the page). */
async function photoColour(landing, pageNumber) {
  const frame = landing.frames.find((f) => f.page === pageNumber)
  assert.ok(frame, `page ${pageNumber} on screen at landing: ${JSON.stringify(landing.frames)}`)
  const { rect } = frame
  return page.evaluate(
    async ({ png, box }) => {
      const img = new Image()
      img.src = png
      await img.decode()
      const c = document.createElement('canvas')
      c.width = img.width
      c.height = img.height
      const ctx = c.getContext('2d')
      ctx.drawImage(img, 0, 0)
      const d = ctx.getImageData(box.x, box.y, box.w, box.h).data
      const sum = [0, 0, 0]
      for (let i = 0; i < d.length; i += 4) for (let k = 0; k < 3; k += 1) sum[k] += d[i + k]
      return sum.map((v) => Math.round(v / (d.length / 4)))
    },
    {
      png: landing.png,
      box: {
        x: Math.round((rect.left + rect.width * 0.3) * landing.scale),
        y: Math.round((rect.top + rect.height * 0.18) * landing.scale),
        w: Math.round(rect.width * 0.4 * landing.scale),
        h: Math.round(rect.height * 0.12 * landing.scale),
      },
    },
  )
}

test('a jump of ten spreads lands with the target pages drawn, not placeholders', async () => {
  await page.click('[data-button-id="next"].qv-engine-toolbar-button')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 2)
  await atRest()
  // The wait a jump allows its pages (900 ms by default, covered by the flip pool's unit tests) is
  // stretched here so that the landing shows whether the turn waits for its pages and picks them up,
  // however busy the machine is: on a loaded one decoding two pages under a turn takes seconds.
  await page.evaluate((ms) => (window.__QV_PREVIEW_ENGINE_APP__.jumpLandingWaitMs = ms), ceiling(5000))
  const before = await page.evaluate(() => window.__landings.length)
  await page.click('.qv-engine-page-input')
  await page.keyboard.type('22')
  const asked = await page.evaluate(() => performance.now())
  await page.keyboard.press('Enter')
  await page.waitForFunction((n) => window.__landings.length > n && !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), before, {
    timeout: ceiling(15000),
  })
  const landing = await page.evaluate(() => window.__landings.at(-1))
  if (shotDir) writeFileSync(path.join(shotDir, 'jump-landing.png'), Buffer.from(landing.png.split(',')[1], 'base64'))
  assert.equal(landing.page, 22)
  const took = `landed ${landing.at - Math.round(asked)} ms after the jump, target pages ${landing.pages}`
  assert.equal(landing.placeholder, false, `a loading placeholder on the book as the jump lands (${took})`)
  // The photographs of both pages are there (a placeholder is near white where they stand).
  for (const p of [22, 23]) {
    const colour = await photoColour(landing, p)
    assert.ok(Math.min(...colour) < 200, `page ${p} shows its photograph at landing: ${colour}`)
  }
  assert.deepEqual(errors, [])
})
