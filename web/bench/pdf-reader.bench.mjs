// Benchmark: the PDF reader on a 200-page PDF in headless Chromium. Measures
// the time to the first page on screen and to all thumbnails, for the first
// opening (package text decoded, the slow way) and for reopening from the
// instant-open cache (over an in-memory stand-in of the studio's cache
// commands), printing their ratio; then the peak canvas pixels held while
// paging at 300 % against the 48,000,000-pixel budget and the 24,000,000 cap.
// Not part of the test run:   node bench/pdf-reader.bench.mjs
import { launchBrowser, serveStatic } from '../tests/browser/harness.mjs'
import { buildLab } from '../tests/browser/lab/build-lab.mjs'
import { makePdf } from '../tests/browser/fixtures/pdf-fixtures.mjs'
import { rm } from 'node:fs/promises'

const text = (s, x, y, size = 14) => `BT /F1 ${size} Tf ${x} ${y} Td (${s}) Tj ET\n`
const pages = Array.from({ length: 200 }, (_, i) => ({
  width: 595,
  height: 842,
  content:
    text(`Chapter ${Math.floor(i / 10) + 1}, page ${i + 1}`, 72, 770, 22) +
    Array.from({ length: 40 }, (_, l) =>
      text(`Line ${l + 1} of page ${i + 1}: the quick brown fox jumps over the lazy dog.`, 72, 730 - l * 16),
    ).join(''),
}))
const pdf = makePdf({ pages, outline: Array.from({ length: 20 }, (_, c) => ({ title: `Chapter ${c + 1}`, dest: { page: c * 10 } })) })

const dir = await buildLab(['pdfreader-lab'])
const server = await serveStatic(dir)
const browser = await launchBrowser({ webgl: false })
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  await page.goto(`${server.url}/pdfreader-lab.html`)
  await page.waitForFunction(() => window.__pdfLab)
  const r = await page.evaluate(async (data) => {
    const lab = window.__pdfLab
    lab.useFakeStudio()
    const file = new File([lab.base64.base64ToBytes(data)], 'Bench.pdf', { type: 'application/pdf' })
    const rec = await lab.pdfImport.importPdfFile({ file, shelfId: 's', order: 1, reportProgress: () => {} })
    const recordOf = (id) => ({ ...rec, id, packageBytes: rec.packageText.length, packageHead: rec.packageText.slice(0, 8192) })
    const reader = () => document.querySelector('[data-testid="pdf-reader"]')
    const until = (cond) =>
      new Promise((resolve) => {
        const tick = () => (cond() ? resolve(performance.now()) : setTimeout(tick, 2))
        tick()
      })
    const painted = () => reader()?.dataset.painted === '1'
    const thumbsDone = () => reader()?.dataset.thumbnailsDone === '200'
    // A copy of the record as the library hands it over: the package text parsed afresh each time.
    let loads = 0
    const load = async (record) => {
      loads++
      return JSON.parse(JSON.stringify(record))
    }
    async function openOnce(label, record) {
      const t0 = performance.now()
      const book = await lab.bookOpening.openPdfBookWith(record, 'pdf', load)
      lab.open(book)
      const first = await until(painted)
      const all = await until(thumbsDone)
      const out = { label, firstPageMs: first - t0, thumbnailsMs: all - t0 }
      return { out, book }
    }
    // Warm-up: pdf.js, its worker and the viewer module are loaded before anything is timed.
    lab.open({ kind: 'pdf', sourceBytes: lab.base64.base64ToBytes(data) })
    await until(painted)
    lab.close()
    await new Promise((r) => setTimeout(r, 300))
    // Three books of the same PDF, each opened the slow way, then each reopened from its cache entry; medians.
    const median = (xs) => [...xs].sort((p, q) => p - q)[1]
    const summary = (label, runs) => ({
      label,
      firstPageMs: median(runs.map((x) => x.firstPageMs)),
      thumbnailsMs: median(runs.map((x) => x.thumbnailsMs)),
    })
    const slow = []
    for (const id of ['bench-1', 'bench-2', 'bench-3']) {
      const a = await openOnce('first open', recordOf(id))
      slow.push(a.out)
      lab.close()
      a.book.dispose()
      await new Promise((r) => setTimeout(r, 2500)) // the cache build runs 1.6 s after the opening
    }
    const files = lab.cacheFiles().length
    if (loads !== 3) throw new Error(`slow openings: ${loads}`)
    const fast = []
    let b
    for (const id of ['bench-1', 'bench-2', 'bench-3']) {
      if (b) {
        lab.close()
        b.book.dispose()
        await until(() => !reader())
      }
      b = await openOnce('reopen from cache', recordOf(id))
      fast.push(b.out)
    }
    if (loads !== 3) throw new Error('a reopening loaded the package')
    // Page through ten pages at 300 % and watch the canvas pixels.
    document.querySelector('[data-testid="pdf-zoom-pill"]').click()
    await new Promise((r) => setTimeout(r, 50))
    ;[...document.querySelectorAll('[data-testid="pdf-zoom-menu"] button')].find((x) => x.textContent === '300%').click()
    let maxCanvas = 0
    for (let i = 0; i < 10; i++) {
      await new Promise((r) => setTimeout(r, 400))
      const c = document.querySelector('[data-testid="pdf-canvas"]')
      maxCanvas = Math.max(maxCanvas, c.width * c.height)
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }))
    }
    await new Promise((r) => setTimeout(r, 1500))
    const stats = lab.canvasStats()
    return {
      first: summary('first open', slow),
      again: summary('reopen from cache', fast),
      files,
      maxCanvas,
      peakPixels: stats.peakPixels,
      cached: stats.size,
    }
  }, Buffer.from(pdf).toString('base64'))
  const ms = (v) => `${v.toFixed(0)} ms`
  console.log(`200-page PDF (${(pdf.length / 1024).toFixed(0)} KiB), cache entry files: ${r.files}; medians of three books`)
  for (const x of [r.first, r.again])
    console.log(`${x.label.padEnd(18)} first page ${ms(x.firstPageMs).padStart(8)}   all thumbnails ${ms(x.thumbnailsMs).padStart(8)}`)
  console.log(
    `ratio first open / reopen: first page ${(r.first.firstPageMs / r.again.firstPageMs).toFixed(2)}x, thumbnails ${(r.first.thumbnailsMs / r.again.thumbnailsMs).toFixed(2)}x`,
  )
  console.log(
    `canvas at 300 %: largest visible ${(r.maxCanvas / 1e6).toFixed(1)} Mpx of the 24.0 Mpx cap (${(r.maxCanvas / 24e6).toFixed(2)}); cache peak ${(r.peakPixels / 1e6).toFixed(1)} Mpx of the 48.0 Mpx budget (${(r.peakPixels / 48e6).toFixed(2)}), ${r.cached} canvases held`,
  )
} finally {
  await browser.close()
  await server.close()
  await rm(dir, { recursive: true, force: true })
}
