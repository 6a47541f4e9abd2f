import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'
import { ceiling } from '../time-scale.mjs'

const lab = useLab(['shelf3d-lab'])

// Counts the draw calls of every WebGL context the page makes.
function countDraws() {
  window.__draws = 0
  for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
    for (const name of ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements']) {
      const original = proto[name]
      if (typeof original !== 'function') continue
      proto[name] = function (...args) {
        window.__draws++
        return original.apply(this, args)
      }
    }
  }
}

// Waits until no draw call happens for `quietMs`; answers how long that took from the call.
async function settle(page, quietMs = 1200, limitMs = ceiling(60_000)) {
  const start = Date.now()
  let last = await page.evaluate(() => window.__draws)
  let quietSince = Date.now()
  while (Date.now() - start < limitMs) {
    await page.waitForTimeout(200) // the poll interval
    const now = await page.evaluate(() => window.__draws)
    if (now !== last) {
      last = now
      quietSince = Date.now()
    } else if (Date.now() - quietSince >= quietMs) return quietSince - start
  }
  throw new Error(`the shelf kept drawing for ${limitMs} ms`)
}

for (const [label, query, settingsChanges] of [
  ['an empty shelf', '?live&books=0', true],
  ['a shelf of 300 books', '?live&books=300', false],
]) {
  test(`${label} stops drawing when idle, draws again on input${settingsChanges ? ' and new settings' : ''}, and stops while hidden`, async () => {
    // Draw calls are counted, not pixels: a small page keeps software WebGL's frames short.
    const context = await lab.browser.newContext({ viewport: { width: 660, height: 420 } })
    await context.addInitScript(countDraws)
    const page = await context.newPage()
    const errors = []
    page.on('pageerror', (e) => errors.push(String(e)))
    try {
      await page.goto(`${lab.url}/shelf3d-lab.html${query}`)
      // Three hundred books take a while to lay out in software WebGL on a busy machine.
      await page.waitForSelector('.shelf3d-canvas', { timeout: ceiling(120_000) })
      await page.waitForFunction(() => window.__draws > 0, null, { timeout: ceiling(120_000) })
      const settledAfter = await settle(page)
      console.log(`# ${label}: drawing stopped ${settledAfter} ms after the first frame`)
      const idle = await page.evaluate(async () => {
        const from = window.__draws
        await new Promise((r) => setTimeout(r, 1500)) // idle: no draw may happen in this span
        return window.__draws - from
      })
      assert.equal(idle, 0)

      // Input wakes the loop; it comes to rest again.
      const before = await page.evaluate(() => window.__draws)
      await page.mouse.move(550, 300)
      await page.mouse.move(600, 320)
      await page.waitForFunction((n) => window.__draws > n, before)
      await settle(page)

      // New settings are drawn, then the shelf rests again; an equal copy of them draws nothing.
      // (Empty shelf only: in software WebGL 300 books re-theme at about one cover per frame of ~1 s.)
      for (const [what, patch, draws] of settingsChanges
        ? [
            ['an equal copy of the settings', {}, false],
            ['light settings', { light: { keyIntensity: 2.2 } }, true],
            ['a background colour', { view: { backgroundMode: 'solid', backgroundColor: '#335577' } }, true],
            ['a theme', { theme: 'paper-vault' }, true],
          ]
        : []) {
        const from = await page.evaluate(() => window.__draws)
        await page.evaluate((p) => window.__setProps(p), patch)
        if (draws) {
          await page.waitForFunction((n) => window.__draws > n, from, { timeout: ceiling(20_000) })
          await settle(page)
        } else {
          await page.waitForTimeout(800) // no draw may follow: a quiet span shows it
          assert.equal(await page.evaluate(() => window.__draws), from, what)
        }
      }

      // A hidden page never draws, even when something changes; shown again, it catches up.
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' })
        document.dispatchEvent(new Event('visibilitychange'))
      })
      const hiddenFrom = await page.evaluate(() => window.__draws)
      await page.evaluate(() => window.__shelf.value.focusBook('nothing', { spotlight: false }))
      await page.evaluate(() => window.__shelf.value.resyncViewport())
      await page.waitForTimeout(600) // no draw may follow: a quiet span shows it
      assert.equal(await page.evaluate(() => window.__draws), hiddenFrom)
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' })
        document.dispatchEvent(new Event('visibilitychange'))
      })
      await page.waitForFunction((n) => window.__draws > n, hiddenFrom)
      await settle(page)
      assert.deepEqual(errors, [])
    } finally {
      await context.close()
    }
  })
}

// Follows the scissor state of every WebGL context and counts the draw calls made with the whole
// canvas (scissor off, or a box of at least half the canvas) and animation frames.
function countHopDraws() {
  window.__frames = 0
  window.__wideDraws = 0
  window.__narrowDraws = 0
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (cb) =>
    raf((t) => {
      window.__frames++
      cb(t)
    })
  for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
    const { enable, disable, scissor } = proto
    proto.enable = function (cap) {
      if (cap === this.SCISSOR_TEST) this.__scissorOn = true
      return enable.call(this, cap)
    }
    proto.disable = function (cap) {
      if (cap === this.SCISSOR_TEST) this.__scissorOn = false
      return disable.call(this, cap)
    }
    proto.scissor = function (x, y, w, h) {
      this.__scissorArea = w * h
      return scissor.call(this, x, y, w, h)
    }
    for (const name of ['drawArrays', 'drawElements']) {
      const original = proto[name]
      proto[name] = function (...args) {
        // Only draws into the canvas count (not into shadow maps or other targets).
        if (this.getParameter(this.FRAMEBUFFER_BINDING) === null) {
          const whole = this.drawingBufferWidth * this.drawingBufferHeight
          if (this.__scissorOn && this.__scissorArea < whole / 2) window.__narrowDraws++
          else window.__wideDraws++
        }
        return original.apply(this, args)
      }
    }
  }
}

test('a hopping new book draws at a bounded rate, only around itself, and the shelf rests when the flash ends', async () => {
  const context = await lab.browser.newContext({ viewport: { width: 660, height: 420 } })
  await context.addInitScript(countHopDraws)
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(`${lab.url}/shelf3d-lab.html?live&books=6`)
    await page.waitForSelector('.shelf3d-canvas', { timeout: 120_000 })
    await page.waitForFunction(() => window.__wideDraws > 0, null, { timeout: 120_000 })
    await settle(page)
    await page.evaluate(() => window.__shelf.value.flashNewBooks(['b2']))
    // The hop is under way once the first partial frame was drawn.
    await page.waitForFunction(() => window.__narrowDraws > 0, null, { timeout: 60_000 })
    const windowMs = 3000
    const counts = await page.evaluate(async (ms) => {
      const from = { frames: window.__frames, wide: window.__wideDraws, narrow: window.__narrowDraws }
      const t0 = performance.now()
      await new Promise((r) => setTimeout(r, ms)) // the span the rates are counted over
      const seconds = (performance.now() - t0) / 1000
      return {
        seconds,
        frames: window.__frames - from.frames,
        wide: window.__wideDraws - from.wide,
        narrow: window.__narrowDraws - from.narrow,
      }
    }, windowMs)
    console.log(`# hop: ${JSON.stringify(counts)}`)
    // The hop keeps drawing, at most about 20 frames a second (a display refresh would give 60):
    // 25 a second leaves room for timer jitter; a slow machine only draws fewer.
    assert.ok(counts.frames >= 2, `the hop draws: ${JSON.stringify(counts)}`)
    assert.ok(counts.frames <= 25 * counts.seconds, `the hop's frame rate is bounded: ${JSON.stringify(counts)}`)
    assert.ok(counts.narrow > 0, JSON.stringify(counts))
    assert.equal(counts.wide, 0, `the hop draws only the part around the book: ${JSON.stringify(counts)}`)

    // Pointing at the shelf draws the whole picture at once; the hop goes on afterwards.
    const beforeInput = await page.evaluate(() => window.__wideDraws)
    await page.mouse.move(5, 5)
    await page.mouse.move(8, 6)
    await page.waitForFunction((n) => window.__wideDraws > n, beforeInput)

    await page.evaluate(() => window.__shelf.value.clearNewBookFlash())
    await settle(page)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
