// Benchmark (not part of the test run): the canvas backgrounds in Chromium
// (software rendering) in a 1280 × 800 window at the runtime's 30 frames per
// second. For every description: the mean and 95th-percentile time of one
// frame (update, draw and the rasteriser's flush), against the same engine
// clearing an empty canvas in the same page (the ratio). Then the idle cost
// of a hidden page: frames drawn and main-thread task time over 3 s, visible
// against hidden.
// Run after `npm run build`: node bench/canvas-bg.bench.mjs [frames] [id ...]
import { readdirSync } from 'node:fs'
import path from 'node:path'
import { distRoot, launchBrowser } from '../tests/browser/harness.mjs'
import { RUNTIME, serveRuntime } from '../tests/browser/runtime-fixtures.mjs'

const FRAMES = Number(process.argv[2]) || 30
const only = process.argv.slice(3)
const LAB = `${RUNTIME}/preview-host/canvas-bg-bench.html`
const PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head>
<body style="margin:0;background:#000;overflow:hidden"><canvas id="bg"></canvas>
<script src="../canvas-bg/backgrounds.js"></script>
<script src="../canvas-bg/canvas-bg.core.js"></script>
<script src="../canvas-bg/canvas-bg.kit.js"></script>
<script src="../canvas-bg/canvas-bg.shapes.js"></script>
<script src="../canvas-bg/canvas-bg.layers.js"></script>
<script src="../canvas-bg/canvas-bg.loader.js"></script>
<script>CanvasBg.setBasePath('../canvas-bg/')</script>
</body></html>`
const ids = only.length
  ? only
  : readdirSync(path.join(distRoot, 'qv-3dbook-runtime/canvas-bg/backgrounds'))
      .map((f) => f.slice(3, -5))
      .sort()

const server = await serveRuntime({ extra: { [LAB]: { body: PAGE, type: 'text/html; charset=utf-8' } } })
const browser = await launchBrowser()
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })

/** Frame times of the running engine, stopped so that only the measured frames draw. */
const measure = (frames) =>
  page.evaluate((frames) => {
    const engine = window.__ctl.currentBg()
    engine.stop()
    const ctx = engine.ctx
    const times = []
    for (let i = 0; i < frames + 10; i += 1) {
      const t0 = performance.now()
      engine.renderFrame(1000 / 30)
      ctx.getImageData(0, 0, 1, 1) // makes the rasteriser finish the frame
      if (i >= 10) times.push(performance.now() - t0)
    }
    times.sort((a, b) => a - b)
    return {
      mean: times.reduce((a, b) => a + b, 0) / times.length,
      p95: times[Math.min(times.length - 1, Math.floor(times.length * 0.95))],
      canvas: `${engine.canvas.width}×${engine.canvas.height}`,
    }
  }, frames)

try {
  await page.goto(server.url + LAB)
  await page.evaluate(() => (window.__ctl = window.CanvasBg.initBackground('bg', 'waves', { fps: 30 })).ready)

  // Baseline: the same engine with one effect that draws nothing.
  await page.evaluate(() => {
    const engine = window.__ctl.currentBg()
    engine.activeSystems.forEach((s) => s.destroy?.())
    engine.activeSystems = [{ update() {}, render() {} }]
  })
  const base = await measure(FRAMES * 2)
  console.log(`empty canvas loop: ${base.mean.toFixed(2)} ms per frame (p95 ${base.p95.toFixed(2)}), canvas ${base.canvas}`)

  const rows = []
  for (const id of ids) {
    await page.evaluate((id) => window.__ctl.switchTo(id), id)
    const r = await measure(FRAMES)
    rows.push({ id, ...r, ratio: r.mean / base.mean })
  }
  rows.sort((a, b) => b.mean - a.mean)
  console.log('\nid                              mean ms   p95 ms   ratio to empty')
  for (const r of rows)
    console.log(`${r.id.padEnd(30)} ${r.mean.toFixed(2).padStart(8)} ${r.p95.toFixed(2).padStart(8)} ${r.ratio.toFixed(1).padStart(9)}×`)
  const means = rows.map((r) => r.mean).sort((a, b) => a - b)
  const median = means[Math.floor(means.length / 2)]
  console.log(
    `\n${rows.length} descriptions: median ${median.toFixed(2)} ms (${(median / base.mean).toFixed(1)}×), slowest ${rows[0].id} ${rows[0].mean.toFixed(2)} ms (${rows[0].ratio.toFixed(1)}×); frame budget at 30 fps is 33.3 ms`,
  )

  // Idle cost: the default background running, visible against hidden.
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  await page.evaluate(async () => {
    await window.__ctl.switchTo('waves')
    const engine = window.__ctl.currentBg()
    window.__frames = 0
    const draw = engine.renderFrame.bind(engine)
    engine.renderFrame = (dt) => {
      window.__frames += 1
      draw(dt)
    }
  })
  const window3s = async () => {
    const f0 = await page.evaluate(() => window.__frames)
    const t0 = await taskSeconds()
    await page.waitForTimeout(3000)
    return { frames: (await page.evaluate(() => window.__frames)) - f0, taskMs: ((await taskSeconds()) - t0) * 1000 }
  }
  const visible = await window3s()
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { value: true, configurable: true })
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
  })
  const hidden = await window3s()
  console.log(
    `\nidle over 3 s (waves): visible ${visible.frames} frames, ${visible.taskMs.toFixed(0)} ms of main-thread tasks; ` +
      `hidden ${hidden.frames} frames, ${hidden.taskMs.toFixed(0)} ms (${((hidden.taskMs / visible.taskMs) * 100).toFixed(1)} % of visible)`,
  )
} finally {
  await browser.close()
  await server.close()
}
