// Page thumbnails held while a generated 300-page image book is paged through
// end to end in the timeline slideshow (bursts of ten "next" presses, each
// settled), against the baseline of paging back over the same book with the
// thumbnail budget switched off (what every track read collected before
// thumbnails were bounded). The count is read whenever a thumbnail arrives,
// which is when it can peak, and after every burst; the run fails when it
// exceeds the budget at any moment. Not a test: it prints ratios.
// Run after `npm run build`: node tests/bench/slideshow-thumbs.mjs [pages]
import { openSlideshowBook } from './slideshow-book.mjs'

const PAGES = Number(process.argv[2]) || 300
const BURST = 10

const { page, close } = await openSlideshowBook({
  title: 'Slideshow thumbnail bench',
  pageCount: PAGES,
  width: 420,
  height: 594,
  effect: 'timeline-track',
})

await page.evaluate(() => {
  const src = window.__QV_PREVIEW_ENGINE_APP__.pageSource
  const counts = (window.__thumbs = { peak: 0, arrivals: 0, pages: new Set() })
  src.subscribe((e) => {
    if (e.type !== 'page-ready' || e.quality !== 'thumb' || e.thumbnailOnly) return
    counts.arrivals += 1
    counts.pages.add(e.pageNumber)
    counts.peak = Math.max(counts.peak, src.retainedThumbnailCount())
  })
})

/** One pass in `direction` until the book's end; answers the peak and the arrivals. */
const pass = (direction, label) =>
  page.evaluate(
    async ({ direction, burst, label }) => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const src = app.pageSource
      const counts = window.__thumbs
      Object.assign(counts, { peak: src.retainedThumbnailCount(), arrivals: 0, pages: new Set() })
      const wait = (ms) => new Promise((r) => setTimeout(r, ms))
      const idle = () => !app.isTurnActive() && !app.renderer.multi?.busy && !app.renderer.step
      const limit = src.thumbRetention.limit
      let afterBursts = 0
      let bursts = 0
      for (;;) {
        const before = app.currentDisplayPage
        for (let i = 0; i < burst; i += 1) {
          void app.requestStepFlip(direction, { source: 'toolbar' })
          await wait(90)
        }
        const until = performance.now() + 20000
        while (!idle() && performance.now() < until) await wait(16)
        // At rest the thumbnails of the next track load.
        await wait(500)
        bursts += 1
        afterBursts = Math.max(afterBursts, src.retainedThumbnailCount())
        if (label === 'budget' && counts.peak > limit) break
        if (app.currentDisplayPage === before) break
      }
      return {
        peak: counts.peak,
        afterBursts,
        arrivals: counts.arrivals,
        distinct: counts.pages.size,
        bursts,
        page: app.currentDisplayPage,
        limit,
      }
    },
    { direction, burst: BURST, label },
  )

const t0 = Date.now()
const bounded = await pass('forward', 'budget')
console.log(
  `with the budget: ${bounded.bursts} bursts to page ${bounded.page}; thumbnails held: peak ${bounded.peak} at any moment, ` +
    `${bounded.afterBursts} after bursts, budget ${bounded.limit}; ${bounded.arrivals} made for ${bounded.distinct} pages ` +
    `(×${(bounded.arrivals / Math.max(1, bounded.distinct)).toFixed(2)} re-made) in ${((Date.now() - t0) / 1000).toFixed(0)} s`,
)
await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.setThumbnailBudget({ limit: 0 }))
const unbounded = await pass('backward', 'baseline')
console.log(
  `without a budget (baseline): ${unbounded.bursts} bursts back to page ${unbounded.page}; thumbnails held: peak ${unbounded.peak}; ` +
    `ratio of the budgeted peak to the baseline ${(bounded.peak / Math.max(1, unbounded.peak)).toFixed(2)}`,
)
await close()
if (bounded.peak > bounded.limit || bounded.page !== PAGES) {
  console.error(
    bounded.peak > bounded.limit
      ? `FAIL: ${bounded.peak} thumbnails held exceed the budget of ${bounded.limit}`
      : `FAIL: the paging stopped at page ${bounded.page} of ${PAGES}`,
  )
  process.exitCode = 1
}
