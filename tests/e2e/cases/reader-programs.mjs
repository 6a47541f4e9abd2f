// Reader packages in the real studio: a real PDF and a generated EPUB are
// imported; each is exported through the export dialog as a reader package
// folder (PDF 阅读器 / 离线阅读包) and as a book program with its reader shell;
// the book programs are verified by zeft-packer, started on the display, and
// read from the screen until they show their first page.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { importBookFile, makeHome, readStore, shotDir, startStudio, studioBinary } from '../lib/studio.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { chooseExportKind, closeNotice, entriesOfFolders, phase, sleep, startBookProgram, waitForNotice } from '../lib/exportLane.mjs'
import { testEpub } from '../../../web/tests/browser/fixtures/ebook-fixtures.mjs'
import { ceiling } from '../../../web/tests/time-scale.mjs'


// How much the centre of the screen varies (standard deviation of a centre
// crop, 0..1), kept as `shot`: a page with text varies, whatever the reader's
// colours; a loading card or an empty window does not.
const CENTRE = '900x500+0+0'
function screenDetail(shot) {
  execFileSync('import', ['-window', 'root', shot])
  return Number(
    execFileSync('convert', [shot, '-gravity', 'center', '-crop', CENTRE, '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:'], {
      encoding: 'utf8',
    }),
  )
}
const DETAIL = 0.08

/**
 * Runs the book program until its page shows in the centre of the screen; answers the log.
 * Without `requirePage` only the reader's start is required (no diagnostics, no start-up error).
 */
async function runUntilPageShows(exe, env, title, shotName, requirePage = true) {
  const program = startBookProgram(exe, env)
  const shot = path.join(shotDir(), shotName)
  try {
    assert.equal(await program.waitForLine(/^title\t/, 120_000, 'title line'), `title\t${title}`)
    await program.waitForLine(/^shown$/, 60_000, 'shown line')
    phase(`${shotName}: shown`)
    let detail = 0
    for (const end = Date.now() + ceiling(requirePage ? 120_000 : 20_000); Date.now() < end && detail < DETAIL; await sleep(2000)) {
      detail = screenDetail(shot)
      // The entry page's start-up diagnostics rename the window when the shell never comes up.
      const diag = program.lines().find((l) => /^title\tDIAG /.test(l))
      assert.equal(diag, undefined, `the reader shell did not start: ${diag}`)
    }
    phase(`${shotName}: centre detail ${detail.toFixed(3)}`)
    if (requirePage) assert.ok(detail >= DETAIL, `the book program shows no page (centre detail ${detail})`)
    // Let the page settle for the picture kept, and keep checking that no diagnostics appeared.
    await sleep(3000)
    screenDetail(shot)
    assert.ok(!program.lines().some((l) => /^title\tDIAG /.test(l)), program.lines().join('\n'))
    assert.ok(!program.lines().some((l) => /^(startup-error|message-box)\t/.test(l)), program.lines().join('\n'))
    return program.lines()
  } finally {
    const end = await program.stop()
    assert.ok(program.lines().includes('closed'), `the book program closed cleanly (${JSON.stringify(end)})`)
  }
}

test('a PDF and an EPUB export as reader package folders and as book programs; both programs show their first page', async () => {
  const home = makeHome('reader-programs')
  const saveDir = path.join(home.files, 'saved')
  const outDir = path.join(home.files, 'out')
  mkdirSync(saveDir)
  mkdirSync(outDir)
  const dialogLog = path.join(home.root, 'dialogs.log')
  Object.assign(home.env, { QV_TEST_DIALOG_LOG: dialogLog, QV_TEST_SAVE_PATH: saveDir, QV_TEST_OPEN_PATH: outDir })
  const staged = () => entriesOfFolders(home.root, 'qv-bookshelf-zeft')
  const packer = path.join(path.dirname(studioBinary()), 'resources/zeft/zeft-packer')
  let studio
  try {
    studio = await startStudio(home, { name: 'reader-programs' })
    const { session } = studio
    await session.click('[data-testid="import-menu-button"]')
    // The PDF import renders its pages: this case keeps its longer import wait.
    for (const [file, count] of [[realPdfPages(home.files, 2), 1], [await testEpub(home.files), 2]]) {
      const outcome = await importBookFile(session, file, count, { timeout: 240_000 })
      assert.equal(outcome.error, undefined, `import of ${file}: ${outcome.error}`)
    }
    const books = await readStore(studio, 'books')
    const pdfBook = books.find((b) => b.title !== '渡口的灯')
    const epubBook = books.find((b) => b.title === '渡口的灯')
    assert.ok(pdfBook && epubBook, JSON.stringify(books.map((b) => b.title)))
    phase('imported')

    const exportAs = (book, kind, product, what) =>
      exportOnce(book, kind, product, what).catch(async (e) => {
        await studio.screenShot(`${what}-failed`).catch(() => {})
        throw e
      })
    const exportOnce = async (book, kind, product, what) => {
      assert.ok((await chooseExportKind(studio, book.id, kind)) !== undefined)
      if (product) await session.click(`[data-testid="export-product-${product}"]`)
      await studio.shot(`${what}-dialog`)
      await session.click('[data-testid="export-confirm"]')
      const notice = await waitForNotice(session, what)
      await studio.shot(`${what}-done`)
      phase(`${what}: ${notice.title} ${notice.detail}`)
      await closeNotice(session)
      assert.deepEqual(staged(), [], `no session folder after ${what}`)
      return notice
    }

    // Book programs.
    const pdfExe = await exportAs(pdfBook, 'exe', 'pdf', 'pdf-reader-exe')
    // The proposed names carry no suffix: book programs here are ELF.
    assert.deepEqual(pdfExe, { title: '已导出EXE', detail: path.join(saveDir, pdfBook.title) })
    const epubExe = await exportAs(epubBook, 'exe', null, 'ebook-reader-exe')
    assert.deepEqual(epubExe, { title: '已导出EXE', detail: path.join(saveDir, '渡口的灯') })
    // Folders: the reader packages themselves, no fallback taken.
    const pdfFolder = await exportAs(pdfBook, 'html', 'pdf', 'pdf-reader-folder')
    assert.deepEqual(pdfFolder, { title: '已导出HTML', detail: path.join(outDir, `${pdfBook.title}-PDF阅读器`) })
    for (const f of ['index.html', 'assets/book.pdf', 'reader/pdf-reader-shell.js', 'reader/pdf-worker-impl.js', '导出说明.txt'])
      assert.ok(existsSync(path.join(pdfFolder.detail, f)), f)
    const epubFolder = await exportAs(epubBook, 'html', 'reader', 'ebook-reader-folder')
    assert.deepEqual(epubFolder, { title: '已导出HTML', detail: path.join(outDir, '渡口的灯-电子书阅读包') })
    for (const f of ['index.html', 'assets/book.epub', 'shell/reader-shell.js', '导出说明.txt']) assert.ok(existsSync(path.join(epubFolder.detail, f)), f)
    assert.ok(readFileSync(path.join(epubFolder.detail, 'index.html'), 'utf8').includes('data-book="assets/book.epub"'))

    for (const exe of [pdfExe.detail, epubExe.detail]) {
      const verified = spawnSync(packer, ['verify', '--book', exe], { encoding: 'utf8' })
      assert.equal(verified.status, 0, `zeft-packer verify ${exe}: ${verified.stdout}${verified.stderr}`)
    }
    await studio.stop()
    studio = null

    const pdfLog = await runUntilPageShows(pdfExe.detail, home.env, pdfBook.title, 'reader-program-pdf.png')
    console.log(`PDF book program log:\n${pdfLog.join('\n')}`)
    // The e-book engine reads its sections through blob: addresses and shows each in a frame
    // loaded from one: the book program must let them be fetched (connect-src), navigated to
    // (navigation policy) and framed by the book's page (frame-ancestors), so the first page shows.
    const epubLog = await runUntilPageShows(epubExe.detail, home.env, '渡口的灯', 'reader-program-ebook.png')
    console.log(`e-book book program log:\n${epubLog.join('\n')}`)
  } finally {
    await studio?.stop()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
