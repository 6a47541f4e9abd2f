// The built 3D runtime tree: fixed names, what an export must not collide
// with, and runtime-manifest.json against the directory listing.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs'
import path from 'node:path'
import { distRoot, webRoot } from './harness.mjs'

const root = path.join(distRoot, 'qv-3dbook-runtime')
const sourceRoot = path.join(webRoot, 'qv-3dbook-runtime')

function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name)
    return e.isDirectory() ? walk(full) : [path.relative(root, full).split(path.sep).join('/')]
  })
}

test('the runtime tree has the fixed names of its layout', () => {
  const required = [
    'preview-host/index.html',
    'preview-host/scripts/loading-shell-runtime.js',
    'preview-host/scripts/early-i18n.js',
    'preview-host/scripts/bootstrap.js',
    'preview-host/scripts/host-config.js',
    'preview-host/styles/common.css',
    'preview-host/styles/host.css',
    'preview-host-engine/main.js',
    'preview-host-engine/main.bundle.js',
    'preview-host-engine/shared/config.js',
    'preview-host-engine/shared/three.js',
    'preview-host-engine/shared/debug.js',
    'preview-host-engine/shared/app-icon-runtime.js',
    'preview-host-engine/shared/app-icon-data.js',
    'preview-host-engine/ui/host-shell.js',
    'preview-host-engine/styles/engine.css',
    'preview-host-engine/libs/three/three.module.js',
    'preview-host-engine/libs/three/three.core.js',
    'preview-host-engine/libs/pdfjs/pdf.min.mjs',
    'preview-host-engine/libs/pdfjs/pdf.worker.min.js',
    'preview-host-engine/libs/qrcode-generator/qrcode.js',
    'export-entry.html',
    'book-config-base.json',
    'runtime-manifest.json',
    '启动3D预览.bat',
    'serve-3d-preview.ps1',
    '版权声明.txt',
  ]
  for (const rel of required) assert.ok(statSync(path.join(root, rel)).isFile(), rel)
  // Every sound a style can name, plus the spare wind; each a small MP3 (frame sync 0xFFEx).
  const sounds = [
    ...['fast-page', 'light-page', 'glossy-page', 'heavy-page', 'thin-paper', 'oily-paper', 'coated-paper', 'thick-glossy'].map(
      (n) => `flip-sounds/${n}.mp3`,
    ),
    ...['light-speed', 'light-speed-wind', 'light-speed-1', 'light-speed-2', 'heavy-wind', 'gentle-wind', 'extreme-speed']
      .concat(['fast-pass', 'fast-flyby', 'fast-wind', 'slow-wind', 'slow-wind-2', 'power-wind', 'medium-wind'])
      .map((n) => `transition-sounds/${n}.mp3`),
  ]
  for (const rel of sounds) {
    const bytes = readFileSync(path.join(root, 'preview-host-engine/shared', rel))
    assert.ok(bytes.length > 500 && bytes.length < 20000, rel)
    assert.ok(bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0, `${rel} starts with an MP3 frame`)
  }
  assert.ok(readdirSync(path.join(root, 'preview-host-engine/libs/pdfjs/cmaps')).length > 100)
  assert.ok(readdirSync(path.join(root, 'preview-host-engine/libs/pdfjs/standard_fonts')).length > 5)
  const files = walk(root)
  // Nothing that an export writes itself, no test files, no boot sources.
  assert.equal(existsSync(path.join(root, 'assets')), false)
  assert.equal(existsSync(path.join(root, 'favicon.ico')), false)
  assert.deepEqual(
    files.filter((f) => /\.test\.|boot-src\//.test(f)),
    [],
  )
  assert.equal(readFileSync(path.join(root, '启动3D预览.bat')).length, 192)
})

test('entry pages are copied as written and the engine builds are self-contained', () => {
  for (const rel of ['preview-host/index.html', 'export-entry.html']) {
    assert.equal(readFileSync(path.join(root, rel), 'utf8'), readFileSync(path.join(sourceRoot, rel), 'utf8'), rel)
  }
  const bundle = readFileSync(path.join(root, 'preview-host-engine/main.bundle.js'), 'utf8')
  assert.doesNotMatch(bundle, /\bimport\.meta\b/)
  assert.doesNotMatch(bundle, /^\s*(import|export)\s[^(]/m)
  for (const script of ['loading-shell-runtime.js', 'early-i18n.js', 'bootstrap.js']) {
    const code = readFileSync(path.join(root, 'preview-host/scripts', script), 'utf8')
    assert.doesNotMatch(code, /^\s*(import|export)\s/m, script)
  }
  // The module tree imports only relative paths that exist.
  for (const rel of walk(root).filter(
    (f) => f.startsWith('preview-host-engine/') && f.endsWith('.js') && !f.includes('/libs/') && !f.endsWith('main.bundle.js'),
  )) {
    const code = readFileSync(path.join(root, rel), 'utf8')
    for (const m of code.matchAll(/(?:from|import)\s*['"]([^'"]+)['"]/g)) {
      assert.match(m[1], /^\.\.?\//, `${rel} imports ${m[1]}`)
      assert.ok(existsSync(path.join(root, path.dirname(rel), m[1])), `${rel} → ${m[1]}`)
    }
  }
})

test('runtime-manifest.json lists every file but those an export writes otherwise', () => {
  const manifest = JSON.parse(readFileSync(path.join(root, 'runtime-manifest.json'), 'utf8'))
  // The export writes its own sidecars: the Windows launcher and server, the notice, and their Linux counterparts.
  const excluded = [
    'export-entry.html',
    'book-config-base.json',
    'runtime-manifest.json',
    '启动3D预览.bat',
    'serve-3d-preview.ps1',
    '版权声明.txt',
    '启动3D预览.sh',
    'serve-3d-preview.py',
  ]
  const expected = walk(root).filter((f) => !excluded.includes(f))
  const byCodePoint = [...expected].sort((a, b) => {
    const x = [...a].map((c) => c.codePointAt(0))
    const y = [...b].map((c) => c.codePointAt(0))
    for (let i = 0; i < Math.min(x.length, y.length); i += 1) if (x[i] !== y[i]) return x[i] - y[i]
    return x.length - y.length
  })
  assert.equal(manifest.magic, 'qv-bookshelf-zeft-runtime')
  assert.equal(manifest.version, 1)
  assert.equal(manifest.count, manifest.files.length)
  assert.deepEqual(manifest.files, byCodePoint)
})
