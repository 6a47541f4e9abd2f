// A generated book configured as a slideshow, read through the built entry
// page in Chromium: slides step with their transition, swipes step, and a
// live effect change keeps the slideshow. With QV_SHOT_DIR set, screenshots
// mid-transition and at rest are written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 8
const W = 210
const H = 297
const shotDir = process.env.QV_SHOT_DIR

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
  return {
    title: 'Slideshow test',
    readingMode: 'slideshow',
    slideshowEffect: 'push',
    // Slow enough that a transition can be looked at while it runs.
    flipSpeed: 0.5,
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
  for (let i = 1; i <= PAGES; i += 1)
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }) }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  if (shotDir) mkdirSync(shotDir, { recursive: true })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
  await page
    .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
      timeout: ceiling(30000),
    })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const shot = async (name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}
const current = () => page.evaluate(() => window.__qvGetCurrentDisplayPage())
const slides = () =>
  page.$$eval('.qv-slideshow-slide', (nodes) =>
    nodes.map((n) => ({
      page: Number(n.dataset.actualPage),
      transform: getComputedStyle(n).transform,
      opacity: Number(getComputedStyle(n).opacity),
    })),
  )
const settled = () =>
  page.waitForFunction(
    () => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() && document.querySelectorAll('.qv-slideshow-slide').length === 1,
    null,
    { timeout: ceiling(10000) },
  )
const shownPage = async () => {
  await page.waitForFunction(() => document.querySelector('.qv-slideshow-canvas'), null, { timeout: ceiling(10000) })
  return page.$eval('.qv-slideshow-slide', (n) => Number(n.dataset.actualPage))
}

test('a slideshow book shows one page on the slideshow stage, not the 3D book', async () => {
  assert.equal(await page.$$eval('.qv-slideshow-root', (n) => n.length), 1)
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.currentMode), 'slideshow')
  assert.equal(await current(), 1)
  assert.equal(await shownPage(), 1)
  const box = await page.$eval('.qv-slideshow-page', (n) => n.getBoundingClientRect().toJSON())
  assert.ok(Math.abs(box.width / box.height - W / H) < 0.01, `page keeps its aspect: ${box.width}×${box.height}`)
  await shot('slideshow-rest-page1')
})

test('the next button pushes the next slide in and the current page follows', async () => {
  await page.click('[data-button-id="next"]')
  await page.waitForFunction(() => document.querySelectorAll('.qv-slideshow-slide').length === 2, null, { timeout: ceiling(5000) })
  await page.waitForTimeout(500) // part-way through the push: the moment the test looks at
  const mid = await slides()
  assert.deepEqual(
    mid.map((s) => s.page),
    [1, 2],
  )
  const [out, inc] = await page.evaluate(
    (list) => list.map((s) => new DOMMatrixReadOnly(s.transform === 'none' ? undefined : s.transform).m41),
    mid,
  )
  assert.ok(out < 0 && inc > 0, `mid-push the old slide moves left (${out}) and the new one comes from the right (${inc})`)
  await shot('slideshow-push-mid')
  await settled()
  assert.equal(await current(), 2)
  assert.equal(await shownPage(), 2)
  assert.equal((await slides())[0].transform, 'none')
})

test('a swipe to the left steps forward and one to the right steps back; the first page does not step back', async () => {
  const swipe = async (from, to) => {
    await page.mouse.move(from, 400)
    await page.mouse.down()
    for (let i = 1; i <= 6; i += 1) await page.mouse.move(from + ((to - from) * i) / 6, 400)
    await page.mouse.up()
    await settled()
  }
  await swipe(800, 500)
  assert.equal(await current(), 3)
  assert.equal(await shownPage(), 3)
  await swipe(500, 800)
  assert.equal(await current(), 2)
  await swipe(500, 800)
  assert.equal(await current(), 1)
  await swipe(500, 800)
  assert.equal(await current(), 1)
  assert.equal(await shownPage(), 1)
})

test('a drag shows both slides under the pointer; a short one springs back, a long one commits', async () => {
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.dragTargets?.next)
  await page.mouse.move(900, 400)
  await page.mouse.down()
  for (let x = 890; x >= 700; x -= 10) await page.mouse.move(x, 400)
  const during = await slides()
  assert.deepEqual(
    during.map((s) => s.page),
    [1, 2],
  )
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.isTurnActive()), true)
  await shot('slideshow-push-drag')
  for (let x = 700; x <= 880; x += 20) await page.mouse.move(x, 400)
  await page.mouse.up()
  await settled()
  assert.equal(await current(), 1, 'a 20-pixel drag springs back')
  assert.equal(await shownPage(), 1)
  await page.mouse.move(900, 400)
  await page.mouse.down()
  for (let x = 880; x >= 660; x -= 20) await page.mouse.move(x, 420)
  await page.mouse.up()
  await settled()
  assert.equal(await current(), 2)
  assert.equal(await shownPage(), 2)
  await page.click('[data-button-id="prev"]')
  await settled()
  assert.equal(await current(), 1)
})

test('a zoomed slide pans under a drag up to its edge without stepping; zooming back out recentres it', async () => {
  const rect = () => page.$eval('.qv-slideshow-page', (n) => n.getBoundingClientRect().toJSON())
  const centre = (r) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 })
  const drag = async (dx, dy) => {
    await page.mouse.move(640, 400)
    await page.mouse.down()
    for (let i = 1; i <= 5; i += 1) await page.mouse.move(640 + (dx * i) / 5, 400 + (dy * i) / 5)
    await page.mouse.up()
  }
  const rest = await rect()
  await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.setZoom(2, { animate: false }))
  const zoomed = await rect()
  assert.ok(Math.abs(zoomed.width - 2 * rest.width) < 1, `zoom 2 doubles the page: ${rest.width} → ${zoomed.width}`)
  assert.equal(await page.$eval('.qv-slideshow-root', (n) => n.classList.contains('is-zoomed')), true)

  await drag(0, 60)
  const panned = await rect()
  assert.ok(Math.abs(centre(panned).y - centre(zoomed).y - 60) < 1, 'a 60-pixel drag pans the taller-than-stage page by 60 pixels')
  assert.equal(await current(), 1, 'a pan never steps')
  assert.equal(await page.$eval('.qv-slideshow-root', (n) => n.classList.contains('is-panning')), false)

  await drag(0, -3000)
  const atEdge = await rect()
  await drag(0, -200)
  const further = await rect()
  assert.ok(centre(zoomed).y - centre(atEdge).y < 3000, 'a far drag stops at the page edge')
  assert.ok(Math.abs(centre(further).y - centre(atEdge).y) < 1, 'past the edge a drag moves nothing')

  await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.setZoom(1, { duration: 200 }))
  await page.waitForFunction(() => !document.querySelector('.qv-slideshow-root.is-zoom-animating'), null, { timeout: ceiling(5000) })
  const back = await rect()
  for (const k of ['left', 'top', 'width', 'height']) assert.ok(Math.abs(back[k] - rest[k]) < 1, `zoom 1 restores the page's ${k}`)
  assert.equal(await page.$eval('.qv-slideshow-root', (n) => n.classList.contains('is-zoomed')), false)
})

test('the host may switch a live slideshow to a transition the configuration does not offer', async () => {
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({ slideshowEffect: 'cube' })), true)
  await page.waitForFunction(
    () => window.__QV_PREVIEW_ENGINE_APP__.config.slideshowEffect === 'cube' && document.querySelector('.qv-slideshow-root'),
  )
  await settled()
  await page.click('[data-button-id="next"]')
  await page.waitForFunction(() => document.querySelectorAll('.qv-slideshow-slide').length === 2, null, { timeout: ceiling(5000) })
  await page.waitForTimeout(500) // part-way through the step, as above
  const origins = await page.$$eval('.qv-slideshow-slide', (nodes) => nodes.map((n) => n.style.transformOrigin))
  assert.deepEqual(origins, ['100% 50%', '0% 50%'])
  await shot('slideshow-cube-mid')
  await settled()
  assert.equal(await current(), 2)
  assert.equal(await shownPage(), 2)
  assert.deepEqual(errors, [])
})
