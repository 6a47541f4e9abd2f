// A generated 30-page book as a ring album, a timeline track and a depth
// tunnel, read through the built entry page in Chromium (software WebGL):
// single steps land on the right page, a burst of six quick steps lands six
// pages on and settles, and a drag steps. With QV_SHOT_DIR set, screenshots
// mid-step, mid-burst and at rest are written for each effect.
import { after, before, describe, test } from 'node:test'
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
const EFFECTS = ['ring-focus-album', 'timeline-track', 'depth-tunnel-track']

let server
let browser

before(async () => {
  const extra = {}
  for (const effect of EFFECTS) {
    const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
    const config = {
      title: `Slideshow ${effect}`,
      readingMode: 'slideshow',
      slideshowEffect: effect,
      flipSpeed: 1,
      backgroundMode: 'static',
      backgroundColor: '#1b2230',
      enableSound: false,
      backgroundMusicUrl: '',
      pdfImageManifest: { pageCount: PAGES, pages },
    }
    extra[`/book/${effect}.js`] = { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` }
  }
  for (let i = 1; i <= PAGES; i += 1)
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }) }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
  if (shotDir) mkdirSync(shotDir, { recursive: true })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

for (const effect of EFFECTS) {
  describe(effect, () => {
    let page
    const errors = []
    const app = (fn, arg) => page.evaluate(fn, arg)
    const current = () => app(() => window.__qvGetCurrentDisplayPage())
    const shot = async (name) => {
      if (shotDir) await page.screenshot({ path: path.join(shotDir, `${effect}-${name}.png`) })
    }
    const renderer = () =>
      app(() => {
        const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
        return {
          busy: r.multi.busy,
          burst: r.burstViewActive,
          animating: r.isAnimating,
          frames: r.getVisiblePageFrames().map((f) => f.actualPage),
          cards: r.stage.children.length,
        }
      })
    const atRest = () =>
      page.waitForFunction(
        () => {
          const a = window.__QV_PREVIEW_ENGINE_APP__
          return !a.isTurnActive() && !a.renderer.multi.busy && a.renderer.getVisiblePageFrames().length === 1
        },
        null,
        { timeout: ceiling(15000) },
      )
    // Software WebGL draws slowly; a running step is frozen at progress p while its screenshot is taken.
    const shotFrozen = async (name, p) => {
      if (!shotDir) return
      await app((p) => {
        const m = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi
        const run = m.ring ?? m.track?.run
        if (!run || !run.duration) throw new Error('no step runs')
        run.realDuration = run.duration
        run.duration *= 1000
        run.start = performance.now() - p * run.duration
      }, p)
      await shot(name)
      await app(() => {
        const m = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi
        const run = m.ring ?? m.track?.run
        if (run?.realDuration) Object.assign(run, { duration: run.realDuration, start: performance.now() - run.realDuration })
      })
    }

    before(async () => {
      page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
      page.on('pageerror', (e) => errors.push(String(e)))
      await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent(`/book/${effect}.js`)}`)
      await page
        .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
          timeout: ceiling(30000),
        })
        .catch((e) => {
          throw new Error(`${e.message}\n${errors.join('\n')}`)
        })
      await atRest()
    })

    after(() => page?.close())

    test('is drawn on the WebGL stage; a jump of three pages is one step that lands on the page', async () => {
      assert.equal(await page.$$eval('canvas.qv-slideshow-webgl-canvas', (n) => n.length), 1)
      assert.equal(await current(), 1)
      await shot('rest-page1')
      const jump = app(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(4))
      await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.busy)
      const mid = await renderer()
      assert.equal(mid.busy, true)
      assert.deepEqual(mid.frames, [], 'no page frame while the step runs')
      await shotFrozen('jump-mid', effect === 'ring-focus-album' ? 0.4 : 0.45)
      await jump
      await atRest()
      assert.equal(await current(), 4)
      const rest = await renderer()
      assert.deepEqual(rest.frames, [4])
      assert.equal(rest.cards, 1, 'the ring or track is gone once the step landed')
      await shot('rest-page4')
    })

    test('the next button steps to the next page and settles', async () => {
      await page.click('[data-button-id="next"]')
      await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.busy)
      await atRest()
      assert.equal(await current(), 5)
      assert.equal((await renderer()).burst, false)
    })

    test('a burst of six quick steps stays zoomed out, lands six pages on and settles', async () => {
      // Six presses 90 ms apart, issued in the page so the cadence is the reader's own.
      const seen = await app(async () => {
        const a = window.__QV_PREVIEW_ENGINE_APP__
        const states = []
        for (let i = 0; i < 6; i += 1) {
          void a.requestStepFlip('forward', { source: 'toolbar' })
          await new Promise((r) => setTimeout(r, 90)) // presses 90 ms apart: the point of the step
          const m = a.renderer.multi
          states.push({ busy: m.busy, ring: m.ring?.group?.uuid, kind: m.track?.run?.kind })
        }
        return states
      })
      assert.ok(
        seen.every((s) => s.busy),
        `the ring or track stays in the scene during the burst: ${JSON.stringify(seen)}`,
      )
      // The ring is built once and kept; a track never zooms back in between presses (the tunnel enters
      // the burst on the second press).
      if (effect === 'ring-focus-album') assert.equal(new Set(seen.map((s) => s.ring)).size, 1, 'built once and kept')
      else
        assert.deepEqual(
          seen.slice(2).map((s) => s.kind),
          ['later-burst', 'later-burst', 'later-burst', 'later-burst'],
        )
      await atRest()
      assert.equal(await current(), 11)
      const rest = await renderer()
      assert.deepEqual(rest.frames, [11])
      assert.equal(rest.burst, false)
      assert.equal(rest.cards, 1)
      await shot('rest-page11')
    })

    test('a burst step shown frozen mid-way', async () => {
      if (!shotDir) return
      // Two quick presses; the second step is frozen half-way for the screenshot.
      await app(async () => {
        const a = window.__QV_PREVIEW_ENGINE_APP__
        void a.requestStepFlip('forward', { source: 'toolbar' })
        await new Promise((r) => setTimeout(r, 60)) // two quick presses: the point of the step
        void a.requestStepFlip('forward', { source: 'toolbar' })
        await new Promise((r) => setTimeout(r, 30))
        const m = a.renderer.multi
        if (m.ring) m.ring.rate /= 1000
        else if (m.track?.run)
          Object.assign(m.track.run, { duration: m.track.run.duration * 1000, start: performance.now() - m.track.run.duration * 500 })
      })
      await shot('burst-mid')
      await app(() => {
        const m = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi
        if (m.ring) m.ring.rate *= 1000
        else if (m.track?.run) Object.assign(m.track.run, { duration: m.track.run.duration / 1000, start: 0 })
      })
      await atRest()
      assert.equal(await current(), 13)
      await app(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(11, { animate: false }))
    })

    test('a drag turns the ring or slides the track and commits to the next page', async () => {
      await page.mouse.move(900, 420)
      await page.mouse.down()
      for (let i = 1; i <= 10; i += 1) await page.mouse.move(900 - 30 * i, 420)
      await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.busy, null, { timeout: ceiling(5000) })
      assert.equal((await renderer()).frames.length, 0, 'no page frame while the drag shows the ring or track')
      await shot('drag')
      await page.mouse.up()
      await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 12, null, { timeout: ceiling(10000) })
      await atRest()
      assert.deepEqual((await renderer()).frames, [12])
      assert.equal((await renderer()).cards, 1)
    })

    test('a short drag returns to the page it started from', async () => {
      // Ring drags always commit to the front card: a short one lands on the same page.
      await page.mouse.move(700, 420)
      await page.mouse.down()
      for (let i = 1; i <= 4; i += 1) await page.mouse.move(700 - 10 * i, 420)
      await page.waitForTimeout(100) // the pointer held a moment before the release
      await page.mouse.up()
      await atRest()
      assert.equal(await current(), 12)
      assert.deepEqual((await renderer()).frames, [12])
      assert.deepEqual(errors, [])
    })
  })
}
