// Export in the real studio: a real PDF imported, its export flyout and the
// export dialog in WebKitGTK; a book-program export cancelled midway leaves no
// session folder and no output; the book program written, verified by
// zeft-packer and started under the display; the same book as a 3D package
// folder, served by its own shell launcher and read in Chromium; the original
// file saved as it was imported.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, makeHome, readStore, shotDir, startStudio, studioBinary } from '../lib/studio.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { decodePng, meanBrightness } from '../lib/png.mjs'
import { launchBrowser } from '../../../web/tests/browser/harness.mjs'
import { chooseExportKind, closeNotice, entriesOfFolders, phase, serveWithLauncher, sleep, startBookProgram, waitForNotice } from '../lib/exportLane.mjs'
import { ceiling } from '../../../web/tests/time-scale.mjs'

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
    // Three real pages: the first export that renders them all (slowly under the sanitizers) keeps them; the
    // later exports of the book take them from the cache.
    const pdf = realPdfPages(home.files, 3)
    await session.click('[data-testid="import-menu-button"]')
    await session.sendKeys('[data-testid="book-file-input"]', pdf)
    await session.waitFor(() => {
      const app = document.getElementById('app')._vnode.component.exposed
      return app.shelfState().pages.flat().length > 0
    }, { timeout: 240_000, what: 'the import to finish' })
    // The new book's hop would draw the shelf all through the exports.
    await endNewBookFlash(session)
    const [book] = await readStore(studio, 'books')
    // The save dialog proposes the title alone: book programs here are ELF, without a suffix.
    const exe = path.join(saveDir, book.title)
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
    const htmlStatuses = []
    const html = await waitForNotice(session, 'the 3D package to be written', htmlStatuses)
    phase('3D package folder exported')
    // The pages the book program's export rendered (or the cancelled one before it) serve this one.
    assert.deepEqual(htmlStatuses.filter((t) => /渲染/.test(t)), [], htmlStatuses.join(' | '))
    assert.deepEqual(html, { title: '已导出HTML', detail: path.join(outDir, `${book.title}-3D电子书离线包`) })
    assert.deepEqual(staged(), [], 'no session folder after the folder export')
    // Every page image the studio rendered from the PDF shows the page (the pages of this manual are
    // mostly white paper), none a blank or black canvas.
    const imagesDir = path.join(html.detail, 'assets', 'page-images')
    const pageImages = readdirSync(imagesDir).filter((f) => f.endsWith('.png'))
    assert.ok(pageImages.length >= Number(pageCount), `page images: ${pageImages.join(', ')}`)
    for (const f of pageImages) {
      const img = decodePng(readFileSync(path.join(imagesDir, f)))
      const brightness = meanBrightness(img, { x: 0, y: 0, width: img.width, height: img.height })
      assert.ok(brightness > 128, `${f} is dark (mean brightness ${brightness.toFixed(1)} of 255)`)
    }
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
      for (const end = Date.now() + ceiling(120_000); Date.now() < end && brightness < 0.5; await sleep(2000)) {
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
        timeout: ceiling(60_000),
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
        { timeout: ceiling(30_000) },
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
