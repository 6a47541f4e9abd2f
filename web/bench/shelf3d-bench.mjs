// Benchmark (not part of the test run): the 3D shelf in software WebGL with
// 300 seeded books against an empty shelf of as many pages, both paged end to
// end and back in the same browser. Prints mean / p95 frame times, their
// ratio, and the cover queue's time per frame against its 3 ms budget.
// Run: node bench/shelf3d-bench.mjs [books] [dwell-ms]
import { build } from 'vite'
import vue from '@vitejs/plugin-vue'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { launchBrowser, serveStatic, webRoot } from '../tests/browser/harness.mjs'

const BOOKS = Number(process.argv[2]) || 300
const DWELL_MS = Number(process.argv[3]) || 1200
const COVER_BUDGET_MS = 3

const outDir = await mkdtemp(path.join(tmpdir(), 'qv-bench-'))
await build({
  root: path.join(webRoot, 'bench'),
  configFile: false,
  logLevel: 'warn',
  plugins: [vue()],
  base: './',
  build: {
    outDir,
    emptyOutDir: true,
    chunkSizeWarningLimit: 8192,
    rollupOptions: { input: { bench: path.join(webRoot, 'bench/shelf3d-bench.html') } },
  },
})
const server = await serveStatic(outDir)
const browser = await launchBrowser()
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  page.on('pageerror', (e) => console.error('page error:', e.message))
  await page.goto(`${server.url}/shelf3d-bench.html`)
  await page.waitForFunction(() => window.__bench)
  const full = await page.evaluate(([n, d]) => window.__bench.run(n, 0, d), [BOOKS, DWELL_MS])
  const empty = await page.evaluate(([p, d]) => window.__bench.run(0, p, d), [full.pages, DWELL_MS])
  const fmt = (n) => n.toFixed(2).padStart(8)
  const line = (name, r) =>
    console.log(
      `${name.padEnd(14)} pages ${String(r.pages).padStart(3)}  frames ${String(r.frame.n).padStart(5)}  mean ${fmt(r.frame.mean)} ms  p95 ${fmt(r.frame.p95)} ms  max ${fmt(r.frame.max)} ms`,
    )
  console.log('3D shelf paging in software WebGL (1280 × 800)')
  line(`${BOOKS} books`, full)
  line('empty shelf', empty)
  console.log(
    `ratio ${BOOKS} books / empty: mean ${(full.frame.mean / empty.frame.mean).toFixed(2)}×  p95 ${(full.frame.p95 / empty.frame.p95).toFixed(2)}×`,
  )
  const q = full.coverQueue
  console.log(
    `cover queue (${q.jobs} covers over ${q.frames} frames): mean ${q.meanMs.toFixed(3)} ms/frame  max ${q.maxMs.toFixed(2)} ms  longest job ${q.jobMaxMs.toFixed(2)} ms`,
  )
  const within = q.maxMs <= COVER_BUDGET_MS + q.jobMaxMs + 0.5
  console.log(`cover queue within ${COVER_BUDGET_MS} ms + one job: ${within ? 'yes' : 'NO'}`)
  if (!within) process.exitCode = 1
} finally {
  await browser.close()
  await server.close()
  await rm(outDir, { recursive: true, force: true })
}
