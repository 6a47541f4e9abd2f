import { defineConfig, type Plugin } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { cpSync, existsSync } from 'node:fs'
import { exportSidecars } from './scripts/export-sidecars-plugin.mjs'
import { ceiling } from './tests/time-scale.mjs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const webRoot = path.dirname(fileURLToPath(import.meta.url))

// pdf.js needs its cMaps, standard fonts, colour profiles and decoders at run
// time; they ship inside the studio's own assets.
function copyPdfJsData(): Plugin {
  return {
    name: 'qv-copy-pdfjs-data',
    apply: 'build',
    writeBundle(options) {
      const outDir = options.dir ?? path.join(webRoot, 'dist')
      for (const folder of ['cmaps', 'standard_fonts', 'wasm', 'iccs']) {
        const from = path.join(webRoot, 'node_modules/pdfjs-dist', folder)
        if (existsSync(from)) cpSync(from, path.join(outDir, 'assets/pdfjs', folder), { recursive: true })
      }
    },
  }
}

// The studio application. Its output is the root of the embedded asset tree
// (dist/index.html + dist/assets/); the runtimes add their own folders to dist/
// through scripts/build.mjs.
export default defineConfig({
  plugins: [vue(), copyPdfJsData(), exportSidecars()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: false,
    assetsDir: 'assets',
    sourcemap: false,
    // The embedded web view allows only the studio's own scripts: no inline
    // module preload polyfill.
    modulePreload: { polyfill: false },
  },
  // pdf.js starts its worker as a module; the worker entry is bundled as one.
  worker: { format: 'es' },
  test: {
    environment: 'happy-dom',
    // Key derivation and archive cases take seconds on a busy 2-core machine; QV_TEST_TIME_SCALE scales
    // these ceilings and every vi.waitFor's (tests/unit/wait-ceilings.mjs).
    testTimeout: ceiling(30_000),
    hookTimeout: ceiling(10_000),
    setupFiles: ['tests/unit/wait-ceilings.mjs'],
    include: [
      'src/**/*.test.ts',
      'qv-3dbook-runtime/**/*.test.{ts,js}',
      'epub-runtime/**/*.test.{ts,js}',
      'pdf-runtime/**/*.test.{ts,js}',
      'scripts/**/*.test.{ts,mjs}',
    ],
  },
})
