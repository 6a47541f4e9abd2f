// The canvas backgrounds in Chromium (software rendering): every shipped
// description draws for a second without errors on a canvas that is not
// blank; one frame of each goes on a contact sheet; a failed switch keeps
// the running background, alone and inside the booted 3D reader.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { pathToFileURL } from 'node:url'
import { distRoot, launchBrowser } from './harness.mjs'
import { ENTRY, RUNTIME, encodeConfig, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const OUT = process.env.QV_CANVAS_BG_OUT || path.join(tmpdir(), 'qv-canvas-bg-shots')
const LAB = `${RUNTIME}/preview-host/canvas-bg-lab.html`
const LAB_PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head>
<body style="margin:0;background:#000;overflow:hidden"><canvas id="bg"></canvas>
<script src="../canvas-bg/backgrounds.js"></script>
<script src="../canvas-bg/canvas-bg.core.js"></script>
<script src="../canvas-bg/canvas-bg.kit.js"></script>
<script src="../canvas-bg/canvas-bg.shapes.js"></script>
<script src="../canvas-bg/canvas-bg.layers.js"></script>
<script src="../canvas-bg/canvas-bg.loader.js"></script>
<script>CanvasBg.setBasePath('../canvas-bg/')</script>
</body></html>`
const IDS = readdirSync(path.join(distRoot, 'qv-3dbook-runtime/canvas-bg/backgrounds'))
  .map((f) => f.slice(3, -5))
  .sort()
const PARALLEL = 6
const THUMB = { w: 192, h: 120 }

let server
let browser

before(async () => {
  mkdirSync(OUT, { recursive: true })
  server = await serveRuntime({
    extra: {
      [LAB]: { body: LAB_PAGE, type: 'text/html; charset=utf-8' },
      '/book/p1.png': { body: solidPng(60, 80, [200, 60, 40]) },
    },
  })
  browser = await launchBrowser()
})
after(async () => {
  await browser?.close()
  await server?.close()
})

/** Loads `id` (switching when a background runs), lets it draw for `ms`, and measures one frame. */
async function renderFor(page, id, ms) {
  return page.evaluate(
    async ({ id, ms, thumb }) => {
      if (window.__ctl) await window.__ctl.switchTo(id)
      else await (window.__ctl = window.CanvasBg.initBackground('bg', id, { fps: 30 })).ready
      await new Promise((r) => setTimeout(r, ms)) // the background runs this long before it is looked at
      const engine = window.__ctl.currentBg()
      const small = document.createElement('canvas')
      small.width = thumb.w
      small.height = thumb.h
      const ctx = small.getContext('2d')
      ctx.drawImage(engine.canvas, 0, 0, thumb.w, thumb.h)
      // Measured on a full-size copy: scaling down would average away sparse
      // stars, and reading the engine's own canvas makes Chromium warn.
      const copy = document.createElement('canvas')
      copy.width = engine.canvas.width
      copy.height = engine.canvas.height
      const copyCtx = copy.getContext('2d', { willReadFrequently: true })
      copyCtx.drawImage(engine.canvas, 0, 0)
      const data = copyCtx.getImageData(0, 0, copy.width, copy.height).data
      let sum = 0
      let sq = 0
      const n = data.length / 4
      for (let i = 0; i < data.length; i += 4) {
        const l = 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]
        sum += l
        sq += l * l
      }
      const mean = sum / n
      return {
        systems: engine.activeSystems.length,
        running: engine.running,
        fps: engine.actualFps,
        variance: sq / n - mean * mean,
        thumb: small.toDataURL('image/png'),
      }
    },
    { id, ms, thumb: THUMB },
  )
}

describe('every description', () => {
  const results = new Map()

  test('draws for one second without errors on a canvas that is not blank', async () => {
    const queue = [...IDS]
    const failures = []
    const worker = async () => {
      const page = await browser.newPage({ viewport: { width: 640, height: 400 } })
      let errors = []
      page.on('pageerror', (e) => errors.push(String(e)))
      page.on('console', (m) => {
        if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text())
      })
      await page.goto(server.url + LAB)
      while (queue.length) {
        const id = queue.shift()
        errors = []
        const r = await renderFor(page, id, 1000)
        results.set(id, r)
        if (errors.length || r.systems === 0 || !r.running || r.variance < 1.5) failures.push({ id, errors, ...r, thumb: undefined })
      }
      await page.close()
    }
    await Promise.all(Array.from({ length: PARALLEL }, worker))
    assert.equal(results.size, 190)
    assert.deepEqual(failures, [])
    const lowest = [...results].sort((a, b) => a[1].variance - b[1].variance).slice(0, 3)
    console.log(`lowest pixel variance: ${lowest.map(([id, r]) => `${id} ${r.variance.toFixed(1)}`).join(', ')}`)
  })

  test('makes a contact sheet of one frame per description', async () => {
    assert.equal(results.size, 190)
    const cols = 12
    const cells = IDS.map(
      (id) => `<figure><img src="${results.get(id).thumb}" width="${THUMB.w}" height="${THUMB.h}"><figcaption>${id}</figcaption></figure>`,
    ).join('')
    const html = `<!doctype html><html><head><meta charset="utf-8"><style>
      body{margin:8px;background:#222;color:#ddd;font:11px sans-serif}
      main{display:grid;grid-template-columns:repeat(${cols},${THUMB.w}px);gap:6px}
      figure{margin:0} img{display:block} figcaption{padding:2px 0;white-space:nowrap;overflow:hidden}
    </style></head><body><main>${cells}</main></body></html>`
    const page = await browser.newPage({ viewport: { width: cols * (THUMB.w + 6) + 16, height: 800 } })
    await page.setContent(html)
    const file = path.join(OUT, 'canvas-bg-contact-sheet.png')
    await page.screenshot({ path: file, fullPage: true })
    await page.close()
    assert.ok(readFileSync(file).length > 10000)
    writeFileSync(
      path.join(OUT, 'canvas-bg-variance.json'),
      JSON.stringify(Object.fromEntries([...results].map(([id, r]) => [id, r.variance])), null, 1),
    )
    console.log(`contact sheet: ${file}`)
  })
})

describe('switching', () => {
  test('a failed switch keeps the previous background drawing', async () => {
    const page = await browser.newPage({ viewport: { width: 640, height: 400 } })
    await page.goto(server.url + LAB)
    const first = await renderFor(page, 'silk-blue', 300)
    assert.ok(first.systems > 0)
    const outcome = await page.evaluate(async () => {
      const before = window.__ctl.currentBg()
      const error = await window.__ctl.switchTo('no-such-background').then(
        () => null,
        (e) => String(e),
      )
      const frame = () => window.__ctl.currentBg().canvas.toDataURL()
      const a = frame()
      await new Promise((r) => setTimeout(r, 300)) // the frame must change within this span: it animates
      return {
        error,
        same: window.__ctl.currentBg() === before,
        running: before.running,
        config: window.__ctl.getConfig().name,
        moved: frame() !== a,
      }
    })
    assert.match(outcome.error, /HTTP 404/)
    assert.deepEqual({ ...outcome, error: undefined }, { error: undefined, same: true, running: true, config: '蓝色丝绸', moved: true })
    await page.close()
  })

  test('the booted reader draws its background and keeps it when a switch fails', async () => {
    const config = {
      title: 'Background test',
      backgroundMode: 'dynamic',
      dynamicBackgroundId: 'fireworks',
      enableSound: false,
      backgroundMusicUrl: '',
      pdfImageManifest: { pageCount: 1, pages: [{ page: 1, base: '/book/p1.png', baseWidth: 60, baseHeight: 80 }] },
    }
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
    const errors = []
    page.on('pageerror', (e) => errors.push(String(e)))
    await page.addInitScript((c) => {
      window.__QV_BOOK_CONFIG__ = c
    }, config)
    await page.goto(server.url + ENTRY)
    await page.waitForFunction(() => window.__qvDynamicBackgroundController?.currentBg()?.activeSystems.length > 0, null, {
      timeout: ceiling(30000),
    })
    const state = await page.evaluate(async () => {
      const canvas = document.getElementById('qv-dynamic-background-canvas')
      const controller = window.__qvDynamicBackgroundController
      const engine = controller.currentBg()
      const failed = await controller.switchTo('no-such-background').then(
        () => false,
        () => true,
      )
      return {
        first: canvas === canvas.parentElement.firstElementChild,
        type: engine.activeSystems[0].constructor.name,
        failed,
        kept: controller.currentBg() === engine && engine.running,
        id: window.__qvDynamicBackgroundId,
      }
    })
    assert.deepEqual(state, { first: true, type: 'FireworksSystem', failed: true, kept: true, id: 'fireworks' })
    await page.screenshot({ path: path.join(OUT, 'canvas-bg-reader-fireworks.png') })
    assert.deepEqual(errors, [])
    await page.close()
  })
})

test('an exported entry opened from disk draws its background without requesting any description file', async () => {
  const png = `data:image/png;base64,${solidPng(60, 80, [40, 120, 200]).toString('base64')}`
  const config = {
    title: 'From disk',
    dynamicBackgroundId: 'sakura-station',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: 1, pages: [{ page: 1, base: png, baseWidth: 60, baseHeight: 80 }] },
  }
  const entry = pathToFileURL(path.join(distRoot, 'qv-3dbook-runtime/preview-host/index.html')).href
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } })
  const requested = []
  page.on('request', (r) => requested.push(r.url()))
  await page.goto(`${entry}?config=${encodeURIComponent(encodeConfig(config))}`)
  await page.waitForFunction(() => window.__qvDynamicBackgroundController?.currentBg()?.activeSystems.length > 0, null, {
    timeout: ceiling(30000),
  })
  const name = await page.evaluate(() => window.__qvDynamicBackgroundController.currentBg().activeSystems[0].constructor.name)
  assert.equal(name, 'SakuraStationSceneSystem')
  assert.deepEqual(
    requested.filter((u) => u.includes('/canvas-bg/')).map((u) => u.slice(u.indexOf('/canvas-bg/')).split('?')[0]),
    [
      '/canvas-bg/backgrounds.js',
      '/canvas-bg/canvas-bg.core.js',
      '/canvas-bg/canvas-bg.kit.js',
      '/canvas-bg/canvas-bg.shapes.js',
      '/canvas-bg/canvas-bg.layers.js',
      '/canvas-bg/canvas-bg.loader.js',
      '/canvas-bg/systems/sakura-station-scene.js',
    ],
  )
  await page.close()
})

test('the runtime manifest lists the whole canvas-bg folder', () => {
  const manifest = JSON.parse(readFileSync(path.join(distRoot, 'qv-3dbook-runtime/runtime-manifest.json'), 'utf8'))
  const listed = manifest.files.filter((f) => f.startsWith('canvas-bg/'))
  assert.ok(listed.includes('canvas-bg/backgrounds.js'))
  for (const name of ['core', 'kit', 'shapes', 'layers']) assert.ok(listed.includes(`canvas-bg/canvas-bg.${name}.js`))
  assert.ok(listed.includes('canvas-bg/canvas-bg.loader.js'))
  assert.equal(listed.filter((f) => f.startsWith('canvas-bg/backgrounds/')).length, 190)
  assert.equal(listed.filter((f) => f.startsWith('canvas-bg/systems/')).length, 66)
})
