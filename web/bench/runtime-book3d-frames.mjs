// Benchmark (not part of the test run): frame times of the 3D book in
// Chromium with software WebGL, for a burst of 20 turns and for a zoom in
// and out, each against the same book redrawing its static layout (the
// baseline, measured in the same page). Prints mean and 95th-percentile
// frame times, drawn frames and the ratios.
// Run after `npm run build`: node bench/runtime-book3d-frames.mjs [width] [height]
import { openBookHarness } from '../tests/browser/book3d-harness.mjs'

const width = Number(process.argv[2]) || 960
const height = Number(process.argv[3]) || 600
const { browser, server, page } = await openBookHarness('', { width, height })

try {
  const result = await page.evaluate(async () => {
    const b = window.__book
    const r = b.renderer
    const frame = () => new Promise((resolve) => requestAnimationFrame((t) => resolve(t)))
    const summary = (xs) => {
      const s = [...xs].sort((a, c) => a - c)
      const mean = s.reduce((a, c) => a + c, 0) / Math.max(1, s.length)
      return { n: s.length, mean, p95: s[Math.min(s.length - 1, Math.floor(0.95 * s.length))] ?? 0 }
    }
    /** Runs `body` while recording animation-frame intervals and the renderer's drawn-frame intervals. */
    async function measure(body) {
      r.stats.drawn.idle()
      r.stats.drawn.resetSamples()
      const drawnBefore = r.stats.frames
      const intervals = []
      let running = true
      const loop = (async () => {
        let last = await frame()
        while (running) {
          const t = await frame()
          intervals.push(t - last)
          last = t
        }
      })()
      const t0 = performance.now()
      await body()
      const elapsed = performance.now() - t0
      running = false
      await loop
      return {
        elapsed,
        raf: summary(intervals),
        drawn: summary(r.stats.drawn.samples),
        drawnFrames: r.stats.frames - drawnBefore,
        stats: r.getRuntimePerformanceStats(),
      }
    }
    await b.show(2)
    // Baseline: the static layout redrawn every frame.
    const staticRun = await measure(async () => {
      for (let i = 0; i < 40; i += 1) {
        r.markSceneDirty()
        await frame()
      }
    })
    const burst = await measure(async () => {
      const done = []
      for (let i = 0; i < 20; i += 1) {
        done.push(b.turn(i < 10 ? 'forward' : 'backward'))
        await new Promise((res) => setTimeout(res, 100))
      }
      await Promise.all(done)
    })
    await b.show(6)
    const settle = () =>
      new Promise((res) => {
        const check = () => (r.viewport.transition || r.compositor.zoomState ? setTimeout(check, 20) : res())
        check()
      })
    r.setZoom(1.1, { animate: true, duration: 160 })
    await settle()
    r.setZoom(1, { animate: true, duration: 160 })
    await settle()
    await new Promise((res) => setTimeout(res, 300))
    const zoom = await measure(async () => {
      r.setZoom(2, { animate: true, duration: 420 })
      await settle()
      await new Promise((res) => setTimeout(res, 150))
      r.setZoom(1, { animate: true, duration: 420 })
      await settle()
    })
    return { staticRun, burst, zoom, gpu: window.__QV_PREVIEW_GPU_INFO__ }
  })
  const fmt = (s) => `mean ${s.mean.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms (${s.n})`
  console.log(`3D book frames at ${width}×${height}, ${result.gpu.renderer}`)
  for (const [name, run] of Object.entries({ static: result.staticRun, burst: result.burst, zoom: result.zoom })) {
    console.log(
      `${name.padEnd(7)} drawn frames ${String(run.drawnFrames).padStart(4)}  drawn-frame interval ${fmt(run.drawn)}  animation frames ${fmt(run.raf)}  elapsed ${run.elapsed.toFixed(0)} ms`,
    )
  }
  const base = result.staticRun.drawn.mean
  console.log(`ratio burst/static (drawn-frame interval): ${(result.burst.drawn.mean / base).toFixed(2)}`)
  console.log(
    `ratio zoom/static (animation-frame interval): ${(result.zoom.raf.mean / result.staticRun.raf.mean).toFixed(2)}; scene frames drawn during zoom in+out: ${result.zoom.drawnFrames}`,
  )
} finally {
  await browser.close()
  await server.close()
}
