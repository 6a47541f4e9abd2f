// Benchmark: pages per second of renderPdfPages (headless Chromium, base images
// of 2,000 px long side, no detail images) beside pdftoppm making the same
// pixel size as JPEG (`-jpeg`) and as raw PPM, in the same run, alternating
// rounds, medians. Inputs: a generated 100-page PDF and a real manual found
// under /usr/share/doc (its first pages). A breakdown of where our time goes
// (pdf.js drawing, PNG encode, JPEG encode) follows. Not part of the test run:
//   node bench/pdf-render.bench.mjs [rounds, default 3] [real pages, default 40]
import { spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import path from 'node:path'
import { gunzipSync } from 'node:zlib'
import { launchBrowser, serveStatic } from '../tests/browser/harness.mjs'
import { buildLab } from '../tests/browser/lab/build-lab.mjs'
import { pdfFixtures } from '../tests/browser/fixtures/pdf-fixtures.mjs'

const rounds = Math.max(1, Number(process.argv[2] ?? 3))
const realPages = Math.max(1, Number(process.argv[3] ?? 40))
const REAL_CANDIDATES = [
  '/usr/share/doc/nettle-dev/nettle.pdf.gz',
  '/usr/share/doc/gnucobol3/gnucobol.pdf.gz',
  '/usr/share/doc/valgrind/valgrind_manual.pdf.gz',
  '/usr/share/doc/libtasn1-doc/libtasn1.pdf',
]

function realPdf() {
  for (const file of REAL_CANDIDATES) {
    if (!existsSync(file)) continue
    const raw = readFileSync(file)
    return { name: path.basename(file), bytes: file.endsWith('.gz') ? gunzipSync(raw) : raw }
  }
  return null
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]

function pdftoppm(file, pages, mode, out) {
  const t0 = process.hrtime.bigint()
  const args = [...(mode === 'jpeg' ? ['-jpeg'] : []), '-scale-to', '2000', '-f', '1', '-l', String(pages), file, out]
  const r = spawnSync('pdftoppm', args)
  if (r.status !== 0) throw new Error(`pdftoppm failed: ${r.stderr}`)
  return Number(process.hrtime.bigint() - t0) / 1e6
}

const work = mkdtempSync(path.join(tmpdir(), 'qv-bench-'))
const labDir = await buildLab(['library-lab'])
const server = await serveStatic(labDir)
const browser = await launchBrowser()
try {
  const page = await browser.newPage()
  await page.goto(`${server.url}/library-lab.html`)
  await page.waitForFunction(() => window.__lab)
  await page.evaluate(() => {
    window.__ours = async (b64, pages) => {
      const lab = window.__lab
      const bytes = lab.base64ToBytes(b64)
      await lab.renderPdfPages(bytes, { maxPages: 1, includeDetail: false }) // warm-up: worker and fonts
      const t0 = performance.now()
      const out = await lab.renderPdfPages(bytes, { includeDetail: false, maxPages: pages })
      if (out.pages.length !== pages) throw new Error(`rendered ${out.pages.length}`)
      return performance.now() - t0
    }
    // The same steps one by one, to see what bounds the whole.
    window.__parts = async (b64, pages) => {
      const lab = window.__lab
      const pdfjs = await lab.loadPdfJs()
      const doc = await pdfjs.getDocument(lab.pdfDocumentOptions(lab.base64ToBytes(b64))).promise
      const canvas = document.createElement('canvas')
      const ctx = canvas.getContext('2d', { alpha: false })
      const blob = (type, q) => new Promise((r) => canvas.toBlob(r, type, q))
      const t = { draw: 0, png: 0, jpeg: 0, pngBytes: 0, jpegPages: 0 }
      for (let f = 1; f <= pages; f++) {
        const p = await doc.getPage(f)
        const unit = p.getViewport({ scale: 1 })
        const viewport = p.getViewport({ scale: lab.renderScale(lab.PDF_BASE_LONG_SIDE, unit.width, unit.height) })
        canvas.width = Math.round(viewport.width)
        canvas.height = Math.round(viewport.height)
        ctx.fillStyle = '#ffffff'
        ctx.fillRect(0, 0, canvas.width, canvas.height)
        let t0 = performance.now()
        await p.render({ canvas, canvasContext: ctx, viewport }).promise
        t.draw += performance.now() - t0
        t0 = performance.now()
        const png = await blob('image/png')
        t.png += performance.now() - t0
        t.pngBytes += png.size
        t0 = performance.now()
        await blob('image/jpeg', 0.86)
        t.jpeg += performance.now() - t0
        if (png.size > 600_000) t.jpegPages++
        p.cleanup()
      }
      await doc.destroy()
      return t
    }
  })

  const real = realPdf()
  const inputs = [{ name: 'generated', bytes: Buffer.from(pdfFixtures().hundred), pages: 100 }]
  if (real) inputs.push({ name: `real (${real.name})`, bytes: real.bytes, pages: realPages })
  else console.log('no real PDF found under /usr/share/doc; generated input only')
  for (const input of inputs) {
    const file = path.join(work, 'in.pdf')
    writeFileSync(file, input.bytes)
    const b64 = input.bytes.toString('base64')
    const ours = [],
      jpeg = [],
      ppm = []
    for (let i = 0; i < rounds; i++) {
      // Alternate the order so a busy machine weighs on both sides alike.
      const steps = [
        async () => ours.push(await page.evaluate(([d, n]) => window.__ours(d, n), [b64, input.pages])),
        async () => jpeg.push(pdftoppm(file, input.pages, 'jpeg', path.join(work, 'j'))),
        async () => ppm.push(pdftoppm(file, input.pages, 'ppm', path.join(work, 'p'))),
      ]
      if (i % 2 === 1) steps.reverse()
      for (const step of steps) await step()
    }
    const rate = (ms) => input.pages / (ms / 1000)
    const [o, j, p] = [median(ours), median(jpeg), median(ppm)]
    console.log(`${input.name}: ${input.pages} pages at 2,000 px long side, median of ${rounds} rounds, load ${loadavg()[0].toFixed(2)}`)
    console.log(`  renderPdfPages (Chromium): ${rate(o).toFixed(2)} pages/s (${o.toFixed(0)} ms)`)
    console.log(`  pdftoppm -jpeg:            ${rate(j).toFixed(2)} pages/s (${j.toFixed(0)} ms)`)
    console.log(`  pdftoppm (raw PPM):        ${rate(p).toFixed(2)} pages/s (${p.toFixed(0)} ms)`)
    console.log(
      `  ratio renderPdfPages / pdftoppm -jpeg: ${(rate(o) / rate(j)).toFixed(2)} (goal >= 0.6); / PPM: ${(rate(o) / rate(p)).toFixed(2)}`,
    )
    const parts = await page.evaluate(([d, n]) => window.__parts(d, n), [b64, input.pages])
    console.log(
      `  where the time goes (sequential): pdf.js draw ${parts.draw.toFixed(0)} ms, PNG encode ${parts.png.toFixed(0)} ms ` +
        `(mean ${(parts.pngBytes / input.pages / 1024).toFixed(0)} KiB), JPEG encode ${parts.jpeg.toFixed(0)} ms ` +
        `(needed on ${parts.jpegPages} of ${input.pages} pages)`,
    )
  }
} finally {
  await browser.close()
  await server.close()
  rmSync(labDir, { recursive: true, force: true })
  rmSync(work, { recursive: true, force: true })
}
