// The export dialog in the studio frame over a fake native side that keeps
// staged files in the page: book menu entries, dialog sections, the folder,
// zip and book-program roads, refusals, and screenshots of what the user sees.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { cp, mkdir, readFile, rm } from 'node:fs/promises'
import path from 'node:path'
import { launchBrowser, serveStatic, distRoot } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { packageText } from './fixtures/vyl-fixtures.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const shots = process.env.QV_SCREENSHOT_DIR || ''
let server
let labDir
let browser
let runtimeFiles
before(async () => {
  labDir = await buildLab(['app-lab'])
  // The exports fetch the 3D runtime beside the page, as in the studio.
  await cp(path.join(distRoot, 'qv-3dbook-runtime'), path.join(labDir, 'qv-3dbook-runtime'), { recursive: true })
  runtimeFiles = JSON.parse(await readFile(path.join(distRoot, 'qv-3dbook-runtime/runtime-manifest.json'), 'utf8')).files
  server = await serveStatic(labDir)
  browser = await launchBrowser({ webgl: false })
  if (shots) await mkdir(shots, { recursive: true })
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (labDir) await rm(labDir, { recursive: true, force: true })
})

// Export sessions kept in the page: start, write, commit, finish, cancel.
function nativeSide() {
  const w = window
  w.__sessions = {}
  w.__done = []
  w.__cache = {}
  let n = 0
  w.__qvInvoke = async (command, args = {}) => {
    switch (command) {
      case 'zeft_toolchain_status':
        return { available: true, packerPath: '/r/zeft-packer', runnerPath: '/r/zeft-runner', reason: null }
      case 'zeft_export_start': {
        const id = `s${++n}`
        w.__sessions[id] = {}
        return id
      }
      case 'zeft_export_write':
        w.__sessions[args.session][args.path] = args.dataBase64
        return null
      case 'zeft_export_write_batch':
        args.paths.forEach((p, i) => (w.__sessions[args.session][p] = args.dataBase64[i]))
        return null
      case 'zeft_export_cancel':
        delete w.__sessions[args.session]
        return null
      case 'zeft_export_commit_directory': {
        if (w.__holdCommit)
          await new Promise((r) => {
            w.__releaseCommit = r
          })
        w.__done.push({ kind: 'folder', files: Object.keys(w.__sessions[args.session]), data: w.__sessions[args.session] })
        delete w.__sessions[args.session]
        return `${args.targetDir}/${args.folderName.replace(/ /g, '_')}`
      }
      case 'zeft_export_finish': {
        w.__done.push({ kind: 'exe', files: Object.keys(w.__sessions[args.session]), output: args.outputPath })
        delete w.__sessions[args.session]
        return args.outputPath
      }
      case 'save_exported_file':
        w.__done.push({ kind: 'file', path: args.path, size: args.dataBase64.length })
        return args.path
      // The instant-open cache's files, kept in the page as base64 (slices are whole groups of three bytes).
      case 'get_open_cache_root':
        return '/cache'
      case 'write_open_cache_chunk':
        w.__cache[args.rel] = (args.append ? (w.__cache[args.rel] ?? '') : '') + args.dataBase64
        return null
      case 'read_open_cache_file':
        if (!(args.rel in w.__cache)) throw new Error('读取缓存文件失败：No such file')
        return { data: w.__cache[args.rel] }
      default:
        return undefined
    }
  }
}

async function openFrame(fake, seed) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(
    (fake) => {
      window.__qvFake = fake
      localStorage.setItem('qv-app-language', 'zh-CN')
    },
    { shell: true, fileBase: '', ...fake },
  )
  await page.addInitScript(nativeSide)
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  await page.evaluate(async (records) => {
    await window.__putBooks(records)
    await window.__app.reloadLibrary()
  }, seed)
  await page.waitForFunction(() => window.__shelfReady())
  return { context, page, errors }
}

async function openExportFlyout(page, bookId) {
  await page.evaluate((id) => window.__shelfEmit('book-contextmenu', { bookId: id, clientX: 300, clientY: 260 }), bookId)
  // A click arrives after the hover opened the flyout: it must leave it open.
  await page.click('[data-testid="book-menu-export"]')
  await page.waitForSelector('[data-testid="book-menu-export-html"]')
  await page.waitForFunction(() => !document.querySelector('[data-testid="book-menu-export-html"]')?.title.startsWith('正在读取'))
}

const imageBook = { id: 'img1', fileName: 'b.vyl', title: '山水画册', author: '测试作者', packageText: packageText('山水画册', 3) }
const docxBook = {
  id: 'doc1',
  fileName: 'a.docx',
  title: '报告',
  packageText: JSON.stringify({
    magic: 'qv-3dbook-vyl',
    request: { documentSource: { assetPath: 'a.docx', format: 'docx' } },
    files: [{ fileName: 'a.docx', data: 'UEsDBA==' }],
  }),
}

test('an image book exports as a 3D folder package through one session; the menu and dialog show its options', async () => {
  const { context, page, errors } = await openFrame({ folder: '/home/u/导出' }, [imageBook])
  try {
    await openExportFlyout(page, 'img1')
    assert.equal(await page.textContent('[data-testid="book-menu-export-tag"]'), '图片书')
    const entries = await page.$$eval('.book-menu__sub button', (b) => b.map((x) => [x.textContent.trim(), x.disabled]))
    assert.deepEqual(entries, [
      ['导出原始格式', false],
      ['导出 HTML', false],
      ['导出 EXE', false],
      ['导出 VYLX', false],
    ])
    if (shots) await page.screenshot({ path: path.join(shots, 'export-menu.png') })

    await page.click('[data-testid="book-menu-export-html"]')
    await page.waitForSelector('[data-testid="export-dialog"]')
    assert.equal(await page.$('[data-testid="book-menu"]'), null)
    assert.equal(await page.textContent('.export-dialog h2'), '导出HTML')
    assert.equal(
      await page.textContent('[data-testid="export-dialog-summary"]'),
      '3D 翻页离线包 / 轻量阅读器 · 图片书 · 测试作者 · 共 3 页',
    )
    const sections = await page.$$eval('.export-dialog h3', (h) => h.map((x) => x.textContent))
    assert.deepEqual(sections, ['成品形态', '标签页图标', '内容与体积'])
    if (shots) await page.screenshot({ path: path.join(shots, 'export-dialog-html.png') })

    await page.evaluate(() => {
      window.__holdCommit = true
    })
    await page.click('[data-testid="export-confirm"]')
    await page.waitForFunction(() => !!window.__releaseCommit)
    assert.equal(await page.textContent('[data-testid="export-confirm"]'), '导出中…')
    if (shots) await page.screenshot({ path: path.join(shots, 'export-dialog-busy.png') })
    await page.evaluate(() => window.__releaseCommit())
    await page.waitForSelector('[data-testid="export-notice"]')
    assert.equal(await page.textContent('[data-testid="export-notice"] strong'), '已导出HTML')
    assert.equal(await page.textContent('[data-testid="export-notice"] p'), '/home/u/导出/山水画册-3D电子书离线包')
    assert.equal(await page.$('[data-testid="export-dialog"]'), null)
    if (shots) await page.screenshot({ path: path.join(shots, 'export-notice.png') })

    const done = await page.evaluate(() => window.__done)
    assert.equal(done.length, 1)
    const files = done[0].files
    for (const f of runtimeFiles) assert.ok(files.includes(f), f)
    for (const f of [
      'index.html',
      'assets/book-config.js',
      'assets/app-icon.png',
      'favicon.ico',
      '导出说明.txt',
      '启动3D预览.bat',
      'serve-3d-preview.ps1',
      '版权声明.txt',
      '启动3D预览.sh',
      'serve-3d-preview.py',
      'assets/page-images/page-0001-base.png',
      'assets/page-images/page-0003-base.png',
    ])
      assert.ok(files.includes(f), f)
    assert.equal(files.length, runtimeFiles.length + 13)
    assert.deepEqual(await page.evaluate(() => Object.keys(window.__sessions)), [])
    const folderTitle = await page.evaluate(() => window.__shellCalls.find((c) => c.name === 'dialog:folder').args.title)
    assert.equal(folderTitle, '导出HTML：选放在哪个文件夹')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('the EXE kind stages the project and finishes it at the chosen file', async () => {
  const { context, page, errors } = await openFrame({ savePath: '/home/u/山水画册.exe' }, [imageBook])
  try {
    await openExportFlyout(page, 'img1')
    await page.click('[data-testid="book-menu-export-exe"]')
    await page.waitForSelector('[data-testid="export-dialog"]')
    assert.equal(await page.textContent('[data-testid="export-dialog-summary"]'), '加密 EXE 电子书 · 图片书 · 测试作者 · 共 3 页')
    assert.deepEqual(await page.$$eval('.export-dialog h3', (h) => h.map((x) => x.textContent)), ['EXE 图标', '内容与体积'])
    await page.click('text=默认图标')
    await page.waitForFunction(() => document.querySelector('.export-dialog__hint')?.textContent.startsWith('不单独指定'))
    if (shots) await page.screenshot({ path: path.join(shots, 'export-dialog-exe.png') })
    await page.click('[data-testid="export-confirm"]')
    await page.waitForSelector('[data-testid="export-notice"]')
    assert.equal(await page.textContent('[data-testid="export-notice"] strong'), '已导出EXE')
    const done = await page.evaluate(() => window.__done)
    assert.equal(done[0].kind, 'exe')
    assert.equal(done[0].output, '/home/u/山水画册.exe')
    assert.ok(done[0].files.includes('assets/book-config.js') && done[0].files.includes('index.html'))
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('without a chosen folder nothing is exported; a DOCX book offers only the original format', async () => {
  const { context, page, errors } = await openFrame({ folder: null }, [imageBook, docxBook])
  try {
    await openExportFlyout(page, 'img1')
    await page.click('[data-testid="book-menu-export-html"]')
    await page.click('[data-testid="export-confirm"]')
    await page.waitForSelector('[data-testid="export-error"]')
    assert.equal(await page.textContent('[data-testid="export-error"]'), '没有选择保存位置，导出已取消。')
    const names = await page.evaluate(() => window.__shellCalls.map((c) => c.name))
    assert.ok(!names.some((n) => n.startsWith('zeft_export_')), names.join())
    await page.click('[data-testid="export-cancel"]')
    assert.equal(await page.$('[data-testid="export-dialog"]'), null)

    await openExportFlyout(page, 'doc1')
    assert.equal(await page.textContent('[data-testid="book-menu-export-tag"]'), 'DOCX')
    const html = await page.$eval('[data-testid="book-menu-export-html"]', (b) => [b.disabled, b.title])
    assert.deepEqual(html, [true, '这种类型暂不支持导出 HTML。请导出原始格式。'])
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('a PDF book renders its pages for the first export only: the second takes them from the cache, byte for byte', async () => {
  const pdf = makePdf({
    pages: [1, 2, 3].map((n) => ({ width: 420, height: 595, content: `BT /F1 28 Tf 60 500 Td (Leaf ${n}) Tj ET\n` })),
  })
  const pdfBook = {
    id: 'pdf1',
    fileName: 'leaves.pdf',
    title: '三页手册',
    packageText: JSON.stringify({
      magic: 'qv-3dbook-vyl',
      request: {
        title: '三页手册',
        sourceType: 'pdf',
        pdfSource: { assetPath: 'source/leaves.pdf' },
        pdfImageManifest: { pageCount: 3, pages: [] },
      },
      files: [{ kind: 'source', fileName: 'source/leaves.pdf', mimeType: 'application/pdf', data: Buffer.from(pdf).toString('base64') }],
    }),
  }
  const { context, page, errors } = await openFrame({ folder: '/home/u/导出' }, [pdfBook])
  try {
    // Every progress text the dialog shows.
    await page.evaluate(() => {
      window.__progress = []
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid="export-progress"]')?.textContent
        if (t && window.__progress.at(-1) !== t) window.__progress.push(t)
      }).observe(document.body, { subtree: true, childList: true, characterData: true })
    })
    const exportOnce = async () => {
      await page.evaluate(() => (window.__progress.length = 0))
      await openExportFlyout(page, 'pdf1')
      await page.click('[data-testid="book-menu-export-html"]')
      await page.waitForSelector('[data-testid="export-dialog"]')
      await page.click('[data-testid="export-product-flip"]')
      const started = Date.now()
      await page.click('[data-testid="export-confirm"]')
      await page.waitForSelector('[data-testid="export-notice"]', { timeout: ceiling(120_000) })
      const ms = Date.now() - started
      assert.equal(await page.textContent('[data-testid="export-notice"] strong'), '已导出HTML')
      await page.click('[data-testid="export-notice"] button[aria-label="关闭提示"]')
      await page.waitForSelector('[data-testid="export-notice"]', { state: 'detached' })
      return { ms, progress: await page.evaluate(() => [...window.__progress]) }
    }
    const pageImages = (done) => Object.fromEntries(Object.entries(done.data).filter(([p]) => p.startsWith('assets/page-images/')))

    const first = await exportOnce()
    assert.ok(
      first.progress.some((t) => t.includes('正在渲染第')),
      first.progress.join(' | '),
    )
    // The rendered pages are kept in the book's flip folder (written after the export, entry last).
    await page.waitForFunction(() => 'flip-pdf1/export-pages/entry.json' in window.__cache, null, { timeout: ceiling(60_000) })
    const second = await exportOnce()
    assert.ok(!second.progress.some((t) => t.includes('渲染')), second.progress.join(' | '))
    console.log(`first export ${first.ms} ms (rendering), second ${second.ms} ms (pages from the cache)`)

    const done = await page.evaluate(() => window.__done)
    assert.equal(done.length, 2)
    const [a, b] = done.map(pageImages)
    assert.deepEqual(
      Object.keys(a).sort(),
      [1, 2, 3].flatMap((n) => [`assets/page-images/page-000${n}-base.png`, `assets/page-images/page-000${n}-detail.png`]).sort(),
    )
    assert.deepEqual(b, a)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
