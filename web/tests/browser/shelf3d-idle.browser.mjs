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

// Counts the draw calls into the canvas (not into shadow maps or other targets) and animation frames.
function countHopDraws() {
  window.__frames = 0
  window.__draws = 0
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (cb) =>
    raf((t) => {
      window.__frames++
      cb(t)
    })
  for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
    for (const name of ['drawArrays', 'drawElements']) {
      const original = proto[name]
      proto[name] = function (...args) {
        if (this.getParameter(this.FRAMEBUFFER_BINDING) === null) window.__draws++
        return original.apply(this, args)
      }
    }
  }
}

// The hopping books' pictures over the canvas: where they stand and what bounces them.
const hopPictures = () =>
  Array.from(document.querySelectorAll('.shelf3d-hop')).map((el) => {
    const r = el.getBoundingClientRect()
    const [bounce] = el.getAnimations()
    return {
      id: el.dataset.bookId,
      box: [r.left, r.top, r.width, r.height],
      period: bounce?.effect.getTiming().duration,
      running: bounce?.playState === 'running',
      opaque: (() => {
        const c = el.querySelector('canvas')
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
        let n = 0
        for (let i = 3; i < px.length; i += 4) if (px[i] > 200) n++
        return n / (c.width * c.height)
      })(),
    }
  })

test('a hopping new book is bounced by the page without drawing the scene, and the shelf rests when the flash ends', async () => {
  const context = await lab.browser.newContext({ viewport: { width: 660, height: 420 } })
  await context.addInitScript(countHopDraws)
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(`${lab.url}/shelf3d-lab.html?live&books=6`)
    await page.waitForSelector('.shelf3d-canvas', { timeout: ceiling(120_000) })
    await page.waitForFunction(() => window.__draws > 0, null, { timeout: ceiling(120_000) })
    await settle(page)
    await page.evaluate(() => window.__shelf.value.flashNewBooks(['b2']))
    await page.waitForSelector('.shelf3d-hop', { timeout: ceiling(60_000) })
    const [picture] = await page.evaluate(hopPictures)
    // The picture is the book alone (mostly opaque, transparent around it), bouncing once every 620 ms.
    assert.equal(picture.id, 'b2')
    assert.equal(picture.period, 620)
    assert.ok(picture.running)
    assert.ok(picture.opaque > 0.5 && picture.opaque < 1, JSON.stringify(picture))
    // It stands where the book stands: over the centre of the book's row slot.
    const spot = await page.evaluate(() => window.__rowPoint(0, 0.5))
    assert.ok(Math.abs(picture.box[1] + picture.box[3] / 2 - spot.y) < picture.box[3], JSON.stringify({ picture, spot }))

    const windowMs = 2000
    const counts = await page.evaluate(async (ms) => {
      const from = { frames: window.__frames, draws: window.__draws }
      await new Promise((r) => setTimeout(r, ms)) // the span the draws are counted over
      return { frames: window.__frames - from.frames, draws: window.__draws - from.draws }
    }, windowMs)
    console.log(`# hop: ${JSON.stringify(counts)}`)
    assert.deepEqual(counts, { frames: 0, draws: 0 }, 'while only the hop moves, the scene is not drawn')

    // Input draws the whole picture at once; the hop goes on afterwards as pictures again.
    const beforeInput = await page.evaluate(() => window.__draws)
    await page.mouse.move(5, 5)
    await page.mouse.move(8, 6)
    await page.waitForFunction((n) => window.__draws > n, beforeInput)
    await settle(page)
    assert.equal((await page.evaluate(hopPictures)).length, 1)

    // A new size places the picture again; a second new book hops too.
    await page.setViewportSize({ width: 700, height: 440 })
    await page.evaluate(() => window.__shelf.value.flashNewBooks(['b4']))
    await page.waitForFunction(() => document.querySelectorAll('.shelf3d-hop').length === 2, null, { timeout: ceiling(60_000) })
    await settle(page)
    assert.deepEqual((await page.evaluate(hopPictures)).map((p) => p.id).sort(), ['b2', 'b4'])

    // When the flash ends the books are back in the scene and the shelf rests.
    await page.evaluate(() => window.__shelf.value.clearNewBookFlash())
    await page.waitForFunction(() => !document.querySelector('.shelf3d-hop'))
    await settle(page)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
