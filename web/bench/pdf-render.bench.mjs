// Benchmark: pages per second of renderPdfPages (headless Chromium, base images
// of 2,000 px long side) on a 100-page fixture, beside pdftoppm rendering the
// same pages at the same size in the same run. Not part of the test run:
//   node bench/pdf-render.bench.mjs
import { spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { launchBrowser, serveStatic } from '../tests/browser/harness.mjs'
import { buildLab } from '../tests/browser/lab/build-lab.mjs'
import { pdfFixtures } from '../tests/browser/fixtures/pdf-fixtures.mjs'

const pdf = pdfFixtures().hundred
const work = mkdtempSync(path.join(tmpdir(), 'qv-bench-'))
const labDir = await buildLab(['library-lab'])
const server = await serveStatic(labDir)
const browser = await launchBrowser()
try {
  const page = await browser.newPage()
  await page.goto(`${server.url}/library-lab.html`)
  await page.waitForFunction(() => window.__lab)
  const browserMs = await page.evaluate(async (data) => {
    const lab = window.__lab
    const bytes = lab.base64ToBytes(data)
    await lab.renderPdfPages(bytes, { maxPages: 1, includeDetail: false }) // warm-up: worker and fonts
    const t0 = performance.now()
    const out = await lab.renderPdfPages(bytes, { includeDetail: false })
    if (out.pages.length !== 100) throw new Error(`rendered ${out.pages.length}`)
    return performance.now() - t0
  }, Buffer.from(pdf).toString('base64'))

  const file = path.join(work, 'hundred.pdf')
  writeFileSync(file, pdf)
  const t0 = process.hrtime.bigint()
  const r = spawnSync('pdftoppm', ['-png', '-scale-to', '2000', file, path.join(work, 'p')])
  const popplerMs = Number(process.hrtime.bigint() - t0) / 1e6
  if (r.status !== 0) throw new Error(`pdftoppm failed: ${r.stderr}`)

  const ours = 100 / (browserMs / 1000)
  const theirs = 100 / (popplerMs / 1000)
  console.log(`renderPdfPages (Chromium): ${ours.toFixed(2)} pages/s (${browserMs.toFixed(0)} ms for 100 pages)`)
  console.log(`pdftoppm -scale-to 2000:   ${theirs.toFixed(2)} pages/s (${popplerMs.toFixed(0)} ms for 100 pages)`)
  console.log(`ratio renderPdfPages / pdftoppm: ${(ours / theirs).toFixed(2)}`)
} finally {
  await browser.close()
  await server.close()
  rmSync(labDir, { recursive: true, force: true })
  rmSync(work, { recursive: true, force: true })
}
