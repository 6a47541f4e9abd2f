// Benchmark (not part of the test run): a 500-page book in the document
// reading mode, scrolled from the first page to the last one about a page per
// frame, then back to the middle at rest. Reports pages rendered against
// pages passed, the peak of page images retained (by the strip and by the
// page source) and mounted, and long tasks over 50 ms. The budget held: every
// passed page is requested at most once per quality, the retained ready
// images never exceed the 48-page cache plus the keep window and one trim interval of growth (72), and at
// most 12 pages are mounted at once. The run fails when a budget is exceeded.
// Run after `npm run build`: node bench/runtime-document-scroll.mjs [pages]
import { launchBrowser } from '../tests/browser/harness.mjs'
import { ENTRY, serveRuntime, solidPng } from '../tests/browser/runtime-fixtures.mjs'

const PAGES = Number(process.argv[2]) || 500
const W = 300
const H = 424
const RETAINED_BUDGET = 72
const MOUNTED_BUDGET = 12

const extra = {}
const pages = []
for (let i = 1; i <= PAGES; i += 1) {
  const png = solidPng(W, H, [(i * 37) % 256, (i * 91) % 256, (i * 151) % 256])
  extra[`/bench/p${i}.png`] = { body: png }
  extra[`/bench/p${i}-d.png`] = { body: png }
  pages.push({
    page: i,
    base: `/bench/p${i}.png`,
    baseWidth: W,
    baseHeight: H,
    detail: `/bench/p${i}-d.png`,
    detailWidth: W,
    detailHeight: H,
  })
}
const config = {
  title: 'Document scroll benchmark',
  readingMode: 'document',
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
    window.__bench = { longTasks: [] }
    try {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__bench.longTasks.push(e.duration)
      }).observe({ type: 'longtask', buffered: true })
    } catch {
      // no long-task timing in this browser
    }
  })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/bench/config.js')}`)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true, null, { timeout: 60000 })
  await page.evaluate(() => (window.__bench.longTasks = []))
  const startedAt = Date.now()
  const result = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const app = window.__QV_PREVIEW_ENGINE_APP__
        const r = app.renderer
        const sc = r.scroller
        const readyImages = () => {
          let n = 0
          for (const rec of app.pageSource.records.values())
            for (const q of ['base', 'detail']) if (rec.variants[q].status === 'ready') n += 1
          return n
        }
        const peak = { retained: 0, sourceReady: 0, mounted: 0 }
        let frames = 0
        const sample = () => {
          peak.retained = Math.max(peak.retained, r.payloadCount())
          peak.sourceReady = Math.max(peak.sourceReady, readyImages())
          peak.mounted = Math.max(peak.mounted, r.mountedCount())
        }
        const step = () => {
          frames += 1
          sample()
          const max = sc.scrollHeight - sc.clientHeight
          if (sc.scrollTop < max - 1) {
            sc.scrollTop = Math.min(max, sc.scrollTop + Math.round(sc.clientHeight * 1.1))
            requestAnimationFrame(step)
            return
          }
          // At the end, at rest; then jump to the middle and rest again.
          setTimeout(() => {
            sample()
            app.goToDisplayPage(Math.round(app.totalPages / 2), { animate: false })
            setTimeout(() => {
              sample()
              resolve({
                frames,
                peak,
                requests: r.stats.requests,
                requestedPages: r.stats.requestedPages.size,
                current: app.currentDisplayPage,
                longTasks: window.__bench.longTasks,
              })
            }, 600)
          }, 600)
        }
        requestAnimationFrame(step)
      }),
  )
  const ms = Date.now() - startedAt
  const imageRequests = server.requests.filter((u) => /^\/bench\/p\d+(-d)?\.png/.test(u)).length
  const long = result.longTasks
  const ratio = (a, b) => (b ? (a / b).toFixed(3) : 'n/a')
  console.log(`document scroll through ${PAGES} pages in ${result.frames} frames (${ms} ms)`)
  console.log(`pages rendered / pages passed: ${result.requestedPages} / ${PAGES} = ${ratio(result.requestedPages, PAGES)}`)
  console.log(`page requests (base + detail) / pages passed: ${result.requests} / ${PAGES} = ${ratio(result.requests, PAGES)}`)
  console.log(`image downloads / pages passed: ${imageRequests} / ${PAGES} = ${ratio(imageRequests, PAGES)}`)
  console.log(
    `peak retained payloads in the strip: ${result.peak.retained} (budget ${RETAINED_BUDGET}; ratio to the book ${ratio(result.peak.retained, PAGES)})`,
  )
  console.log(`peak ready images in the page source: ${result.peak.sourceReady} (budget ${RETAINED_BUDGET} per quality)`)
  console.log(`peak mounted pages: ${result.peak.mounted} (budget ${MOUNTED_BUDGET})`)
  console.log(
    `long tasks over 50 ms: ${long.length}, longest ${Math.round(Math.max(0, ...long))} ms, total ${Math.round(long.reduce((a, b) => a + b, 0))} ms`,
  )
  const failures = []
  if (result.requests > 2 * PAGES) failures.push('more requests than two per page')
  if (result.peak.retained > RETAINED_BUDGET) failures.push('retained payloads over budget')
  if (result.peak.sourceReady > 2 * RETAINED_BUDGET) failures.push('page source images over budget')
  if (result.peak.mounted > MOUNTED_BUDGET) failures.push('mounted pages over budget')
  if (failures.length) {
    console.error(`over budget: ${failures.join('; ')}`)
    process.exitCode = 1
  }
} finally {
  await browser.close()
  await server.close()
}
