// Benchmark (not part of the test run): the stall at the start of a page
// turn. The reader opens a book of large page images (each page its own
// image, so every turn brings textures not yet on the GPU) in Chromium with
// software WebGL, turns forward page by page with a pause between turns (the
// idle time a reader leaves), and prints per turn the long tasks (over 50 ms)
// and the frames drawn during the turn, against the frames the same page
// draws in the same time while the static book is redrawn every frame (the
// baseline, measured in the same page).
// Run after `npm run build`: node bench/runtime-book3d-turn-stalls.mjs [turns] [pause ms]
import { ENTRY, serveRuntime, solidPng } from '../tests/browser/runtime-fixtures.mjs'
import { launchBrowser } from '../tests/browser/harness.mjs'

const TURNS = Number(process.argv[2]) || 6
const PAUSE = Number(process.argv[3]) || 1500
const PAGES = 2 * TURNS + 4
const W = 1240
const H = 1754

const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
const config = {
  title: 'Turn stalls',
  flipSpeed: 1,
  backgroundMode: 'static',
  backgroundColor: '#1b2230',
  enableSound: false,
  backgroundMusicUrl: '',
  pdfImageManifest: { pageCount: PAGES, pages },
}
const extra = { '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` } }
for (let i = 1; i <= PAGES; i += 1)
  extra[`/book/p${i}.png`] = { body: solidPng(W, H, [200 + ((i * 7) % 50), 230, 200 + ((i * 13) % 50)], { band: i }) }
const server = await serveRuntime({ extra })
const browser = await launchBrowser()
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true, null, { timeout: 60000 })
  const result = await page.evaluate(
    async ({ turns, pause }) => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const r = app.renderer
      const sleep = (ms) => new Promise((res) => setTimeout(res, ms))
      const frame = () => new Promise((res) => requestAnimationFrame(res))
      const longTasks = []
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longTasks.push({ start: e.startTime, end: e.startTime + e.duration, duration: e.duration })
      }).observe({ type: 'longtask', buffered: false })
      const atRest = async () => {
        while (app.isTurnActive() || r.isAnimating) await sleep(20)
      }
      window.__qvGoToBookPage(null, 2, { instant: true })
      await atRest()
      await sleep(3000)
      // Baseline: the static book redrawn every frame for as long as a turn lasts.
      const turnMs = Math.max(100, Math.round(760 / r.flipSpeed))
      const t0 = performance.now()
      const framesBefore = r.stats.frames
      while (performance.now() - t0 < turnMs) {
        r.markSceneDirty()
        await frame()
      }
      const staticFrames = r.stats.frames - framesBefore
      const staticMs = performance.now() - t0
      const perTurn = []
      for (let i = 0; i < turns; i += 1) {
        await sleep(pause)
        const start = performance.now()
        const drawn = r.stats.frames
        document.querySelector('.qv-engine-edge-nav-next').click()
        await frame()
        await atRest()
        const end = performance.now()
        await sleep(300)
        const tasks = longTasks.filter((t) => t.end > start && t.start < end + 300)
        perTurn.push({
          ms: end - start,
          frames: r.stats.frames - drawn,
          longTasks: tasks.length,
          longest: Math.max(0, ...tasks.map((t) => t.duration)),
          blocked: tasks.reduce((a, t) => a + t.duration, 0),
        })
      }
      return { staticFrames, staticMs, perTurn, gpu: window.__QV_PREVIEW_GPU_INFO__?.renderer }
    },
    { turns: TURNS, pause: PAUSE },
  )
  console.log(`3D book turn stalls: ${TURNS} turns of ${W}×${H} page images, ${PAUSE} ms apart, 1280×800, ${result.gpu}`)
  const staticRate = (result.staticFrames / result.staticMs) * 1000
  console.log(`static book: ${result.staticFrames} frames in ${result.staticMs.toFixed(0)} ms (${staticRate.toFixed(1)} frames/s)`)
  let frames = 0
  let ms = 0
  let tasks = 0
  let blocked = 0
  for (const [i, t] of result.perTurn.entries()) {
    console.log(
      `turn ${i + 1}: ${t.ms.toFixed(0)} ms, ${t.frames} frames drawn, ${t.longTasks} long tasks (longest ${t.longest.toFixed(0)} ms, ${t.blocked.toFixed(0)} ms blocked)`,
    )
    frames += t.frames
    ms += t.ms
    tasks += t.longTasks
    blocked += t.blocked
  }
  const turnRate = (frames / ms) * 1000
  console.log(
    `long tasks per turn: ${(tasks / result.perTurn.length).toFixed(2)}; blocked per turn: ${(blocked / result.perTurn.length).toFixed(0)} ms`,
  )
  console.log(`frames drawn during turns: ${turnRate.toFixed(1)} frames/s; ratio turn/static: ${(turnRate / staticRate).toFixed(2)}`)
} finally {
  await browser.close()
  await server.close()
}
