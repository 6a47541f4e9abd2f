// Benchmark (not part of the test run): a 500-page book paged through end to
// end in the built reader, with its toolbar and spread refresh queue running.
// Reports the retained page variants against the memory budget (sampled every
// time a page variant becomes ready, so a peak between turns counts too; the
// run fails when the budget is exceeded at any moment), long tasks over 50 ms,
// and texture upload bytes per turn against the bytes of one spread's two page
// textures (the baseline).
// Run after `npm run build`: node bench/runtime-book-paging.mjs [pages]
import { launchBrowser } from '../tests/browser/harness.mjs'
import { ENTRY, serveRuntime, solidPng } from '../tests/browser/runtime-fixtures.mjs'

const PAGES = Number(process.argv[2]) || 500
const W = 300
const H = 424

const extra = {}
const pages = []
for (let i = 1; i <= PAGES; i += 1) {
  extra[`/bench/p${i}.png`] = { body: solidPng(W, H, [(i * 37) % 256, (i * 91) % 256, (i * 151) % 256]) }
  pages.push({ page: i, base: `/bench/p${i}.png`, baseWidth: W, baseHeight: H })
}
const config = {
  title: 'Paging benchmark',
  flipSpeed: 3,
  backgroundMode: 'static',
  enableSound: false,
  backgroundMusicUrl: '',
  pdfImageManifest: { pageCount: PAGES, pages },
}
extra['/bench/config.js'] = { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` }

const server = await serveRuntime({ extra })
const browser = await launchBrowser()
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  await page.addInitScript(() => {
    window.__bench = { uploadBytes: 0, longTasks: [] }
    const bytesOf = (args) => {
      // texImage2D(target, level, internalformat, width, height, border, format, type, pixels) or (…, format, type, source)
      const src = args[args.length - 1]
      const w = args.length >= 9 ? args[3] : src?.naturalWidth || src?.videoWidth || src?.width || 0
      const h = args.length >= 9 ? args[4] : src?.naturalHeight || src?.videoHeight || src?.height || 0
      return w * h * 4
    }
    const original = HTMLCanvasElement.prototype.getContext
    HTMLCanvasElement.prototype.getContext = function (type, attrs) {
      const ctx = original.call(this, type, attrs)
      if (ctx && /webgl/.test(type) && !ctx.__benchWrapped) {
        ctx.__benchWrapped = true
        for (const name of ['texImage2D', 'texSubImage2D']) {
          const fn = ctx[name]
          ctx[name] = function (...args) {
            window.__bench.uploadBytes += bytesOf(args)
            return fn.apply(this, args)
          }
        }
      }
      return ctx
    }
    try {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.duration > 50) window.__bench.longTasks.push(Math.round(e.duration))
      }).observe({ type: 'longtask', buffered: true })
    } catch {
      /* no long-task timing */
    }
  })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/bench/config.js')}`)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__ && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
    timeout: 60000,
  })
  // Count ready variants whenever one arrives: that is when the count can peak.
  const active = await page.evaluate(() => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    const src = app.pageSource
    const count = () => {
      let n = 0
      for (const r of src.records.values()) for (const v of Object.values(r.variants)) if (v.status === 'ready') n += 1
      return n
    }
    window.__bench.peakRetained = count()
    window.__bench.peakAtPage = app.currentPage
    src.subscribe((e) => {
      if (e.type !== 'page-ready') return
      const n = count()
      if (n > window.__bench.peakRetained) {
        window.__bench.peakRetained = n
        window.__bench.peakAtPage = app.currentPage
      }
    })
    const toolbar = document.querySelector('.qv-engine-toolbar')
    return {
      toolbar: !!toolbar && toolbar.getBoundingClientRect().height > 0,
      refreshQueue: !!app.refreshQueue,
      refreshRuns: app.refreshQueue?.runs ?? 0,
    }
  })
  console.log(`toolbar shown: ${active.toolbar}; spread refresh queue: ${active.refreshQueue ? 'active' : 'absent'}`)
  await page.waitForTimeout(1000)
  const startLongTasks = await page.evaluate(() => window.__bench.longTasks.length)
  const perTurn = []
  let maxRetained = 0
  let budget = 0
  for (let turn = 0; ; turn += 1) {
    const before = await page.evaluate(() => ({ page: window.__QV_PREVIEW_ENGINE_APP__.currentPage, bytes: window.__bench.uploadBytes }))
    await page.keyboard.press('ArrowRight')
    await page
      .waitForFunction(
        (p) => {
          const app = window.__QV_PREVIEW_ENGINE_APP__
          return app.currentPage !== p && !app.renderer.isAnimating
        },
        before.page,
        { timeout: 20000 },
      )
      .catch(() => null)
    await page.waitForTimeout(60)
    const after = await page.evaluate(() => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const src = app.pageSource
      let retained = 0
      for (const r of src.records.values()) for (const v of Object.values(r.variants)) if (v.status === 'ready') retained += 1
      return { page: app.currentPage, bytes: window.__bench.uploadBytes, retained }
    })
    if (after.page === before.page) break
    perTurn.push(after.bytes - before.bytes)
    maxRetained = Math.max(maxRetained, after.retained)
    if (turn % 25 === 0) process.stdout.write(`  turn ${turn}: page ${after.page}, retained ${after.retained}\n`)
  }
  await page.waitForTimeout(1200)
  const final = await page.evaluate(() => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    app.trimPageCache()
    let retained = 0
    for (const r of app.pageSource.records.values()) for (const v of Object.values(r.variants)) if (v.status === 'ready') retained += 1
    return {
      retained,
      longTasks: window.__bench.longTasks,
      edge: app.pageSource.getRenderLongEdge('base'),
      peak: window.__bench.peakRetained,
      peakAtPage: window.__bench.peakAtPage,
      refreshRuns: app.refreshQueue?.runs ?? 0,
    }
  })
  const limit = Math.min(48, Math.max(12, Math.floor(320_000_000 / (0.55 * final.edge * final.edge * 4))))
  budget = limit + 16 // budgeted base images plus the kept pages around the spread
  const spreadBytes = 2 * W * H * 4
  const mean = perTurn.reduce((a, b) => a + b, 0) / Math.max(1, perTurn.length)
  const longTasks = final.longTasks.slice(startLongTasks)
  console.log(`turns: ${perTurn.length}`)
  const peak = Math.max(maxRetained, final.peak)
  console.log(
    `retained variants: peak ${peak} at any time (${maxRetained} after turns, near page ${final.peakAtPage}), after trim ${final.retained}, budget ${budget} (ratio ${(peak / budget).toFixed(2)})`,
  )
  console.log(`spread refreshes run: ${final.refreshRuns}`)
  console.log(`long tasks over 50 ms while paging: ${longTasks.length}${longTasks.length ? ` (max ${Math.max(...longTasks)} ms)` : ''}`)
  console.log(
    `texture upload bytes per turn: mean ${Math.round(mean)} (${(mean / 1e6).toFixed(2)} MB), max ${Math.max(...perTurn)}; ratio to one spread ${(mean / spreadBytes).toFixed(2)}`,
  )
  if (peak > budget) {
    console.error(`FAIL: ${peak} retained page variants exceed the budget of ${budget}`)
    process.exitCode = 1
  }
} finally {
  await browser.close()
  await server.close()
}
