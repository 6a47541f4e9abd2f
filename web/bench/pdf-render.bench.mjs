// Benchmark: pages per second of renderPdfPages (base images of 2,000 px long
// side, no detail images) on a whole real manual found under /usr/share/doc, in
// headless Chromium and in WebKitGTK (Debian's MiniBrowser, the studio's
// engine), beside pdftoppm making the same pixel size in the same formats:
// our renderer keeps PNG for some pages and JPEG (quality 0.86) for others, so
// the baseline is pdftoppm's time for the whole document as PNG and as JPEG
// (quality 86), weighted by the share of pages we stored in each format.
// pdftoppm's PNG encoder compresses hard and is slow, so that ratio flatters
// us; the goal is checked against `pdftoppm -jpeg` (quality 86) for every
// page. Rounds alternate; medians. Exits non-zero when that ratio stays under
// 0.6 or a page comes out black or blank. Not part of
// the test run; WebKitGTK needs a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/pdf-render.bench.mjs [rounds, default 3]
import { spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import path from 'node:path'
import { gunzipSync } from 'node:zlib'
import { launchBrowser, serveStatic } from '../tests/browser/harness.mjs'
import { buildLab } from '../tests/browser/lab/build-lab.mjs'
import { miniBrowserMissing, startMiniBrowser } from '../../tests/e2e/lib/minibrowser.mjs'

const rounds = Math.max(1, Number(process.argv[2] ?? 3))
// The 111-page nettle manual first (the document the figures were taken on), then others.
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

function pdftoppm(file, pages, format, out) {
  const t0 = process.hrtime.bigint()
  const fmt = format === 'jpeg' ? ['-jpeg', '-jpegopt', 'quality=86'] : ['-png']
  const r = spawnSync('pdftoppm', [...fmt, '-scale-to', '2000', '-f', '1', '-l', String(pages), file, out])
  if (r.status !== 0) throw new Error(`pdftoppm failed: ${r.stderr}`)
  return Number(process.hrtime.bigint() - t0) / 1e6
}

// Runs in the lab page (either engine): the whole document once to warm up, then timed.
const OURS = `async function (b64) {
  const lab = window.__lab
  const bytes = lab.base64ToBytes(b64)
  await lab.renderPdfPages(bytes, { maxPages: 3, includeDetail: false })
  const t0 = performance.now()
  const out = await lab.renderPdfPages(bytes, { includeDetail: false })
  const ms = performance.now() - t0
  const jpg = out.pages.filter((p) => p.baseExt === 'jpg').length
  const bytesOut = out.pages.reduce((n, p) => n + p.base.length, 0)
  // A page that came out black or blank is a failure, not a fast result: the middle page's mean must be light and not flat.
  const mid = out.pages[Math.floor(out.pages.length / 2)]
  const img = await createImageBitmap(new Blob([mid.base], { type: mid.baseExt === 'jpg' ? 'image/jpeg' : 'image/png' }))
  const c = document.createElement('canvas')
  c.width = img.width
  c.height = img.height
  const ctx = c.getContext('2d')
  ctx.drawImage(img, 0, 0)
  const px = ctx.getImageData(0, 0, c.width, c.height).data
  let sum = 0, dark = 0
  for (let i = 0; i < px.length; i += 4) { const v = (px[i] + px[i + 1] + px[i + 2]) / 3; sum += v; if (v < 128) dark++ }
  return { ms, pages: out.pages.length, jpg, bytesOut, mean: sum / (px.length / 4), darkShare: dark / (px.length / 4), size: [mid.baseWidth, mid.baseHeight] }
}`

const real = realPdf()
if (!real) {
  console.log('no real PDF found under /usr/share/doc')
  process.exit(1)
}
const work = mkdtempSync(path.join(tmpdir(), 'qv-bench-'))
const labDir = await buildLab(['library-lab'])
const server = await serveStatic(labDir)
const file = path.join(work, 'in.pdf')
writeFileSync(file, real.bytes)
const b64 = real.bytes.toString('base64')
const pages = Number(/Pages:\s+(\d+)/.exec(spawnSync('pdfinfo', [file], { encoding: 'utf8' }).stdout)?.[1] ?? 0)

const engines = []
const chromium = await launchBrowser()
const cpage = await chromium.newPage()
await cpage.goto(`${server.url}/library-lab.html`)
await cpage.waitForFunction(() => window.__lab)
engines.push({ name: 'Chromium', run: () => cpage.evaluate(`(${OURS})(${JSON.stringify(b64)})`), stop: () => chromium.close() })
const missing = miniBrowserMissing()
if (missing) console.log(`WebKitGTK skipped: ${missing}`)
else {
  const mb = await startMiniBrowser({ name: 'pdf-render-bench' })
  await mb.session.cmd('POST', '/url', { url: `${server.url}/library-lab.html` })
  await mb.session.waitFor(() => !!window.__lab, { timeout: 60_000, what: 'the lab page' })
  engines.push({ name: 'WebKitGTK', run: () => mb.session.executeAsync(OURS, b64), stop: () => mb.stop() })
}

let missed = false
try {
  const times = Object.fromEntries(engines.map((e) => [e.name, []]))
  const last = {}
  const png = [],
    jpeg = []
  for (let i = 0; i < rounds; i++) {
    // Alternate the order so a busy machine weighs on every side alike.
    const steps = [
      ...engines.map((e) => async () => {
        const r = await e.run()
        if (r.pages !== pages) throw new Error(`${e.name} rendered ${r.pages} of ${pages} pages`)
        times[e.name].push(r.ms)
        last[e.name] = r
      }),
      async () => png.push(pdftoppm(file, pages, 'png', path.join(work, 'p'))),
      async () => jpeg.push(pdftoppm(file, pages, 'jpeg', path.join(work, 'j'))),
    ]
    if (i % 2 === 1) steps.reverse()
    for (const step of steps) await step()
  }
  const rate = (ms) => pages / (ms / 1000)
  const [p, j] = [median(png), median(jpeg)]
  console.log(`${real.name}: all ${pages} pages at 2,000 px long side, median of ${rounds} rounds, load ${loadavg()[0].toFixed(2)}`)
  console.log(`  pdftoppm -png:              ${rate(p).toFixed(2)} pages/s (${p.toFixed(0)} ms)`)
  console.log(`  pdftoppm -jpeg quality=86:  ${rate(j).toFixed(2)} pages/s (${j.toFixed(0)} ms)`)
  for (const e of engines) {
    const o = median(times[e.name])
    const r = last[e.name]
    const share = r.jpg / pages
    const baseline = share * j + (1 - share) * p
    const ratio = baseline / o
    console.log(
      `  renderPdfPages (${e.name}): ${rate(o).toFixed(2)} pages/s (${o.toFixed(0)} ms); ${r.jpg} JPEG + ${pages - r.jpg} PNG pages, ` +
        `${(r.bytesOut / 1048576).toFixed(1)} MiB; middle page ${r.size.join('x')}, mean ${r.mean.toFixed(0)}, dark ${(100 * r.darkShare).toFixed(1)} %`,
    )
    console.log(`    ratio to pdftoppm -jpeg: ${(j / o).toFixed(2)} (goal >= 0.6); to pdftoppm in the same formats: ${ratio.toFixed(2)}`)
    if (r.mean < 128 || r.darkShare > 0.5 || r.darkShare === 0) {
      console.log(`    ${e.name}: the middle page looks wrong (black or blank)`)
      missed = true
    }
    if (j / o < 0.6) missed = true
  }
} finally {
  for (const e of engines) await e.stop()
  await server.close()
  rmSync(labDir, { recursive: true, force: true })
  rmSync(work, { recursive: true, force: true })
}
if (missed) {
  console.log('goal missed')
  process.exitCode = 1
}
