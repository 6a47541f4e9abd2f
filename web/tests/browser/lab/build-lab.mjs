// Builds the browser-test pages under tests/browser/lab with the studio's own
// vite configuration into a fresh temporary folder.
import { build } from 'vite'
import vue from '@vitejs/plugin-vue'
import { cp, mkdtemp } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { webRoot } from '../harness.mjs'

export async function buildLab(pages) {
  const outDir = await mkdtemp(path.join(tmpdir(), 'qv-lab-'))
  const labRoot = path.join(webRoot, 'tests/browser/lab')
  const input = Object.fromEntries(pages.map((p) => [p, path.join(labRoot, `${p}.html`)]))
  await build({
    root: labRoot, configFile: false, logLevel: 'warn', plugins: [vue()], base: './',
    build: { outDir, emptyOutDir: true, rollupOptions: { input }, minify: false },
  })
  // pdf.js finds its cMaps, fonts and decoders next to the assets, as in the studio.
  for (const folder of ['cmaps', 'standard_fonts', 'wasm', 'iccs']) {
    await cp(path.join(webRoot, 'node_modules/pdfjs-dist', folder), path.join(outDir, 'assets/pdfjs', folder), { recursive: true })
  }
  return outDir
}
