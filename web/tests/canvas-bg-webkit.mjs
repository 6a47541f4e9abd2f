// The canvas backgrounds in the studio's engine (WebKitGTK, through Debian's
// MiniBrowser and WebKitWebDriver): every description draws for a moment
// without page errors on a canvas that is not blank, and the booted 3D reader
// shows its background (a screenshot is saved). Not part of the test run:
//   npm run build && xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node tests/canvas-bg-webkit.mjs [ms per id]
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { distRoot } from './browser/harness.mjs'
import { ENTRY, RUNTIME, serveRuntime, solidPng } from './browser/runtime-fixtures.mjs'
import { newSession, startDriver } from '../../tests/e2e/lib/webdriver.mjs'

const MS = Number(process.argv[2]) || 400
const OUT = process.env.QV_CANVAS_BG_OUT || path.join(tmpdir(), 'qv-canvas-bg-shots')
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
const LAB = `${RUNTIME}/preview-host/canvas-bg-lab.html`
const LAB_PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head>
<body style="margin:0;background:#000;overflow:hidden"><canvas id="bg"></canvas>
<script>window.__errors = []; window.addEventListener('error', (e) => window.__errors.push(String(e.message)))</script>
<script src="../canvas-bg/backgrounds.js"></script>
<script src="../canvas-bg/canvas-bg.core.js"></script>
<script src="../canvas-bg/canvas-bg.kit.js"></script>
<script src="../canvas-bg/canvas-bg.shapes.js"></script>
<script src="../canvas-bg/canvas-bg.layers.js"></script>
<script src="../canvas-bg/canvas-bg.loader.js"></script>
<script>CanvasBg.setBasePath('../canvas-bg/')</script>
</body></html>`
const BOOK = {
  title: 'WebKit background',
  backgroundMode: 'dynamic',
  dynamicBackgroundId: 'ink-jiangnan',
  enableSound: false,
  backgroundMusicUrl: '',
  pdfImageManifest: { pageCount: 1, pages: [{ page: 1, base: '/book/p1.png', baseWidth: 60, baseHeight: 80 }] },
}
const ids = readdirSync(path.join(distRoot, 'qv-3dbook-runtime/canvas-bg/backgrounds'))
  .map((f) => f.slice(3, -5))
  .sort()

mkdirSync(OUT, { recursive: true })
const server = await serveRuntime({
  extra: {
    [LAB]: { body: LAB_PAGE, type: 'text/html; charset=utf-8' },
    '/book/p1.png': { body: solidPng(60, 80, [200, 60, 40]) },
    '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(BOOK)}` },
  },
})
const driver = await startDriver()
let session
try {
  session = await newSession(driver, { binary: MINIBROWSER, args: ['--automation'] })
  await session.cmd('POST', '/url', { url: server.url + LAB })
  console.log(`engine: ${await session.execute(() => navigator.userAgent)}`)
  const failures = []
  for (const id of ids) {
    const r = await session.executeAsync(
      async (id, ms) => {
        window.__errors = []
        if (window.__ctl) await window.__ctl.switchTo(id)
        else await (window.__ctl = window.CanvasBg.initBackground('bg', id, { fps: 30 })).ready
        await new Promise((done) => setTimeout(done, ms))
        const engine = window.__ctl.currentBg()
        // Measured on the full canvas: scaling down would average away sparse stars.
        const data = engine.canvas.getContext('2d').getImageData(0, 0, engine.canvas.width, engine.canvas.height).data
        let sum = 0
        let sq = 0
        for (let i = 0; i < data.length; i += 4) {
          const l = 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]
          sum += l
          sq += l * l
        }
        const n = data.length / 4
        return { systems: engine.activeSystems.length, fps: engine.actualFps, variance: sq / n - (sum / n) ** 2, errors: window.__errors }
      },
      id,
      MS,
    )
    if (r.errors.length || r.systems === 0 || r.variance < 1.5) failures.push({ id, ...r })
  }
  console.log(`${ids.length} descriptions drawn in WebKitGTK; failures: ${failures.length ? JSON.stringify(failures, null, 1) : 'none'}`)
  await session.executeAsync(async () => window.__ctl.switchTo('candy-town').then(() => true))
  await new Promise((r) => setTimeout(r, 1000))
  writeFileSync(path.join(OUT, 'canvas-bg-webkit-candy-town.png'), await session.screenshot())

  await session.cmd('POST', '/url', { url: `${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}` })
  await session.waitFor(() => window.__qvDynamicBackgroundController?.currentBg()?.activeSystems.length > 0, { timeout: 60000 })
  await new Promise((r) => setTimeout(r, 1500))
  const state = await session.execute(() => {
    const engine = window.__qvDynamicBackgroundController.currentBg()
    return {
      id: window.__qvDynamicBackgroundId,
      system: engine.activeSystems[0].constructor.name,
      fps: engine.actualFps,
      running: engine.running,
    }
  })
  console.log(`booted reader: ${JSON.stringify(state)}`)
  writeFileSync(path.join(OUT, 'canvas-bg-webkit-reader.png'), await session.screenshot())
  console.log(`screenshots in ${OUT}`)
  if (failures.length) process.exitCode = 1
} finally {
  await session?.close().catch(() => {})
  await driver.stop()
  await server.close()
}
