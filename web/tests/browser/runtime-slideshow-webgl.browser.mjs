// A generated 30-page book configured as a star-gate slideshow, read through
// the built entry page in Chromium (software WebGL): cards step through
// space, swipes step, and a live change to the cinema reel keeps the WebGL
// stage. With QV_SHOT_DIR set, screenshots mid-step and at rest are written.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 30
const W = 210
const H = 297
const shotDir = process.env.QV_SHOT_DIR

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
  return {
    title: 'WebGL slideshow test',
    readingMode: 'slideshow',
    slideshowEffect: 'star-gate',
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
  // The last page arrives late: its card shows the loading placeholder first.
  extra[`/book/p${PAGES}.png`].delayMs = 2500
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
const app = (fn) => page.evaluate(fn)
// Software WebGL draws slowly and a screenshot waits for a new frame, so the
// running step is slowed a thousandfold at progress t while it is taken.
const shotMidStep = async (name, t) => {
  if (!shotDir) return
  await page.evaluate((t) => {
    const s = window.__QV_PREVIEW_ENGINE_APP__.renderer.step
    if (!s) throw new Error('the step ended before its screenshot')
    s.realDuration = s.duration
    s.duration *= 1000
    s.start = performance.now() - t * s.duration
  }, t)
  await shot(name)
  await page.evaluate(() => {
    const s = window.__QV_PREVIEW_ENGINE_APP__.renderer.step
    if (s) Object.assign(s, { duration: s.realDuration, start: performance.now() - s.realDuration / 2 })
  })
}
const settled = () => page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), null, { timeout: ceiling(10000) })
const frame = () => app(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames()[0] ?? null)
const cards = () => app(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.stage.children.length)

test('a star-gate book is drawn on the WebGL stage with one card at rest', async () => {
  assert.equal(await page.$$eval('.qv-slideshow-webgl-root canvas.qv-slideshow-webgl-canvas', (n) => n.length), 1)
  assert.equal(await page.$$eval('.qv-slideshow-slide', (n) => n.length), 0)
  assert.equal(await current(), 1)
  assert.equal(await cards(), 1)
  const f = await frame()
  assert.equal(f.actualPage, 1)
  assert.ok(Math.abs(f.rect.width / f.rect.height - W / H) < 0.02, `the card keeps the page aspect: ${f.rect.width}×${f.rect.height}`)
  await shot('stargate-rest-page1')
})

test('the next button flies the page past the viewer and the next one emerges', async () => {
  await page.click('[data-button-id="next"]')
  await page.waitForTimeout(450) // part-way through the flight: the moment the test looks at
  const mid = await app(() => {
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    return { animating: r.isAnimating, cards: r.stage.children.length, frames: r.getVisiblePageFrames().length, at: performance.now() }
  })
  assert.deepEqual({ ...mid, at: 0 }, { animating: true, cards: 2, frames: 0, at: 0 }, 'two cards and no page frame while the step runs')
  await shotMidStep('stargate-forward-mid', 0.45)
  await settled()
  assert.equal(await current(), 2)
  assert.equal(await cards(), 1)
  assert.equal((await frame()).actualPage, 2)
})

test('swipes (drags through the star gate) step forward and back; stepping back shows the mirror image in time', async () => {
  const swipe = async (from, to) => {
    await page.mouse.move(from, 400)
    await page.mouse.down()
    for (let i = 1; i <= 6; i += 1) await page.mouse.move(from + ((to - from) * i) / 6, 400)
    await page.mouse.up()
  }
  await swipe(900, 600)
  await settled()
  assert.equal(await current(), 3)
  await swipe(500, 800)
  await settled()
  assert.equal(await current(), 2)
  await swipe(900, 600)
  await settled()
  assert.equal(await current(), 3)
  await page.click('[data-button-id="prev"]')
  await page.waitForTimeout(100) // just after the step starts, for the mid-step shot
  await shotMidStep('stargate-backward-mid', 0.45)
  await settled()
  assert.equal(await current(), 2)
  assert.equal((await frame()).actualPage, 2)
  await swipe(900, 820)
  await page.waitForTimeout(400) // nothing may turn: a quiet span shows it
  assert.equal(await current(), 2, 'an 80-pixel swipe is below the 192-pixel threshold')
})

test('a live change to the cinema reel keeps the WebGL stage and steps', async () => {
  assert.equal(await app(() => window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({ slideshowEffect: 'cinema-reel-3d' })), true)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer?.effect === 'cinema-reel-3d')
  await settled()
  await page.click('[data-button-id="next"]')
  await page.waitForTimeout(100) // just after the step starts, for the mid-step shot
  await shotMidStep('reel-forward-mid', 0.45)
  await settled()
  assert.equal(await current(), 3)
  assert.equal((await frame()).actualPage, 3)
  await shot('reel-rest-page3')
})

test('a cinema-reel drag short of the swipe springs back; a long one steps from the dragged pose', async () => {
  const pose = () => app(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.card.mesh.position.x)
  await page.mouse.move(700, 400)
  await page.mouse.down()
  for (let x = 680; x >= 600; x -= 20) await page.mouse.move(x, 400)
  assert.ok((await pose()) < -0.1, 'the card follows the pointer to the left')
  await shot('reel-drag')
  await page.mouse.up()
  await settled()
  assert.equal(await current(), 3)
  assert.equal(await pose(), 0)
  await page.mouse.move(900, 400)
  await page.mouse.down()
  for (let x = 860; x >= 620; x -= 40) await page.mouse.move(x, 400)
  await page.mouse.up()
  await settled()
  assert.equal(await current(), 4)
  assert.equal((await frame()).actualPage, 4)
  assert.equal(await pose(), 0)
})

test('a star-gate drag short of the commit springs back, a longer one commits', async () => {
  assert.equal(await app(() => window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({ slideshowEffect: 'star-gate' })), true)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer?.effect === 'star-gate')
  await settled()
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.dragTargets?.next)
  const drag = async (from, to, hold) => {
    await page.mouse.move(from, 400)
    await page.mouse.down()
    for (let i = 1; i <= 6; i += 1) await page.mouse.move(from + ((to - from) * i) / 6, 400)
    if (hold) await hold()
    await page.mouse.up()
    await settled()
  }
  await drag(900, 820)
  assert.equal(await current(), 4)
  await drag(900, 640, async () => {
    assert.equal(await cards(), 2, 'the target page is pulled in while the press lasts')
    await shot('stargate-drag')
  })
  assert.equal(await current(), 5)
  assert.equal(await cards(), 1)
  assert.equal((await frame()).actualPage, 5)
  assert.deepEqual(errors, [])
})

test('a page that is not loaded yet shows a placeholder card, which takes the page in place when it arrives', async () => {
  await app(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(30, { animate: false }))
  const early = await app(() => {
    const c = window.__QV_PREVIEW_ENGINE_APP__.renderer.card
    window.__placeholderCard = c
    return { page: c.actualPage, loaded: !!c.source }
  })
  assert.deepEqual(early, { page: 30, loaded: false })
  await shot('stargate-placeholder')
  await page.waitForFunction(() => !!window.__QV_PREVIEW_ENGINE_APP__.renderer.card.source, null, { timeout: ceiling(15000) })
  assert.equal(
    await app(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.card === window.__placeholderCard),
    true,
    'the same card, no new step',
  )
  assert.equal(await current(), 30)
})
