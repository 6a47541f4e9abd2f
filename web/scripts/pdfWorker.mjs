// Builds the pdf.js worker entry (src/shared/pdfWorkerEntry.ts: stream
// iteration first, then pdf.js's worker) into one ES module file. Built once
// per build process; the PDF shell and the 3D runtime copy the same file.
import { build as viteBuild } from 'vite'
import { cpSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

const BUILT_NAME = 'pdf-worker.js'
let built = null

async function buildOnce(webRoot) {
  const outDir = mkdtempSync(path.join(tmpdir(), 'qv-pdf-worker-'))
  process.once('exit', () => rmSync(outDir, { recursive: true, force: true }))
  await viteBuild({
    configFile: false,
    root: webRoot,
    base: './',
    logLevel: 'warn',
    publicDir: false,
    build: {
      outDir,
      emptyOutDir: true,
      minify: true,
      sourcemap: false,
      copyPublicDir: false,
      reportCompressedSize: false,
      modulePreload: false,
      chunkSizeWarningLimit: 4096,
      rollupOptions: {
        input: path.join(webRoot, 'src/shared/pdfWorkerEntry.ts'),
        preserveEntrySignatures: false,
        output: { format: 'es', entryFileNames: BUILT_NAME, codeSplitting: false },
      },
    },
  })
  return path.join(outDir, BUILT_NAME)
}

/** Writes the worker entry bundle to `target`. */
export async function writePdfWorker(webRoot, target) {
  built ??= buildOnce(webRoot)
  mkdirSync(path.dirname(target), { recursive: true })
  cpSync(await built, target)
}
