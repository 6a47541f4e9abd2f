// Export in the real studio: a real PDF imported, its export flyout and the
// export dialog in WebKitGTK; a book-program export cancelled midway leaves no
// session folder and no output; the book program written, verified by
// zeft-packer and started under the display; the same book as a 3D package
// folder, served by its own shell launcher and read in Chromium; the original
// file saved as it was imported.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { makeHome, readStore, shotDir, startStudio, studioBinary } from '../lib/studio.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { launchBrowser } from '../../../web/tests/browser/harness.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const started = Date.now()
// The case's phases with their times, for keeping its run time in view.
const phase = (what) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)} s] ${what}`)

// Every entry of the folders below `root` named `name` (the staging roots).
function entriesOfFolders(root, name) {
  const out = []
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (!e.isDirectory()) continue
      const full = path.join(dir, e.name)
      if (e.name === name) out.push(...readdirSync(full).map((n) => path.join(full, n)))
      else walk(full)
    }
  }
  if (existsSync(root)) walk(root)
  return out
}

/** Opens the book menu of `bookId`, its export flyout, and clicks the entry of `kind` once it is offered; answers the flyout's source tag. */
async function chooseExportKind(studio, bookId, kind) {
  const { session } = studio
  await session.execute(`function (id) {
    const app = document.getElementById('app')._vnode.component.exposed
    const shelf = app.shelf3d && 'value' in app.shelf3d ? app.shelf3d.value : app.shelf3d
    shelf.$emit('book-contextmenu', { bookId: id, clientX: 320, clientY: 240 })
  }`, bookId)
  // The arrow key opens the flyout and keeps it open whatever the pointer does.
  await session.sendKeys('[data-testid="book-menu-export"]', '\uE014')
  try {
    await session.waitFor((k) => {
      const entry = document.querySelector(`[data-testid="book-menu-export-${k}"]`)
      return !!entry && !entry.disabled
    }, { timeout: 30_000, what: `the ${kind} entry to be offered` }, kind)
  } catch (e) {
    const why = await session.execute((k) => document.querySelector(`[data-testid="book-menu-export-${k}"]`)?.title ?? 'no entry', kind)
    await studio.shot(`no-${kind}-entry`)
    throw new Error(`${e.message}; the entry says: ${why}`)
  }
  const tag = await session.execute(() => document.querySelector('[data-testid="book-menu-export-tag"]')?.textContent ?? '')
  await studio.shot(`${kind}-menu`)
  await session.click(`[data-testid="book-menu-export-${kind}"]`)
  await session.waitFor(() => !!document.querySelector('[data-testid="export-dialog"]'))
  return tag
}

/** The notice the export ends with: { title, detail }; the dialog's progress texts are printed as they change. */
async function waitForNotice(session, what) {
  const deadline = Date.now() + 300_000
  let last = ''
  for (;;) {
    const seen = await session.execute(() => {
      const n = document.querySelector('[data-testid="export-notice"]')
      const status = document.querySelector('[data-testid="export-progress"] p')?.textContent ?? ''
      return { notice: n ? { title: n.querySelector('strong').textContent, detail: n.querySelector('p').textContent } : null, status }
    })
    if (seen.notice) return seen.notice
    // One line per kind of step, not per page or file.
    const status = seen.status.replace(/\d+\/\d+/, 'n/m').replace(/^正在写入 .*/, '正在写入')
    if (status && status !== last) phase(`  ${seen.status}`)
    last = status || last
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last status: ${last})`)
    await sleep(400)
  }
}

async function closeNotice(session) {
  await session.execute(`function () {
    const n = document.querySelector('[data-testid="export-notice"]')
    const close = n && [...n.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === '关闭提示' || b.textContent.includes('关闭'))
    if (close) close.click()
  }`)
  await session.waitFor(() => !document.querySelector('[data-testid="export-notice"]'), { timeout: 15_000, what: 'the notice to close' })
}

/** Starts the book program with the runner's test log; answers its log lines so far and a stop function. */
function startBookProgram(file, env) {
  const child = spawn(file, [], { env: { ...env, ZEFT_RUNNER_TEST_LOG: '1' }, stdio: ['ignore', 'pipe', 'pipe'] })
  let out = ''
  let err = ''
  child.stdout.on('data', (c) => (out += c))
  child.stderr.on('data', (c) => (err += c))
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })))
  return {
    lines: () => out.split('\n').filter(Boolean),
    stderr: () => err,
    async waitForLine(re, ms, what) {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(200)) {
        const hit = out.split('\n').find((l) => re.test(l))
        if (hit) return hit
        if (child.exitCode !== null) break
      }
      throw new Error(`book program: no ${what}\n--- stdout\n${out}\n--- stderr\n${err.slice(-4000)}`)
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM')
      return ended
    },
  }
}

/** The package's own shell launcher serving `root`; answers its address and a stop function. */
async function serveWithLauncher(root) {
  const child = spawn('sh', [path.join(root, '启动3D预览.sh'), '--no-browser'], { stdio: ['ignore', 'pipe', 'pipe'], detached: true })
  const url = await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('launcher gave no address: ' + out)), 30_000)
    child.stdout.on('data', (c) => {
      out += c
      const m = /started: (http:\/\/127\.0\.0\.1:\d+\/)\n.*local server\.\n/s.exec(out)
      if (m) {
        clearTimeout(timer)
        resolve(m[1])
      }
    })
    child.on('exit', () => reject(new Error('launcher ended: ' + out)))
  })
  return { url, stop: () => { try { process.kill(-child.pid, 'SIGTERM') } catch { /* ended */ } } }
}

test('a real PDF exports from the studio as a book program and as a 3D package folder; a cancelled export leaves nothing', async () => {
  const home = makeHome('export')
  const saveDir = path.join(home.files, 'saved')
  const outDir = path.join(home.files, 'out')
  mkdirSync(saveDir)
  mkdirSync(outDir)
  const dialogLog = path.join(home.root, 'dialogs.log')
  // The native dialogs answer from the environment and log what they were asked:
  // a save goes into `saveDir` under the proposed name, a folder choice is `outDir`.
  Object.assign(home.env, { QV_TEST_DIALOG_LOG: dialogLog, QV_TEST_SAVE_PATH: saveDir, QV_TEST_OPEN_PATH: outDir })
  const staged = () => entriesOfFolders(home.root, 'qv-bookshelf-zeft')
  let studio
  try {
    studio = await startStudio(home, { name: 'export' })
    const { session } = studio
    // Three real pages: the export renders them twice (3D package and book program), slowly under the sanitizers.
    const pdf = realPdfPages(home.files, 3)
    await session.click('[data-testid="import-menu-button"]')
    await session.sendKeys('[data-testid="book-file-input"]', pdf)
    await session.waitFor(() => {
      const app = document.getElementById('app')._vnode.component.exposed
      return app.shelfState().pages.flat().length > 0
    }, { timeout: 240_000, what: 'the import to finish' })
    const [book] = await readStore(studio, 'books')
    const exe = path.join(saveDir, `${book.title}.exe`)
    phase('imported')
    const pageCount = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/^Pages:\s+(\d+)/m)?.[1]

    // The flyout names the book's source; the packer beside the studio is found, so EXE is offered.
    assert.equal(await chooseExportKind(studio, book.id, 'exe'), 'PDF')
    await session.click('[data-testid="export-product-flip"]')
    await studio.shot('exe-dialog')
    assert.equal(await session.execute('function () { return document.querySelector(\'[data-testid="export-confirm"]\').textContent.trim() }'), '确认导出EXE')

    // Cancelled midway: once the staging runs, "取消" stops it before packing.
    await session.click('[data-testid="export-confirm"]')
    await session.waitFor(() => {
      const c = document.querySelector('[data-testid="export-cancel"]')
      return !!document.querySelector('[data-testid="export-progress"]') && c && !c.disabled
    }, { timeout: 60_000, what: 'the export to start staging' })
    await studio.shot('exe-busy')
    await session.click('[data-testid="export-cancel"]')
    const cancelled = await waitForNotice(session, 'the cancelled export to end')
    assert.deepEqual(cancelled, { title: '导出EXE失败', detail: '导出已取消。' })
    assert.equal(await session.execute('function () { return document.querySelector(\'[data-testid="export-error"]\')?.textContent }'), '导出已取消。')
    await studio.shot('exe-cancelled')
    phase('cancelled')
    assert.deepEqual(staged(), [], 'no session folder after the cancel')
    assert.equal(existsSync(exe), false, 'no partial output after the cancel')
    await closeNotice(session)

    // Confirmed again: the book program is staged, packed into the chosen file and announced.
    await session.click('[data-testid="export-confirm"]')
    const done = await waitForNotice(session, 'the book program to be packed')
    await studio.shot('exe-done')
    phase('book program exported')
    assert.deepEqual(done, { title: '已导出EXE', detail: exe })
    assert.deepEqual(staged(), [], 'no session folder after the export')
    const packer = path.join(path.dirname(studioBinary()), 'resources/zeft/zeft-packer')
    const verified = spawnSync(packer, ['verify', '--book', exe], { encoding: 'utf8' })
    assert.equal(verified.status, 0, `zeft-packer verify: ${verified.stdout}${verified.stderr}`)
    await closeNotice(session)

    // The 3D package folder, committed into the chosen folder.
    await chooseExportKind(studio, book.id, 'html')
    await session.click('[data-testid="export-product-flip"]')
    await studio.shot('html-dialog')
    await session.click('[data-testid="export-confirm"]')
    const html = await waitForNotice(session, 'the 3D package to be written')
    phase('3D package folder exported')
    assert.deepEqual(html, { title: '已导出HTML', detail: path.join(outDir, `${book.title}-3D电子书离线包`) })
    assert.deepEqual(staged(), [], 'no session folder after the folder export')
    await closeNotice(session)

    // The original format: the imported PDF itself, byte for byte.
    await chooseExportKind(studio, book.id, 'original')
    await studio.shot('original-dialog')
    // The dialog counts the document's pages, not the cover image the book keeps.
    const summary = await session.execute(() => document.querySelector('[data-testid="export-dialog"]').textContent)
    assert.ok(summary.includes(`共 ${pageCount} 页`), summary)
    await session.click('[data-testid="export-confirm"]')
    const original = await waitForNotice(session, 'the original file to be saved')
    phase('original file exported')
    // The save dialog proposes the title with the file's own suffix.
    assert.deepEqual(original, { title: '已导出原始格式', detail: path.join(saveDir, `${book.title}.pdf`) })
    assert.ok(readFileSync(original.detail).equals(readFileSync(pdf)), 'the saved PDF is the imported one')
    const dialogs = readFileSync(dialogLog, 'utf8').trim().split('\n').map((l) => l.split('\t'))
    assert.deepEqual(dialogs.map((d) => [d[0], d[1]]), [
      ['save-dialog', '导出EXE'],
      ['save-dialog', '导出EXE'],
      ['folder-dialog', '导出HTML：选放在哪个文件夹'],
      ['save-dialog', '导出原始格式'],
    ])
    await studio.stop()
    studio = null

    // The book program runs on the display: its window shows the book.
    const program = startBookProgram(exe, home.env)
    try {
      const title = await program.waitForLine(/^title\t/, 120_000, 'title line')
      assert.equal(title, `title\t${book.title}`)
      await program.waitForLine(/^shown$/, 60_000, 'shown line')
      phase('book program shown')
      // The runner's log says nothing about the page itself, so the screen is read: the book
      // shows once the middle of the screen is a light page instead of the dark loading card.
      const shot = path.join(shotDir(), 'export-book-program.png')
      let brightness = 0
      for (const end = Date.now() + 120_000; Date.now() < end && brightness < 0.5; await sleep(2000)) {
        execFileSync('import', ['-window', 'root', shot])
        brightness = Number(execFileSync('convert', [shot, '-gravity', 'center', '-crop', '240x320+0+0', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }))
      }
      phase(`book program's page shown (centre brightness ${brightness.toFixed(2)})`)
      console.log(`book program log:\n${program.lines().join('\n')}`)
      assert.ok(brightness >= 0.5, `the book program shows no page (centre brightness ${brightness})`)
      // Let the page settle for the picture kept.
      await sleep(1500)
      execFileSync('import', ['-window', 'root', shot])
    } finally {
      const end = await program.stop()
      assert.ok(program.lines().includes('closed'), `the book program closed cleanly (${JSON.stringify(end)})`)
    }

    // The 3D package folder served by its own launcher and read in Chromium: the book shows and turns a page.
    const served = await serveWithLauncher(html.detail)
    const browser = await launchBrowser()
    try {
      const page = await browser.newPage({ viewport: { width: 1100, height: 720 } })
      const errors = []
      page.on('pageerror', (e) => errors.push(String(e)))
      await page.goto(served.url)
      await page.waitForFunction(() => window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true && !!window.__QV_PREVIEW_ENGINE_APP__, null, {
        timeout: 60_000,
      })
      assert.equal(await page.title(), book.title)
      assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.totalPages), Number(pageCount))
      const before = await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentPage)
      await page.waitForTimeout(1500)
      await page.screenshot({ path: path.join(shotDir(), 'export-package-page1.png') })
      await page.keyboard.press('ArrowRight')
      await page.waitForFunction(
        (b) => window.__QV_PREVIEW_ENGINE_APP__.currentPage > b && !window.__QV_PREVIEW_ENGINE_APP__.renderer.isAnimating,
        before,
        { timeout: 30_000 },
      )
      await page.waitForTimeout(800)
      await page.screenshot({ path: path.join(shotDir(), 'export-package-turned.png') })
      phase('package read in Chromium')
      assert.deepEqual(errors, [])
    } finally {
      await browser.close()
      served.stop()
    }
  } finally {
    await studio?.stop()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
