// A 3D flip-book package exported as a folder and as a zip, written to disk,
// served by the package's own shell launcher and python3 server, and read in
// Chromium: the book shows and turns a page.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { cp, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { unzipSync } from 'fflate'
import { animationsDone, distRoot, launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const shots = process.env.QV_SCREENSHOT_DIR || ''
let server
let labDir
let work
let browser
let frameBrowser
before(async () => {
  labDir = await buildLab(['app-lab'])
  await cp(path.join(distRoot, 'qv-3dbook-runtime'), path.join(labDir, 'qv-3dbook-runtime'), { recursive: true })
  server = await serveStatic(labDir)
  work = await mkdtemp(path.join(tmpdir(), 'qv-export-pkg-'))
  // The frame draws nothing without WebGL (the export does not need it); the book does.
  frameBrowser = await launchBrowser({ webgl: false })
  browser = await launchBrowser()
})
after(async () => {
  await browser?.close()
  await frameBrowser?.close()
  await server?.close()
  for (const dir of [labDir, work]) if (dir) await rm(dir, { recursive: true, force: true })
})

const COLORS = [
  [200, 40, 40],
  [40, 160, 60],
  [40, 80, 210],
  [220, 190, 30],
  [150, 40, 180],
  [30, 180, 190],
]
function bookRecord() {
  const pages = COLORS.map((_, i) => ({ page: i + 1, basePath: `pages/p${i + 1}.png`, baseWidth: 300, baseHeight: 420 }))
  return {
    id: 'pkg1',
    title: '彩色画册',
    author: '测试作者',
    description: '六页',
    packageText: JSON.stringify({
      magic: 'qv-3dbook-vyl',
      request: { sourceType: 'image-book', pdfImageManifest: { pageCount: pages.length, pages } },
      files: COLORS.map((c, i) => ({
        kind: 'page',
        fileName: `pages/p${i + 1}.png`,
        mimeType: 'image/png',
        data: solidPng(300, 420, c).toString('base64'),
      })),
    }),
  }
}

// Runs the export in the studio frame's page against a native side that keeps every byte.
async function exportInPage(mode) {
  const context = await frameBrowser.newContext()
  const page = await context.newPage()
  await page.addInitScript(() => {
    window.__qvFake = { shell: true }
    const sessions = {}
    window.__out = {}
    window.__qvInvoke = async (command, args = {}) => {
      if (command === 'zeft_export_start') {
        sessions.s = {}
        return 's'
      }
      if (command === 'zeft_export_write') {
        sessions.s[args.path] = args.dataBase64
        return null
      }
      if (command === 'zeft_export_write_batch') {
        args.paths.forEach((p, i) => (sessions.s[p] = args.dataBase64[i]))
        return null
      }
      if (command === 'zeft_export_commit_directory') {
        window.__out = { folder: `${args.targetDir}/${args.folderName}`, files: sessions.s }
        return window.__out.folder
      }
      if (command === 'save_exported_file') {
        window.__out = { zip: args.dataBase64, path: args.path }
        return args.path
      }
      return undefined
    }
  })
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  const result = await page.evaluate(
    async ({ record, mode }) => {
      if (mode === 'folder') window.__exporting.setExportFolder('/out')
      else window.__exporting.setExportTargetPath('/out/book.zip')
      const built = await window.__exporting.exportFlipbookPackage(record, () => {}, { useCoverIcon: true })
      window.__exporting.setExportFolder(null)
      window.__exporting.setExportTargetPath(null)
      return { path: built.path, out: window.__out }
    },
    { record: bookRecord(), mode },
  )
  await context.close()
  return result
}

async function writeTree(root, files) {
  for (const [rel, bytes] of Object.entries(files)) {
    const file = path.join(root, rel)
    assert.ok(file.startsWith(root + path.sep), rel)
    await mkdir(path.dirname(file), { recursive: true })
    await writeFile(file, bytes)
  }
}

// Starts the package's own launcher; answers its address and a stop function.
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

test('folder and zip exports hold the same files; served by the launcher the book shows and turns a page', async () => {
  const folder = await exportInPage('folder')
  assert.equal(folder.path, '/out/彩色画册-3D电子书离线包')
  const zip = await exportInPage('zip')
  assert.equal(zip.path, '/out/book.zip')

  const fromFolder = Object.fromEntries(Object.entries(folder.out.files).map(([p, b64]) => [p, Buffer.from(b64, 'base64')]))
  const fromZip = unzipSync(Buffer.from(zip.out.zip, 'base64'))
  assert.deepEqual(Object.keys(fromZip).sort(), Object.keys(fromFolder).sort())
  for (const [p, bytes] of Object.entries(fromFolder)) assert.ok(Buffer.from(fromZip[p]).equals(bytes), p)
  for (const f of ['启动3D预览.sh', 'serve-3d-preview.py', 'index.html', 'favicon.ico', 'assets/app-icon.png']) assert.ok(fromFolder[f], f)
  const config = fromFolder['assets/book-config.js'].toString('utf8')
  assert.ok(config.includes('"appIconUrl":"../assets/app-icon.png"'))

  const root = path.join(work, 'unzipped', '彩色画册-3D电子书离线包')
  await writeTree(root, fromZip)
  const notes = await readFile(path.join(root, '导出说明.txt'), 'utf8')
  assert.ok(notes.startsWith('\uFEFF书名：彩色画册\r\n作者：测试作者\r\n页数：6\r\n'))

  const served = await serveWithLauncher(root)
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(served.url)
    await page.waitForFunction(() => window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true && !!window.__QV_PREVIEW_ENGINE_APP__, null, {
      timeout: ceiling(30000),
    })
    assert.equal(await page.title(), '彩色画册')
    assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.totalPages), 6)
    const before = await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentPage)
    await animationsDone(page)
    if (shots) await page.screenshot({ path: path.join(shots, 'package-served-page1.png') })
    await page.keyboard.press('ArrowRight')
    await page.waitForFunction(
      (b) => window.__QV_PREVIEW_ENGINE_APP__.currentPage > b && !window.__QV_PREVIEW_ENGINE_APP__.renderer.isAnimating,
      before,
      { timeout: ceiling(15000) },
    )
    await animationsDone(page)
    if (shots) await page.screenshot({ path: path.join(shots, 'package-served-turned.png') })
    assert.deepEqual(errors, [])
  } finally {
    await page.close()
    served.stop()
  }
})
