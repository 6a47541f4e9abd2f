// Builds the two stand-alone reader shells that reader packages carry (the
// e-book shell over foliate-js and the PDF shell over pdf.js) and writes
// their runtime manifests from the files actually produced.
import { build as viteBuild } from 'vite'
import vue from '@vitejs/plugin-vue'
import { createHash } from 'node:crypto'
import { cpSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { writePdfWorker } from './pdfWorker.mjs'

export const EPUB_ENTRY_TEMPLATE = 'epub-entry.html'
export const PDF_WORKER_FILE = 'pdf-worker-impl.js'
export const PDF_SHELL_SCRIPT = 'pdf-reader-shell.js'
export const PDF_SHELL_STYLE = 'pdf-reader-shell.css'
const STAMP_PLACEHOLDER = '000000000000'
const WORKER_MODULE_ID = '\0pdfjsWorker'
/** pdf.js data folders shipped next to the PDF shell (packed cMaps, standard fonts). */
export const PDF_DATA_FOLDERS = ['cmaps', 'standard_fonts']

/** Every file below `dir` as a '/'-path relative to it, sorted. */
export function listFiles(dir, base = dir) {
  const out = []
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) out.push(...listFiles(full, base))
    else if (entry.isFile()) out.push(path.relative(base, full).split(path.sep).join('/'))
  }
  return out.sort()
}

/** The e-book runtime manifest of a runtime folder: the entry template and every shell file. */
export function epubRuntimeManifest(files) {
  const list = [...files].filter((f) => f !== 'runtime-manifest.json').sort()
  if (!list.includes(EPUB_ENTRY_TEMPLATE)) throw new Error(`e-book runtime: ${EPUB_ENTRY_TEMPLATE} is missing`)
  if (!list.some((f) => f.startsWith('shell/'))) throw new Error('e-book runtime: no shell files')
  return { magic: 'qv-epub-runtime', version: 1, count: list.length, files: list, useShell: true }
}

/** The PDF runtime manifest of the shell folder's files. */
export function pdfRuntimeManifest(files, buildId) {
  const list = [...files].sort()
  for (const need of [PDF_SHELL_SCRIPT, PDF_SHELL_STYLE, PDF_WORKER_FILE]) {
    if (!list.includes(need)) throw new Error(`PDF runtime: ${need} is missing`)
  }
  // Without them a PDF whose CJK or standard fonts are not embedded shows text without glyphs.
  if (!list.some((f) => /^cmaps\/[^/]+\.bcmap$/.test(f))) throw new Error('PDF runtime: no packed cMaps under cmaps/')
  if (!list.some((f) => f.startsWith('standard_fonts/'))) throw new Error('PDF runtime: no standard fonts under standard_fonts/')
  if (!/^[0-9a-f]{12}$/.test(buildId)) throw new Error(`PDF runtime: bad build id ${buildId}`)
  return { magic: 'qv-pdf-runtime', version: 1, buildId, count: list.length, worker: PDF_WORKER_FILE, files: list }
}

/** The build id: the first 12 hex digits of a digest over every shell file (stamp left out). */
export function shellBuildId(folder, files) {
  const hash = createHash('sha256')
  for (const f of files) {
    hash.update(f + '\0')
    hash.update(readFileSync(path.join(folder, f)))
  }
  return hash.digest('hex').slice(0, 12)
}

// The PDF shell's default worker address is a one-line module next to the worker file
// (the studio's loader asks Vite for the bundled worker entry instead).
function pdfWorkerAddress() {
  return {
    name: 'qv-pdf-worker-address',
    enforce: 'pre',
    resolveId(id) {
      return /(^|\/)pdfWorkerEntry(\.ts)?\?worker&url$/.test(id) ? WORKER_MODULE_ID : null
    },
    load(id) {
      return id === WORKER_MODULE_ID ? `export default new URL('./${PDF_WORKER_FILE}', import.meta.url).href\n` : null
    },
  }
}

async function buildShell({ webRoot, entry, outDir, script, style, banner = '', plugins = [], chunkName }) {
  await viteBuild({
    configFile: false,
    root: webRoot,
    base: './',
    logLevel: 'warn',
    publicDir: false,
    plugins: [vue(), ...plugins],
    build: {
      outDir,
      emptyOutDir: true,
      minify: true,
      sourcemap: false,
      copyPublicDir: false,
      reportCompressedSize: false,
      cssCodeSplit: false,
      modulePreload: false,
      assetsInlineLimit: 100_000_000,
      rollupOptions: {
        input: entry,
        preserveEntrySignatures: false,
        output: {
          format: 'es',
          banner: (chunk) => (chunk.isEntry ? banner : ''),
          entryFileNames: script,
          chunkFileNames: (chunk) => `chunk-${chunkName(chunk)}.js`,
          assetFileNames: (asset) => ((asset.names?.[0] ?? asset.name ?? '').endsWith('.css') ? style : 'asset-[name][extname]'),
        },
      },
    },
  })
}

const plainName = (chunk) => chunk.name.replace(/^_+/, '').replace(/\.(m?js|ts)$/, '')

export async function buildEpubRuntime({ webRoot, dist }) {
  const out = path.join(dist, 'epub-runtime')
  rmSync(out, { recursive: true, force: true })
  await buildShell({
    webRoot,
    entry: path.join(webRoot, 'src/readershells/epubReaderShell.ts'),
    outDir: path.join(out, 'shell'),
    script: 'reader-shell.js',
    style: 'reader-shell.css',
    chunkName: plainName,
  })
  cpSync(path.join(webRoot, 'epub-runtime', EPUB_ENTRY_TEMPLATE), path.join(out, EPUB_ENTRY_TEMPLATE))
  const manifest = epubRuntimeManifest(listFiles(out))
  writeFileSync(path.join(out, 'runtime-manifest.json'), JSON.stringify(manifest, null, 2) + '\n')
  console.log(`build: epub-runtime ready (${manifest.count} files in the manifest)`)
  return manifest
}

export async function buildPdfRuntime({ webRoot, dist }) {
  const out = path.join(dist, 'pdf-runtime')
  const shell = path.join(out, 'shell')
  rmSync(out, { recursive: true, force: true })
  await buildShell({
    webRoot,
    entry: path.join(webRoot, 'src/readershells/pdfReaderShell.ts'),
    outDir: shell,
    script: PDF_SHELL_SCRIPT,
    style: PDF_SHELL_STYLE,
    banner: `window.__QV_SHELL_BUILD__="${STAMP_PLACEHOLDER}";`,
    plugins: [pdfWorkerAddress()],
    chunkName: (chunk) => (chunk.moduleIds.includes(WORKER_MODULE_ID) ? 'pdfjsWorker' : plainName(chunk)),
  })
  await writePdfWorker(webRoot, path.join(shell, PDF_WORKER_FILE))
  for (const folder of PDF_DATA_FOLDERS)
    cpSync(path.join(webRoot, 'node_modules/pdfjs-dist', folder), path.join(shell, folder), { recursive: true })
  const files = listFiles(shell)
  const buildId = shellBuildId(shell, files)
  const scriptPath = path.join(shell, PDF_SHELL_SCRIPT)
  const script = readFileSync(scriptPath, 'utf8')
  // The minifier may change the stamp's quotes; the exporter looks for double quotes.
  const stamp = /^window\.__QV_SHELL_BUILD__=(["'`])0{12}\1;/.exec(script)
  if (!stamp) throw new Error('PDF runtime: the build stamp is not the first statement')
  writeFileSync(scriptPath, `window.__QV_SHELL_BUILD__="${buildId}";` + script.slice(stamp[0].length))
  const manifest = pdfRuntimeManifest(files, buildId)
  mkdirSync(out, { recursive: true })
  writeFileSync(path.join(out, 'runtime-manifest.json'), JSON.stringify(manifest, null, 2) + '\n')
  console.log(`build: pdf-runtime ready (${manifest.count} files, build ${buildId})`)
  return manifest
}
