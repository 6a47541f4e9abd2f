// The reader and source packages exported from generated books (an EPUB, a
// PDF, an image book), written to disk and read in Chromium: the PDF and
// e-book reader packages through their own launcher's local server, the lite
// reader also straight from file:, the unpacked EPUB as plain files. The
// reader runtimes are the studio build's own when it has them, else small
// stand-ins that keep the same entry contract (stamp, step record, paths).
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import { cp, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { pathToFileURL } from 'node:url'
import { unzipSync } from 'fflate'
import { animationsDone, distRoot, launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { solidPng } from './runtime-fixtures.mjs'
import { EPUB_CHAPTERS, testEpub } from './fixtures/ebook-fixtures.mjs'
import { pdfFixtures } from './fixtures/pdf-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const shots = process.env.QV_SCREENSHOT_DIR || ''
let server
let labDir
let work
let browser
let realRuntimes = { pdf: false, epub: false }

const STAND_IN_PDF_SHELL = `window.__QV_SHELL_BUILD__="0123456789ab";
import './chunk-pdf.js'
const rec = (window.__QV_PDF_SHELL__ ||= {})
const set = (step, extra = {}) => Object.assign(rec, extra, { step })
set('eval')
try {
  const cfg = window.__QV_PDF_READER_CONFIG__
  set('boot', { href: location.href })
  set('pdf-fetch', { bookFile: cfg.pdf || document.body.dataset.pdf })
  const bytes = new Uint8Array(await (await fetch(rec.bookFile)).arrayBuffer())
  set('pdf-bytes', { bytes: bytes.length })
  set('worker', { worker: new URL(cfg.worker, location.href).href })
  const worker = await fetch(rec.worker)
  if (!worker.ok) throw new Error('worker HTTP ' + worker.status)
  set('pdfjs-ready')
  const shell = document.createElement('div')
  shell.className = 'pdf-reader-shell'
  Object.assign(shell.dataset, { testid: 'pdf-reader', painted: '1', page: '1', total: String(cfg.pageCount) })
  const h = document.createElement('h1')
  h.textContent = cfg.title + ' · ' + cfg.pageCount + ' · ' + cfg.outline.map((o) => o.title).join('/')
  const canvas = document.createElement('canvas')
  canvas.width = 210
  canvas.height = 297
  canvas.getContext('2d').fillRect(0, 0, 210, 297)
  shell.append(h, canvas)
  document.getElementById('app').append(shell)
  set('mounted')
} catch (e) {
  set('failed', { error: String(e && e.message) })
}
`
const STAND_IN_EPUB_SHELL = `import { kind } from './chunk-epub.js'
const b = document.body.dataset
const bytes = (await (await fetch(b.book)).arrayBuffer()).byteLength
const app = document.getElementById('app')
app.innerHTML = '<div data-testid="epub-reader" data-cfi="stand-in"><h1></h1><p></p></div>'
app.querySelector('h1').textContent = b.title + ' — ' + b.author
app.querySelector('p').textContent = kind + ' ' + b.book + ' ' + bytes
`
const EPUB_ENTRY = `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="{{FAVICON}}"><link rel="stylesheet" href="shell/reader-shell.css"><title>{{TITLE}}</title></head>
<body class="qv-epub-reader" data-book="{{BOOK_FILE}}" data-title="{{TITLE}}" data-author="{{AUTHOR}}" data-theme="{{THEME_ID}}">
<div id="app"></div><script type="module" src="shell/reader-shell.js"></script>
<noscript>这个阅读包需要 JavaScript 才能翻页，请在浏览器里允许脚本。</noscript></body></html>
`

async function writeTree(root, files) {
  for (const [rel, bytes] of Object.entries(files)) {
    const file = path.join(root, rel)
    assert.ok(file.startsWith(root + path.sep), rel)
    await mkdir(path.dirname(file), { recursive: true })
    await writeFile(file, bytes)
  }
}

async function standInRuntimes(root) {
  const pdfFiles = [
    'chunk-pdf.js',
    'chunk-pdf_viewer.js',
    'chunk-pdfjsWorker.js',
    'pdf-reader-shell.css',
    'pdf-reader-shell.js',
    'pdf-worker-impl.js',
  ]
  const pdf = {
    'pdf-runtime/runtime-manifest.json': JSON.stringify({
      magic: 'qv-pdf-runtime',
      version: 1,
      buildId: '0123456789ab',
      count: 6,
      files: pdfFiles,
    }),
    'pdf-runtime/shell/pdf-reader-shell.js': STAND_IN_PDF_SHELL,
    'pdf-runtime/shell/pdf-reader-shell.css': '.pdf-reader-shell{color:#eee;padding:24px}',
    'pdf-runtime/shell/chunk-pdf.js': 'export const pdf = 1',
    'pdf-runtime/shell/chunk-pdf_viewer.js': 'export const viewer = 1',
    'pdf-runtime/shell/chunk-pdfjsWorker.js': 'export default new URL("./pdf-worker-impl.js", import.meta.url).href',
    'pdf-runtime/shell/pdf-worker-impl.js': 'self.onmessage = () => {}',
  }
  const shellFiles = ['shell/reader-shell.js', 'shell/reader-shell.css', 'shell/chunk-epub.js']
  const epub = {
    'epub-runtime/runtime-manifest.json': JSON.stringify({
      magic: 'qv-epub-runtime',
      version: 1,
      count: 5,
      useShell: true,
      files: [...shellFiles, 'epub-entry.html', 'foliate/view.js'],
    }),
    'epub-runtime/shell/reader-shell.js': STAND_IN_EPUB_SHELL,
    'epub-runtime/shell/reader-shell.css': 'body{background:#222;color:#eee}',
    'epub-runtime/shell/chunk-epub.js': 'export const kind = "epub"',
    'epub-runtime/foliate/view.js': 'export {}',
    'epub-runtime/epub-entry.html': EPUB_ENTRY,
  }
  if (!realRuntimes.pdf) await writeTree(root, pdf)
  if (!realRuntimes.epub) await writeTree(root, epub)
}

before(async () => {
  labDir = await buildLab(['app-lab'])
  await cp(path.join(distRoot, 'qv-3dbook-runtime'), path.join(labDir, 'qv-3dbook-runtime'), { recursive: true })
  for (const kind of ['pdf', 'epub']) {
    const dir = path.join(distRoot, `${kind}-runtime`)
    if (existsSync(path.join(dir, 'runtime-manifest.json'))) {
      await cp(dir, path.join(labDir, `${kind}-runtime`), { recursive: true })
      realRuntimes[kind] = true
    }
  }
  await standInRuntimes(labDir)
  console.log(
    `reader runtimes: pdf ${realRuntimes.pdf ? 'studio build' : 'stand-in'}, epub ${realRuntimes.epub ? 'studio build' : 'stand-in'}`,
  )
  server = await serveStatic(labDir)
  work = await mkdtemp(path.join(tmpdir(), 'qv-reader-pkg-'))
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
  for (const dir of [labDir, work]) if (dir) await rm(dir, { recursive: true, force: true })
})

const pkgText = (request, files) => JSON.stringify({ magic: 'qv-3dbook-vyl', request, files })
async function epubRecord() {
  const file = await testEpub(work)
  return {
    id: 'e1',
    title: '渡口的灯',
    author: '周远',
    packageText: pkgText({ sourceType: 'epub', epubSource: { assetPath: 'ferry-lights.epub', format: 'epub' } }, [
      {
        kind: 'epub-source',
        fileName: 'ferry-lights.epub',
        mimeType: 'application/epub+zip',
        data: (await readFile(file)).toString('base64'),
      },
    ]),
  }
}
function pdfRecord() {
  const pdf = pdfFixtures().outline
  return {
    id: 'p1',
    title: 'Outline <Report>',
    author: 'Ann',
    packageText: pkgText(
      {
        sourceType: 'pdf',
        pdfSource: { assetPath: 'report.pdf' },
        pdfImageManifest: { pageCount: 3, outlineTree: [{ title: 'Chapter One', page: 1, items: [{ title: 'Two', page: 2 }] }] },
      },
      [{ kind: 'pdf-source', fileName: 'report.pdf', mimeType: 'application/pdf', data: Buffer.from(pdf).toString('base64') }],
    ),
  }
}
function imageRecord() {
  const colors = [
    [200, 40, 40],
    [40, 160, 60],
    [40, 80, 210],
  ]
  const pages = colors.map((_, i) => ({ page: i + 1, basePath: `pages/p${i + 1}.png`, baseWidth: 300, baseHeight: 420 }))
  return {
    id: 'i1',
    title: '三色画册',
    packageText: pkgText(
      { sourceType: 'image-book', pdfImageManifest: { pageCount: 3, pages } },
      colors.map((c, i) => ({
        kind: 'page',
        fileName: `pages/p${i + 1}.png`,
        mimeType: 'image/png',
        data: solidPng(300, 420, c).toString('base64'),
      })),
    ),
  }
}

// Runs one export in the studio's page against a native side that keeps every staged byte.
async function exportInPage(fn, record, options = {}, zipPath = '') {
  const context = await browser.newContext()
  const page = await context.newPage()
  await page.addInitScript(() => {
    window.__qvFake = { shell: true }
    let staged = {}
    window.__qvInvoke = async (command, args = {}) => {
      if (command === 'zeft_export_start') {
        staged = {}
        return 's'
      }
      if (command === 'zeft_export_write') staged[args.path] = args.dataBase64
      if (command === 'zeft_export_write_batch') args.paths.forEach((p, i) => (staged[p] = args.dataBase64[i]))
      if (command === 'zeft_export_commit_directory') {
        window.__out = { folder: `${args.targetDir}/${args.folderName}`, files: staged }
        return window.__out.folder
      }
      if (command === 'save_exported_file') {
        window.__out = { zip: args.dataBase64, path: args.path }
        return args.path
      }
      return null
    }
  })
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  try {
    return await page.evaluate(
      async ({ fn, record, options, zipPath }) => {
        // Without a chosen folder the package becomes one zip saved at the chosen path.
        if (zipPath) window.__exporting.setExportTargetPath(zipPath)
        else window.__exporting.setExportFolder('/out')
        try {
          await window.__exporting[fn](record, () => {}, options)
        } finally {
          window.__exporting.setExportFolder(null)
          window.__exporting.setExportTargetPath(null)
        }
        return window.__out
      },
      { fn, record, options, zipPath },
    )
  } finally {
    await context.close()
  }
}

async function exportToDisk(fn, record, options) {
  const out = await exportInPage(fn, record, options)
  const root = path.join(work, path.basename(out.folder))
  await writeTree(root, Object.fromEntries(Object.entries(out.files).map(([p, b64]) => [p, Buffer.from(b64, 'base64')])))
  return { root, folder: out.folder, paths: Object.keys(out.files) }
}

async function serveWithLauncher(root) {
  const child = spawn('sh', [path.join(root, '启动3D预览.sh'), '--no-browser'], {
    cwd: tmpdir(),
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  })
  const url = await new Promise((resolve, reject) => {
    let out = ''
    child.stdout.on('data', (c) => {
      out += c
      const m = /started: (http:\/\/127\.0\.0\.1:\d+\/)\n.*local server\.\n/s.exec(out)
      if (m) resolve(m[1])
    })
    child.on('exit', () => reject(new Error('launcher ended: ' + out)))
  })
  return {
    url,
    stop: () => {
      try {
        process.kill(-child.pid, 'SIGTERM')
      } catch {
        /* ended */
      }
    },
  }
}

async function openServed(root, check, shot) {
  const served = await serveWithLauncher(root)
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } })
  const errors = []
  const responses = []
  page.on('pageerror', (e) => errors.push(String(e)))
  page.on('response', (r) => responses.push([new URL(r.url()).pathname, r.status()]))
  try {
    await page.goto(served.url)
    await check(page, responses)
    if (shots) await page.screenshot({ path: path.join(shots, shot) })
    assert.deepEqual(errors, [])
  } finally {
    await page.close()
    served.stop()
  }
}

test('PDF reader package: layout, then read through its launcher up to a drawn page', async () => {
  const { root, folder, paths } = await exportToDisk('exportPdfReaderPackage', pdfRecord(), { useCoverIcon: true, themeId: 'night' })
  assert.equal(folder, '/out/Outline Report-PDF阅读器')
  for (const f of [
    'index.html',
    'assets/book.pdf',
    'reader/pdf-reader-shell.js',
    'reader/pdf-worker-impl.js',
    'reader/cmaps/UniGB-UCS2-H.bcmap',
    'reader/standard_fonts/FoxitSerif.pfb',
    'assets/app-icon.png',
    'favicon.ico',
    '导出说明.txt',
    '启动3D预览.sh',
  ])
    assert.ok(paths.includes(f), f)
  // Every file of the built shell, pdf.js's cMaps and standard fonts included, and nothing else.
  const shell = JSON.parse(await readFile(path.join(distRoot, 'pdf-runtime/runtime-manifest.json'), 'utf8')).files
  assert.deepEqual(paths.filter((p) => p.startsWith('reader/')).sort(), shell.map((f) => `reader/${f}`).sort())
  const notes = await readFile(path.join(root, '导出说明.txt'), 'utf8')
  assert.ok(notes.startsWith('\uFEFF书名：Outline Report\r\n作者：Ann\r\n页数：3\r\n书签目录：2 条\r\n'), notes)

  await openServed(
    root,
    async (page, responses) => {
      await page.waitForFunction(
        () => {
          const r = document.querySelector('[data-testid="pdf-reader"]')
          return window.__QV_PDF_SHELL__?.step === 'mounted' && r?.dataset.painted === '1' && r.dataset.page === '1'
        },
        null,
        { timeout: ceiling(30000) },
      )
      assert.equal(await page.evaluate(() => document.querySelector('[data-testid="pdf-reader"]').dataset.total), '3')
      assert.equal(await page.title(), 'Outline Report')
      const cfg = await page.evaluate(() => window.__QV_PDF_READER_CONFIG__)
      assert.deepEqual(cfg.outline, [
        { title: 'Chapter One', page: 1, depth: 0 },
        { title: 'Two', page: 2, depth: 1 },
      ])
      assert.equal(cfg.theme, 'night')
      assert.ok(responses.some(([p, s]) => p.endsWith('/assets/book.pdf') && s === 200))
      assert.ok((await page.evaluate(() => window.__QV_PDF_SHELL__.bytes)) > 500)
    },
    'pdf-reader-served.png',
  )
})

test('PDF reader package without its worker: the entry page covers itself with the diagnostics', async () => {
  const { root } = await exportToDisk('exportPdfReaderPackage', pdfRecord(), { useCoverIcon: false })
  await rm(path.join(root, 'reader/pdf-worker-impl.js'))
  const served = await serveWithLauncher(root)
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } })
  try {
    await page.clock.install()
    await page.goto(served.url)
    await page.waitForFunction(() => ['failed', 'worker', 'pdfjs-ready'].includes(window.__QV_PDF_SHELL__?.step), null, {
      timeout: ceiling(30000),
    })
    await page.clock.runFor(19000)
    // The shell may show its own alert first; the diagnostics panel is the one that names itself.
    await page.waitForFunction(() => document.title.startsWith('DIAG '), null, { timeout: ceiling(10000) })
    const panel = await page.evaluate(
      () =>
        [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent).find((t) => t.startsWith('PDF 阅读器未能启动')) ?? '',
    )
    assert.ok(panel.startsWith('PDF 阅读器未能启动 · 现场诊断'), panel)
    assert.match(panel, /原因：启动卡在 \S+，壳没挂到页面上/)
    assert.match(
      panel,
      /资源探测：pdf-reader-shell\.js 200\/\d+ \| pdf-reader-shell\.css 200\/\d+ \| pdf-worker-impl\.js 404\/\d+ \| book\.pdf 200\/\d+/,
    )
    assert.ok(panel.trimEnd().endsWith('请把这一屏截图反馈给作者。'))
    assert.match(await page.title(), /^DIAG \S+ js=200\/\d+ css=200\/\d+ worker=404\/\d+ pdf=200\/\d+ H/)
    if (shots) await page.screenshot({ path: path.join(shots, 'pdf-reader-diagnostics.png') })
  } finally {
    await page.close()
    served.stop()
  }
})

test('e-book reader package: layout, then read through its launcher', async () => {
  const { root, folder, paths } = await exportToDisk('exportEpubWebPackageFolder', await epubRecord(), { useCoverIcon: true })
  assert.equal(folder, '/out/渡口的灯-电子书阅读包')
  for (const f of ['index.html', 'assets/book.epub', 'shell/reader-shell.js', 'assets/app-icon.png', 'favicon.ico', '导出说明.txt'])
    assert.ok(paths.includes(f), f)
  assert.ok(!paths.includes('epub-entry.html'))
  assert.ok(paths.every((p) => !p.startsWith('foliate/')))
  const index = await readFile(path.join(root, 'index.html'), 'utf8')
  assert.ok(index.includes('data-book="assets/book.epub"') && index.includes('href="assets/app-icon.png"'))

  await openServed(
    root,
    async (page, responses) => {
      await page
        .waitForFunction(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi, null, { timeout: ceiling(30000) })
        .catch(async (e) => {
          throw new Error(`${e.message}\n${await page.evaluate(() => document.body.innerText.slice(0, 600))}`)
        })
      assert.equal(await page.title(), '渡口的灯')
      await page.waitForFunction(() => performance.getEntriesByType('resource').some((r) => r.name.endsWith('/assets/book.epub')), null, {
        timeout: ceiling(30000),
      })
      assert.ok(responses.some(([p, s]) => p.endsWith('/assets/book.epub') && s === 200))
      await animationsDone(page) // before the screenshot
    },
    'ebook-reader-served.png',
  )
})

test('reader packages without a chosen folder: one zip holding the same files as the folder', async () => {
  for (const [fn, record] of [
    ['exportPdfReaderPackage', pdfRecord()],
    ['exportEpubWebPackageFolder', await epubRecord()],
  ]) {
    const folder = await exportInPage(fn, record, { useCoverIcon: false })
    const zip = await exportInPage(fn, record, { useCoverIcon: false }, '/out/book.zip')
    assert.equal(zip.path, '/out/book.zip')
    const unzipped = unzipSync(Buffer.from(zip.zip, 'base64'))
    assert.deepEqual(Object.keys(unzipped).sort(), Object.keys(folder.files).sort(), fn)
    for (const [p, b64] of Object.entries(folder.files))
      assert.ok(Buffer.from(unzipped[p]).equals(Buffer.from(b64, 'base64')), `${fn}: ${p}`)
  }
})

test('unpacked EPUB source folder: its chapters open as plain pages', async () => {
  const { root, folder, paths } = await exportToDisk('exportSourcePackage', await epubRecord(), {})
  assert.equal(folder, '/out/渡口的灯-电子书源码')
  assert.ok(paths.includes('OEBPS/content.opf') && paths.includes('mimetype'))
  const page = await browser.newPage()
  try {
    await page.goto(pathToFileURL(path.join(root, 'OEBPS/c0.xhtml')).href)
    assert.equal(await page.textContent('h1'), EPUB_CHAPTERS[0])
  } finally {
    await page.close()
  }
})

test('lite HTML reader: opens from file: and from its launcher, and moves by page', async () => {
  const { root, folder } = await exportToDisk('exportSourcePackage', imageRecord(), {})
  assert.equal(folder, '/out/三色画册-HTML阅读包')
  const check = async (page) => {
    await page.waitForFunction(() => document.querySelectorAll('img.pg').length === 3)
    assert.equal((await page.textContent('#pos')).trim(), '1 / 3')
    await page.click('#next')
    await page.waitForFunction(() => document.getElementById('pos').textContent.trim() === '2 / 3')
  }
  const page = await browser.newPage({ viewport: { width: 800, height: 700 } })
  try {
    await page.goto(pathToFileURL(path.join(root, 'index.html')).href)
    await check(page)
    if (shots) await page.screenshot({ path: path.join(shots, 'lite-reader-file.png') })
  } finally {
    await page.close()
  }
  await openServed(root, check, 'lite-reader-served.png')
})
