// Builds the browser-test pages under tests/browser/lab with the studio's own
// vite configuration into a fresh temporary folder.
import { after, before } from 'node:test'
import { build } from 'vite'
import vue from '@vitejs/plugin-vue'
import { cp, mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { launchBrowser, serveStatic, webRoot } from '../harness.mjs'
import { exportSidecars } from '../../../scripts/export-sidecars-plugin.mjs'

export async function buildLab(pages) {
  const outDir = await mkdtemp(path.join(tmpdir(), 'qv-lab-'))
  const labRoot = path.join(webRoot, 'tests/browser/lab')
  const input = Object.fromEntries(pages.map((p) => [p, path.join(labRoot, `${p}.html`)]))
  await build({
    root: labRoot,
    configFile: false,
    logLevel: 'warn',
    plugins: [vue(), exportSidecars()],
    base: './',
    build: { outDir, emptyOutDir: true, rollupOptions: { input }, minify: false },
  })
  // pdf.js finds its cMaps, fonts and decoders next to the assets, as in the studio.
  for (const folder of ['cmaps', 'standard_fonts', 'wasm', 'iccs']) {
    await cp(path.join(webRoot, 'node_modules/pdfjs-dist', folder), path.join(outDir, 'assets/pdfjs', folder), { recursive: true })
  }
  return outDir
}

// For one test file: builds the pages, serves them and starts a browser before its tests, and
// removes all three after them. `lab.url` and `lab.browser` are set once the tests run.
export function useLab(pages, browserOptions) {
  const lab = { url: '', browser: null }
  let dir
  let server
  before(async () => {
    dir = await buildLab(pages)
    server = await serveStatic(dir)
    lab.url = server.url
    lab.browser = await launchBrowser(browserOptions)
  })
  after(async () => {
    await lab.browser?.close()
    await server?.close()
    if (dir) await rm(dir, { recursive: true, force: true })
  })
  return lab
}
