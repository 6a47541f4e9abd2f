// Builds the browser-test pages under tests/browser/lab with the studio's own
// vite configuration into a fresh temporary folder.
import { after, before } from 'node:test'
import { build } from 'vite'
import vue from '@vitejs/plugin-vue'
import { existsSync, readdirSync } from 'node:fs'
import { cp, mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { launchBrowser, serveStatic, webRoot } from '../harness.mjs'
import { exportSidecars } from '../../../scripts/export-sidecars-plugin.mjs'

const labRoot = path.join(webRoot, 'tests/browser/lab')

/** Every lab page's name (`app-lab`, ...). */
export const labPages = () =>
  readdirSync(labRoot)
    .filter((f) => f.endsWith('.html'))
    .map((f) => f.slice(0, -'.html'.length))
    .sort()

// The test runner builds every lab page once for the whole run and names the folder here
// (tests/run-browser-tests.mjs): a file then copies it instead of building the same pages again.
const PREBUILT = 'QV_LAB_BUILT'

/** Builds `pages` into a fresh temporary folder (a copy of the run's build when there is one); answers it. */
export async function buildLab(pages) {
  const outDir = await mkdtemp(path.join(tmpdir(), 'qv-lab-'))
  const prebuilt = process.env[PREBUILT]
  if (prebuilt && pages.every((p) => existsSync(path.join(prebuilt, `${p}.html`)))) {
    await cp(prebuilt, outDir, { recursive: true })
    return outDir
  }
  await buildLabInto(pages, outDir)
  return outDir
}

/** Builds the whole lab once into a fresh folder for a run of many files; answers the environment they read. */
export async function prebuildLab() {
  const outDir = await mkdtemp(path.join(tmpdir(), 'qv-lab-run-'))
  await buildLabInto(labPages(), outDir)
  return { dir: outDir, env: { [PREBUILT]: outDir } }
}

async function buildLabInto(pages, outDir) {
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
