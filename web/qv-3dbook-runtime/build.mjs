// Builds dist/qv-3dbook-runtime/: the entry pages as written, the boot
// scripts as classic scripts, the engine as an ES-module tree and as one
// classic script (main.bundle.js), the libraries copied from their npm
// packages, and runtime-manifest.json listing what an export copies.
import { build as viteBuild } from 'vite'
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))

export const RUNTIME_FOLDER = 'qv-3dbook-runtime'
// The Windows launcher and PowerShell server, the rights notice, and this system's
// stand-ins: a shell launcher and a python3 server with the same answers.
export const SIDECAR_FILES = ['启动3D预览.bat', 'serve-3d-preview.ps1', '版权声明.txt', '启动3D预览.sh', 'serve-3d-preview.py']
/** Files of the runtime folder that an export does not copy from the manifest. */
export const MANIFEST_EXCLUDED = ['export-entry.html', 'book-config-base.json', 'runtime-manifest.json', ...SIDECAR_FILES]
const TOP_LEVEL_FILES = ['export-entry.html', 'book-config-base.json', ...SIDECAR_FILES]
const BOOT_SCRIPTS = ['loading-shell-runtime.js', 'early-i18n.js', 'bootstrap.js']
const SKIP = (name) => /\.test\.[cm]?[jt]s$/.test(name) || name === '.DS_Store'

function walk(dir, base = dir) {
  const out = []
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name)
    if (entry.isSymbolicLink()) continue
    if (entry.isDirectory()) out.push(...walk(full, base))
    else if (entry.isFile()) out.push(path.relative(base, full).split(path.sep).join('/'))
  }
  return out
}

/** Every file below `root` as a '/'-path, minus the exclusions, sorted by code point. */
export function listRuntimeFiles(root) {
  const byCodePoint = (a, b) => {
    const ca = [...a].map((c) => c.codePointAt(0))
    const cb = [...b].map((c) => c.codePointAt(0))
    for (let i = 0; i < Math.min(ca.length, cb.length); i += 1) if (ca[i] !== cb[i]) return ca[i] - cb[i]
    return ca.length - cb.length
  }
  return walk(root)
    .filter((f) => !MANIFEST_EXCLUDED.includes(f))
    .sort(byCodePoint)
}

export function writeRuntimeManifest(root) {
  const files = listRuntimeFiles(root)
  const manifest = { magic: 'qv-bookshelf-zeft-runtime', version: 1, count: files.length, files }
  writeFileSync(path.join(root, 'runtime-manifest.json'), JSON.stringify(manifest, null, 2) + '\n')
  return manifest
}

function copyTree(from, to, { exclude = () => false, transform = null } = {}) {
  for (const rel of walk(from)) {
    if (exclude(rel) || SKIP(path.basename(rel))) continue
    const target = path.join(to, rel)
    mkdirSync(path.dirname(target), { recursive: true })
    const source = path.join(from, rel)
    const text = transform && rel.endsWith('.js') ? transform(rel, readFileSync(source, 'utf8')) : null
    if (text !== null) writeFileSync(target, text)
    else cpSync(source, target)
  }
}

/** Bare library imports of the engine sources point at the copies in libs/. */
function rewriteBareImports(rel, source) {
  const depth = rel.split('/').length - 1
  const up = depth === 0 ? './' : '../'.repeat(depth)
  return source
    .replace(/(from\s+|import\s+)(['"])three\2/g, (_m, kw, q) => `${kw}${q}${up}libs/three/three.module.js${q}`)
    .replace(/(from\s+)(['"])qrcode-generator\2/g, (_m, kw, q) => `${kw}${q}${up}libs/qrcode-generator/qrcode.mjs${q}`)
}

async function bundleClassic({ entry, outFile, name, minify, webRoot }) {
  const outDir = mkdtempSync(path.join(tmpdir(), 'qv-runtime-build-'))
  try {
    await viteBuild({
      configFile: false,
      root: webRoot,
      logLevel: 'warn',
      publicDir: false,
      build: {
        outDir,
        emptyOutDir: true,
        minify,
        sourcemap: false,
        copyPublicDir: false,
        reportCompressedSize: false,
        lib: { entry, formats: ['iife'], name, fileName: () => 'out.js' },
      },
    })
    const produced = readdirSync(outDir)
    if (produced.length !== 1) throw new Error(`runtime build: ${path.basename(outFile)} split into ${produced.join(', ')}`)
    const code = readFileSync(path.join(outDir, produced[0]), 'utf8')
    if (/\bimport\.meta\b/.test(code)) throw new Error(`runtime build: ${path.basename(outFile)} still uses import.meta`)
    mkdirSync(path.dirname(outFile), { recursive: true })
    writeFileSync(outFile, code)
  } finally {
    rmSync(outDir, { recursive: true, force: true })
  }
}

function copyLibraries(webRoot, libs) {
  const nm = path.join(webRoot, 'node_modules')
  const copy = (from, to) => {
    mkdirSync(path.dirname(to), { recursive: true })
    cpSync(from, to, { recursive: true })
  }
  copy(path.join(nm, 'three/build/three.core.js'), path.join(libs, 'three/three.core.js'))
  copy(path.join(nm, 'three/build/three.module.js'), path.join(libs, 'three/three.module.js'))
  copy(path.join(nm, 'three/LICENSE'), path.join(libs, 'three/LICENSE'))
  copy(path.join(nm, 'pdfjs-dist/build/pdf.min.mjs'), path.join(libs, 'pdfjs/pdf.min.mjs'))
  copy(path.join(nm, 'pdfjs-dist/build/pdf.worker.min.mjs'), path.join(libs, 'pdfjs/pdf.worker.min.js'))
  copy(path.join(nm, 'pdfjs-dist/cmaps'), path.join(libs, 'pdfjs/cmaps'))
  copy(path.join(nm, 'pdfjs-dist/standard_fonts'), path.join(libs, 'pdfjs/standard_fonts'))
  copy(path.join(nm, 'pdfjs-dist/wasm'), path.join(libs, 'pdfjs/wasm'))
  copy(path.join(nm, 'pdfjs-dist/LICENSE'), path.join(libs, 'pdfjs/LICENSE'))
  copy(path.join(nm, 'qrcode-generator/dist/qrcode.js'), path.join(libs, 'qrcode-generator/qrcode.js'))
  copy(path.join(nm, 'qrcode-generator/dist/qrcode.mjs'), path.join(libs, 'qrcode-generator/qrcode.mjs'))
}

export async function build({ webRoot, dist }) {
  const out = path.join(dist, RUNTIME_FOLDER)
  rmSync(out, { recursive: true, force: true })
  mkdirSync(out, { recursive: true })

  for (const name of TOP_LEVEL_FILES) cpSync(path.join(here, name), path.join(out, name))

  // Entry page and hand-written classic scripts and styles as they are.
  copyTree(path.join(here, 'preview-host'), path.join(out, 'preview-host'), { exclude: (rel) => rel.startsWith('boot-src/') })
  for (const script of BOOT_SCRIPTS) {
    await bundleClassic({
      entry: path.join(here, 'preview-host/boot-src', script),
      outFile: path.join(out, 'preview-host/scripts', script),
      name: '__qvBoot_' + script.replace(/\W/g, '_'),
      minify: false,
      webRoot,
    })
  }

  // The engine as an ES-module tree with relative imports, and as one classic script.
  const engineOut = path.join(out, 'preview-host-engine')
  copyTree(path.join(here, 'preview-host-engine'), engineOut, { transform: rewriteBareImports })
  copyLibraries(webRoot, path.join(engineOut, 'libs'))
  await bundleClassic({
    entry: path.join(here, 'preview-host-engine/main.js'),
    outFile: path.join(engineOut, 'main.bundle.js'),
    name: '__qvPreviewEngine',
    minify: true,
    webRoot,
  })

  // The canvas background engine, when its sources are present.
  const canvasBg = path.join(here, 'canvas-bg')
  if (existsSync(canvasBg) && statSync(canvasBg).isDirectory()) copyTree(canvasBg, path.join(out, 'canvas-bg'))

  const manifest = writeRuntimeManifest(out)
  console.log(`build: ${RUNTIME_FOLDER} ready (${manifest.count} files in the manifest)`)
}
