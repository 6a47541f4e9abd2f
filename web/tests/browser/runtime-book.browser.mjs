// The 3D book renderer with the page source in Chromium (software WebGL),
// driven from a test-only harness page that imports the built module tree.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser } from './harness.mjs'
import { RUNTIME, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const COLORS = [
  [220, 40, 40],
  [40, 170, 60],
  [40, 80, 210],
  [230, 200, 30],
  [160, 40, 190],
  [30, 190, 200],
  [240, 120, 30],
  [90, 90, 90],
  [200, 60, 130],
  [20, 120, 110],
]

const HARNESS = `<!doctype html><html><head><style>
  html, body { margin: 0; background: #0a0d12; }
  #stage { position: absolute; left: 20px; top: 30px; width: 960px; height: 600px; }
</style></head><body><div id="stage"></div><script type="module">
  // Count draw calls of every WebGL context the page creates.
  window.__draws = 0
  const original = HTMLCanvasElement.prototype.getContext
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    const ctx = original.call(this, type, attrs)
    if (ctx && /webgl/.test(type) && !ctx.__qvCounted) {
      ctx.__qvCounted = true
      for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced']) {
        const fn = ctx[name]
        if (typeof fn === 'function') ctx[name] = function (...args) { window.__draws += 1; return fn.apply(this, args) }
      }
    }
    return ctx
  }
  const base = '${RUNTIME}/preview-host-engine/'
  const { PreviewBookRenderer } = await import(base + 'render/book-renderer.js')
  const { ImagePageSource } = await import(base + 'data/pdf-page-source.js')
  const { BookModel } = await import(base + 'core/book-model.js')
  const pages = Array.from({ length: 10 }, (_, i) => ({ page: i + 1, base: '/fixtures/page-' + (i + 1) + '.png', baseWidth: 70, baseHeight: 99 }))
  const source = new ImagePageSource({ pdfImageManifest: { pageCount: 10, pages } })
  await source.open()
  const model = new BookModel({ totalPages: 10 })
  const stage = document.getElementById('stage')
  const renderer = new PreviewBookRenderer({ container: stage, pageAspect: 70 / 99, totalPages: 10, preserveDrawingBuffer: true, pageSharpen: 0, loadFailedText: 'Failed to load page' })
  const payload = (page) => {
    if (!page) return null
    const r = source.getRecord(page)
    return { actualPage: page, status: r.status, image: r.canvas, version: r.status + ':' + r.quality }
  }
  const payloads = (s) => ({ left: payload(s.leftLogicalPage), right: payload(s.rightLogicalPage), leftBack: payload(s.leftLogicalPage && s.leftLogicalPage - 1), rightBack: payload(s.rightLogicalPage && s.rightLogicalPage < 10 ? s.rightLogicalPage + 1 : null) })
  source.subscribe((e) => { if (e.type === 'page-ready' || e.type === 'page-state') renderer.refreshActualPagePayload(e.pageNumber, payload(e.pageNumber)) })
  window.__harness = {
    async show(page, { wait = true } = {}) {
      const spread = model.getSpread(page)
      const shown = [spread.leftLogicalPage, spread.rightLogicalPage, spread.leftLogicalPage && spread.leftLogicalPage - 1, spread.rightLogicalPage && spread.rightLogicalPage + 1].filter((p) => p >= 1 && p <= 10)
      const loading = source.primePages(shown)
      renderer.setSpread(spread, payloads(spread))
      if (wait) await loading
      return spread
    },
    frames: () => renderer.getVisiblePageFrames(),
    async sample(points) {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      renderer.renderFrame()
      const c = document.createElement('canvas')
      const gl = renderer.renderer.domElement
      c.width = stage.clientWidth
      c.height = stage.clientHeight
      const ctx = c.getContext('2d')
      ctx.drawImage(gl, 0, 0, c.width, c.height)
      return points.map(([x, y]) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)))
    },
    faceMap(slot, face) {
      const s = renderer.slots[slot]
      const map = (face === 'front' ? s.frontSurface : s.backSurface).material.map
      return map === renderer.loadingTexture ? 'loading' : map === renderer.errorTexture ? 'error' : map === renderer.paperTexture ? 'paper' : 'page'
    },
    destroy() { renderer.destroy(); return stage.querySelectorAll('canvas').length },
    gpu: () => window.__QV_PREVIEW_GPU_INFO__,
  }
  window.__ready = true
</script></body></html>`

let browser
let server
let page

before(async () => {
  const extra = { '/harness/book.html': { body: HARNESS, type: 'text/html; charset=utf-8' } }
  COLORS.forEach((color, i) => {
    const n = i + 1
    if (n === 7) return // page 7 fails to load
    extra[`/fixtures/page-${n}.png`] = { body: solidPng(70, 99, color), delayMs: n === 5 ? 6000 : 0 }
  })
  server = await serveRuntime({ extra, missing: ['/fixtures/page-7.png'] })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1000, height: 680 } })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${server.url}/harness/book.html`)
  await page
    .waitForFunction(() => window.__ready === true, null, { timeout: ceiling(15000) })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const close = (a, b, tol = 14) => a.every((v, i) => Math.abs(v - b[i]) <= tol)
const centre = (f) => [f.rect.left + f.rect.width / 2, f.rect.top + f.rect.height / 2]

test('spread 2–3: both frames lie inside the container and show their pages', async () => {
  const spread = await page.evaluate(() => window.__harness.show(2))
  assert.deepEqual([spread.leftLogicalPage, spread.rightLogicalPage], [2, 3])
  const frames = await page.evaluate(() => window.__harness.frames())
  assert.deepEqual(
    frames.map((f) => [f.slot, f.actualPage, f.surface]),
    [
      ['left', 2, 'back'],
      ['right', 3, 'front'],
    ],
  )
  for (const f of frames) {
    // With no insets the book fills the stage edge to edge; the pages lie a hair in front of the
    // fitted plane, so perspective may put an edge a pixel or so beyond it.
    assert.ok(
      f.rect.left >= -1.5 && f.rect.top >= -1.5 && f.rect.left + f.rect.width <= 961.5 && f.rect.top + f.rect.height <= 601.5,
      JSON.stringify(f.rect),
    )
    assert.ok(f.rect.width > 100 && f.rect.height > 100)
    assert.equal(f.quad.length, 4)
  }
  assert.ok(frames[0].rect.left < frames[1].rect.left)
  const [left, right] = await page.evaluate((pts) => window.__harness.sample(pts), frames.map(centre))
  assert.ok(close(left, COLORS[1]), `left ${left}`)
  assert.ok(close(right, COLORS[2]), `right ${right}`)
  const gpu = await page.evaluate(() => window.__harness.gpu())
  assert.match(gpu.contextType, /^WebGL[12]$/)
  assert.equal(typeof gpu.hardwareAccelerated, 'boolean')
})

test('a delayed page shows the loading placeholder, then the page', async () => {
  await page.evaluate(() => window.__harness.show(4, { wait: false }))
  await page.waitForTimeout(150) // before the delayed page arrives: the moment the test looks at
  assert.equal(await page.evaluate(() => window.__harness.faceMap('right', 'front')), 'loading')
  const frames = await page.evaluate(() => window.__harness.frames())
  const five = frames.find((f) => f.actualPage === 5)
  const [before] = await page.evaluate((pts) => window.__harness.sample(pts), [centre(five)])
  assert.ok(
    before.every((v) => v > 200),
    `placeholder ${before}`,
  )
  await page.waitForFunction(() => window.__harness.faceMap('right', 'front') === 'page', null, { timeout: ceiling(15000) })
  const [after] = await page.evaluate((pts) => window.__harness.sample(pts), [centre(five)])
  assert.ok(close(after, COLORS[4]), `page 5 ${after}`)
})

test('a failing page shows the error placeholder', async () => {
  await page.evaluate(() => window.__harness.show(6))
  await page.waitForFunction(() => window.__harness.faceMap('right', 'front') === 'error', null, { timeout: ceiling(8000) })
  const frames = await page.evaluate(() => window.__harness.frames())
  const seven = frames.find((f) => f.actualPage === 7)
  // The top of the red ring above the centre of the error placeholder.
  const ringTop = [seven.rect.left + seven.rect.width / 2, seven.rect.top + seven.rect.height * (0.47 - (0.065 * 962) / 1360)]
  const [ring] = await page.evaluate((pts) => window.__harness.sample(pts), [ringTop])
  assert.ok(ring[0] > ring[1] + 40 && ring[0] > ring[2] + 40, `ring ${ring}`)
})

test('an idle book issues no draw calls', async () => {
  await page.evaluate(() => window.__harness.show(8))
  await page.waitForTimeout(600) // the show's own draws end
  const first = await page.evaluate(() => window.__draws)
  await page.waitForTimeout(700) // no draw may follow: a quiet span shows it
  assert.equal(await page.evaluate(() => window.__draws), first)
})

test('destroy removes the canvas', async () => {
  assert.equal(await page.evaluate(() => window.__harness.destroy()), 0)
})
