// The stand-alone e-book and PDF reader pages of reader packages (built in
// web/dist/epub-runtime and web/dist/pdf-runtime) read in WebKitGTK, the engine
// of the studio and of book programs: Debian's MiniBrowser driven by
// WebKitWebDriver against a loopback server holding package folders. Real
// clicks and keys turn pages, open the contents and search; CJK text in a font
// the PDF does not embed draws with the cMaps the package carries (in the page and
// in a book program packed from the package folder); every shipped
// pdf.js worker decodes Flate through DecompressionStream; a package without
// its worker shows the shell's message and then the diagnostics panel. The
// real studio serves both runtimes as an export reads them: every file its
// manifest lists, and a PDF shell stamped with the manifest's build id.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readFileSync, rmSync } from 'node:fs'
import path from 'node:path'
import { miniBrowserMissing, startMiniBrowser } from '../lib/minibrowser.mjs'
import { makeHome, shotDir, studioBinary, withStudio } from '../lib/studio.mjs'
import { sleep, startBookProgram } from '../lib/exportLane.mjs'
import { decodePng } from '../lib/png.mjs'
import { serveStatic, webRoot } from '../../../web/tests/browser/harness.mjs'
import {
  decodeFlatePicture,
  FLATE_SPY_AFTER,
  FLATE_SPY_BEFORE,
  flateImagePdf,
  isBlue,
  isRed,
  pdfWorkerFiles,
  PDFJS_MODULE,
} from '../../../web/tests/browser/fixtures/flate-spy.mjs'
import { EPUB_CHAPTERS, testEpub } from '../../../web/tests/browser/fixtures/ebook-fixtures.mjs'
import { readerFixtures } from '../../../web/tests/browser/fixtures/reader-fixtures.mjs'
import { makePdf, utf16hex } from '../../../web/tests/browser/fixtures/pdf-fixtures.mjs'
import { epubShellFolder, pdfShellFolder, tempRoot } from '../../../web/tests/browser/fixtures/reader-shell-folders.mjs'
import { ceiling } from '../../../web/tests/time-scale.mjs'

const skip = miniBrowserMissing() || false
let root, server, mb, session

before(async () => {
  if (skip) return
  root = tempRoot()
  await epubShellFolder(root, 'ferry', { bytes: readFileSync(await testEpub(root)), title: '渡口的灯', author: '周远', themeId: 'midnight-archive' })
  const pdf = readerFixtures().book
  await pdfShellFolder(root, 'pdf', { bytes: pdf, config: { title: '八页样书', pageCount: 8, outline: [{ title: 'Middle', page: 4, depth: 0 }] } })
  await pdfShellFolder(root, 'noworker', { bytes: pdf, config: { title: '缺 worker' }, drop: ['pdf-worker-impl.js'] })
  // One line of Chinese in a font the PDF does not embed; the second package lacks the cMaps.
  const cjk = makePdf({ cjk: true, pages: [{ width: 300, height: 300, content: `BT /F2 28 Tf 30 240 Td <${utf16hex('中文字形测试')}> Tj ET\n` }] })
  await pdfShellFolder(root, 'cjk', { bytes: cjk, config: { title: '中文' } })
  await pdfShellFolder(root, 'cjk-bare', { bytes: cjk, config: { title: '中文' }, drop: ['cmaps/'] })
  server = await serveStatic(root)
  mb = await startMiniBrowser({ name: 'reader-shells-webkit', width: 1280, height: 800 })
  session = mb.session
})

after(async () => {
  await mb?.stop()
  await server?.close()
  if (root) rmSync(root, { recursive: true, force: true })
})

const centre = (css) =>
  session.execute((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect()
    return [r.left + r.width / 2, r.top + r.height / 2]
  }, css)
const clickOn = async (css) => {
  const [x, y] = await centre(css)
  await mb.clickAt(x, y)
}

test('the e-book shell turns pages and shows its contents in WebKitGTK', { skip }, async () => {
  await session.cmd('POST', '/url', { url: `${server.url}/ferry/index.html` })
  await session.waitFor(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi, { timeout: 60_000, what: 'the book open' })
  const cfi = await session.execute(() => document.querySelector('[data-testid="epub-reader"]').dataset.cfi)
  assert.equal(await session.execute(() => document.title), '渡口的灯')
  await mb.shot('epub-first')
  await clickOn('[data-testid="epub-next"]')
  await session.waitFor((c) => document.querySelector('[data-testid="epub-reader"]').dataset.cfi !== c, { what: 'a page turned' }, cfi)
  await clickOn('[data-testid="epub-toc-button"]')
  const toc = await session.waitFor(() => document.querySelector('[data-testid="epub-toc"]')?.innerText, { what: 'the contents' })
  for (const chapter of EPUB_CHAPTERS) assert.ok(toc.includes(chapter), `${chapter} in ${toc}`)
  await mb.shot('epub-contents')
})

test('the PDF shell shows page 1 and searches in WebKitGTK', { skip }, async () => {
  await session.cmd('POST', '/url', { url: `${server.url}/pdf/index.html` })
  await session.waitFor(
    () => {
      const r = document.querySelector('[data-testid="pdf-reader"]')
      return window.__QV_PDF_SHELL__?.step === 'mounted' && r?.dataset.painted === '1' && r.dataset.page === '1'
    },
    { timeout: 60_000, what: 'page 1 painted' },
  )
  assert.equal(await session.execute(() => document.title), '八页样书')
  await mb.shot('pdf-first')
  await clickOn('[data-action="find"]')
  await clickOn('[data-testid="pdf-find"] input[placeholder]')
  await mb.type('needle\uE007')
  await session.waitFor(() => document.querySelector('[data-testid="pdf-find-status"]')?.textContent === '3 处匹配', { what: 'three matches' })
  await mb.shot('pdf-search')
})

test('the PDF shell draws CJK text whose font is not embedded with the cMaps it carries, in WebKitGTK', { skip }, async () => {
  const dark = {}
  for (const folder of ['cjk', 'cjk-bare']) {
    await session.cmd('POST', '/url', { url: `${server.url}/${folder}/index.html` })
    await session.waitFor(
      () => {
        const r = document.querySelector('[data-testid="pdf-reader"]')
        return window.__QV_PDF_SHELL__?.step === 'mounted' && r?.dataset.painted === '1' && r.dataset.page === '1'
      },
      { timeout: 60_000, what: `${folder}: page 1 painted` },
    )
    dark[folder] = await session.execute(() => {
      const c = document.querySelector('[data-testid="pdf-canvas"]')
      const { data } = c.getContext('2d').getImageData(0, 0, c.width, c.height)
      let n = 0
      for (let i = 0; i < data.length; i += 4) if (data[i] < 90 && data[i + 1] < 90 && data[i + 2] < 90) n++
      return n
    })
    await mb.shot(`pdf-${folder}`)
  }
  console.log(`dark pixels of the CJK page: ${JSON.stringify(dark)}`)
  assert.ok(dark['cjk-bare'] < 50, `without cMaps: ${dark['cjk-bare']}`)
  assert.ok(dark.cjk > 1500, `with cMaps: ${dark.cjk}`)
})

/** The longest run of consecutive numbers in an ascending list, as [first, last]. */
function longestRun(list) {
  let best = [0, -1]
  for (let i = 0, start = 0; i < list.length; i++) {
    if (i > 0 && list[i] !== list[i - 1] + 1) start = i
    if (list[i] - list[start] > best[1] - best[0]) best = [list[start], list[i]]
  }
  return best
}

/** Dark pixels inside the page of a screen shot: the white block whose rows and columns run at least 400 px. */
function darkOnPage(img) {
  const at = (x, y) => img.px.subarray((y * img.width + x) * img.channels, (y * img.width + x) * img.channels + 3)
  const white = (x, y) => at(x, y).every((v) => v > 240)
  const rows = []
  const cols = new Array(img.width).fill(0)
  for (let y = 0; y < img.height; y++) {
    let n = 0
    for (let x = 0; x < img.width; x++) if (white(x, y)) (n++, cols[x]++)
    if (n >= 400) rows.push(y)
  }
  const wide = cols.flatMap((n, x) => (n >= 400 ? [x] : []))
  if (!rows.length || !wide.length) return -1
  const [top, bottom] = longestRun(rows)
  const [left, right] = longestRun(wide)
  let dark = 0
  for (let y = top; y <= bottom; y++) for (let x = left; x <= right; x++) if (at(x, y).every((v) => v < 90)) dark++
  return dark
}

test('a PDF reader book program draws CJK text whose font is not embedded with the cMaps it carries', { skip }, async () => {
  const zeft = path.join(path.dirname(studioBinary()), 'resources/zeft')
  // The browser's window goes dark, so that the only white page on the screen is the book program's.
  await session.cmd('POST', '/url', { url: 'data:text/html,<body style="background:%23000"></body>' })
  const home = makeHome('reader-shells-program')
  const dark = {}
  try {
    for (const folder of ['cjk', 'cjk-bare']) {
      const exe = path.join(root, `${folder}.exe`)
      execFileSync(path.join(zeft, 'zeft-packer'), ['pack', '--input', path.join(root, folder), '--runner', path.join(zeft, 'zeft-runner'), '--output', exe])
      const program = startBookProgram(exe, home.env)
      try {
        await program.waitForLine(/^shown$/, 60_000, 'shown line')
        // Until the page is on screen, then a little longer for its text.
        const shot = path.join(shotDir(), `reader-shells-webkit-program-${folder}.png`)
        const read = () => {
          execFileSync('import', ['-window', 'root', `PNG24:${shot}`])
          return darkOnPage(decodePng(readFileSync(shot)))
        }
        for (const end = Date.now() + ceiling(60_000); Date.now() < end && read() < 0; ) await sleep(1000)
        await sleep(3000)
        dark[folder] = read()
      } finally {
        await program.stop()
      }
    }
  } finally {
    home.dispose()
  }
  console.log(`dark pixels of the book program's page: ${JSON.stringify(dark)}`)
  assert.equal(dark['cjk-bare'], 0, 'without cMaps the page is blank')
  assert.ok(dark.cjk > 1500, `with cMaps: ${dark.cjk}`)
})

test('every shipped pdf.js worker decodes Flate through DecompressionStream in WebKitGTK, which cannot iterate streams', { skip }, async () => {
  const files = pdfWorkerFiles(webRoot)
  const web = await serveStatic(webRoot)
  try {
    await session.cmd('POST', '/url', { url: `${web.url}/package.json` })
    const pdf = flateImagePdf().toString('base64')
    for (const [who, url] of Object.entries(files)) {
      const r = await session.executeAsync(decodeFlatePicture, url, pdf, FLATE_SPY_BEFORE, FLATE_SPY_AFTER, web.url + PDFJS_MODULE)
      console.log(`${who} worker: ${JSON.stringify(r)}`)
      assert.ok(isRed(r.left) && isBlue(r.right), `${who}: picture drawn right`)
      assert.equal(r.counts?.native, 'undefined', 'the engine has no stream iteration')
      assert.ok(r.counts.made >= 1, who)
      // pdf.js alone falls back to its JavaScript decoder; the shipped workers read the stream.
      if (who === 'plain') assert.equal(r.counts.iterated, 0)
      else assert.equal(r.counts.iterated, r.counts.made, who)
    }
  } finally {
    await web.close()
  }
})

test('a PDF package without its worker shows the message, then the diagnostics panel', { skip }, async () => {
  await session.cmd('POST', '/url', { url: `${server.url}/noworker/index.html` })
  await session.waitFor(() => window.__QV_PDF_SHELL__?.step === 'failed', { what: 'the shell failed' })
  const message = await session.execute(() => document.querySelector('[role="alert"]').innerText)
  assert.match(message, /无法启动 PDF 阅读器[\s\S]*读取 PDF 渲染 worker 失败：.*pdf-worker-impl\.js（HTTP 404）/)
  await mb.shot('pdf-no-worker')
  // The diagnostics report after 18 s; the window title carries its ASCII summary.
  const title = await session.waitFor(() => (document.querySelector('.qv-pdf-diag') ? document.title : ''), { timeout: 30_000, what: 'the diagnostics panel' })
  assert.match(title, /^DIAG failed js=200\/\d+ css=200\/\d+ worker=404\/0 pdf=200\/\d+ H-1 S\d+$/)
  await mb.shot('pdf-diagnostics')
})

test('the studio serves both reader runtimes as their manifests list them', async () => {
  await withStudio('reader-shells-studio', {}, async ({ session }) => {
    const r = await session.executeAsync(async () => {
      const read = async (url) => {
        const res = await fetch(url, { cache: 'no-store' })
        const bytes = new Uint8Array(await res.arrayBuffer())
        const head = new TextDecoder().decode(bytes.subarray(0, 160))
        return { status: res.status, size: bytes.length, html: /^\s*<(!|html)/i.test(head), head }
      }
      const epub = await (await fetch('/epub-runtime/runtime-manifest.json', { cache: 'no-store' })).json()
      const pdf = await (await fetch('/pdf-runtime/runtime-manifest.json', { cache: 'no-store' })).json()
      const files = {}
      for (const f of epub.files) files[`epub-runtime/${f}`] = await read(`/epub-runtime/${f}`)
      for (const f of pdf.files) files[`pdf-runtime/shell/${f}`] = await read(`/pdf-runtime/shell/${f}`)
      return { epub, pdf, files }
    })
    assert.equal(r.epub.magic, 'qv-epub-runtime')
    assert.equal(r.epub.useShell, true)
    assert.equal(r.pdf.magic, 'qv-pdf-runtime')
    // The shell, pdf.js and its worker, and pdf.js's cMaps and standard fonts.
    assert.equal(r.pdf.count, r.pdf.files.length)
    for (const f of ['pdf-reader-shell.js', 'pdf-worker-impl.js', 'cmaps/UniGB-UCS2-H.bcmap', 'standard_fonts/FoxitSerif.pfb'])
      assert.ok(r.pdf.files.includes(f), f)
    for (const [name, f] of Object.entries(r.files)) {
      assert.equal(f.status, 200, name)
      assert.ok(f.size > 0, name)
      if (!name.endsWith('.html')) assert.equal(f.html, false, `${name} is the studio's start page`)
    }
    assert.ok(r.files['pdf-runtime/shell/pdf-reader-shell.js'].head.includes(`__QV_SHELL_BUILD__="${r.pdf.buildId}"`))
  })
})
