// What the PDF reader package carries besides pdf.js: the cMaps and standard
// fonts (text in a CJK font the PDF does not embed), and a worker that decodes
// Flate streams through DecompressionStream even where streams cannot be
// iterated (WebKitGTK).
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, rmSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser, serveStatic, webRoot } from './harness.mjs'
import { makePdf, utf16hex } from './fixtures/pdf-fixtures.mjs'
import { pdfShellFolder, tempRoot } from './fixtures/reader-shell-folders.mjs'
import {
  askFlateCounts,
  decodeFlatePicture,
  pdfWorkerFiles,
  PDFJS_MODULE,
  FLATE_SPY_AFTER,
  FLATE_SPY_BEFORE,
  flateImagePdf,
  isBlue,
  isRed,
  spiedWorker,
} from './fixtures/flate-spy.mjs'

const shots = process.env.QV_SHELL_SHOTS || ''
const pageOf = (content) => ({ width: 300, height: 300, content })

// One line of Chinese in STSong-Light, a font every reader is expected to have (never embedded).
const cjkPdf = makePdf({ cjk: true, pages: [pageOf(`BT /F2 28 Tf 30 240 Td <${utf16hex('中文字形测试')}> Tj ET\n`)] })

const imagePdf = flateImagePdf()

let root, server, browser
before(async () => {
  root = tempRoot()
  await pdfShellFolder(root, 'cjk', { bytes: cjkPdf, config: { title: '中文' } })
  // The package as it was before the data folders shipped.
  await pdfShellFolder(root, 'cjk-bare', { bytes: cjkPdf, config: { title: '中文' }, drop: ['cmaps/', 'standard_fonts/'] })
  await pdfShellFolder(root, 'image', { bytes: imagePdf, config: { title: '图' } })
  await pdfShellFolder(root, 'image-plain', { bytes: imagePdf, config: { title: '图' } })
  server = await serveStatic(root)
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (root) rmSync(root, { recursive: true, force: true })
})

/** Opens a package page and waits for its first page; `route` may answer some requests itself. */
async function openPainted(folder, route) {
  const context = await browser.newContext({ viewport: { width: 900, height: 700 } })
  if (route) await context.route(route[0], route[1])
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.goto(`${server.url}/${folder}/index.html`)
  await page.waitForFunction(() => {
    const r = document.querySelector('[data-testid="pdf-reader"]')
    return r && r.dataset.painted === '1' && r.dataset.page === '1'
  })
  return { context, page, errors }
}

/** Counts of the page canvas: dark pixels (text), and the colour at relative points. */
const canvasFacts = (page, points = []) =>
  page.evaluate((pts) => {
    const c = document.querySelector('[data-testid="pdf-canvas"]')
    const { data, width, height } = c.getContext('2d').getImageData(0, 0, c.width, c.height)
    let dark = 0
    for (let i = 0; i < data.length; i += 4) if (data[i] < 90 && data[i + 1] < 90 && data[i + 2] < 90) dark++
    const at = pts.map(([x, y]) => {
      const i = (Math.floor(y * height) * width + Math.floor(x * width)) * 4
      return [data[i], data[i + 1], data[i + 2]]
    })
    return { dark, at, width, height }
  }, points)

test('the package draws CJK text whose font the PDF does not embed (its cMaps ship with the shell)', async (t) => {
  const drawn = {}
  for (const folder of ['cjk', 'cjk-bare']) {
    const { context, page, errors } = await openPainted(folder)
    try {
      drawn[folder] = (await canvasFacts(page)).dark
      if (shots) await page.screenshot({ path: path.join(shots, `${folder}.png`) })
      assert.deepEqual(errors, [], folder)
    } finally {
      await context.close()
    }
  }
  t.diagnostic(`dark pixels of the page: ${JSON.stringify(drawn)}`)
  // Before: no glyphs at all; after: the line of text (thousands of dark pixels at this size).
  assert.ok(drawn['cjk-bare'] < 50, `without cMaps ${drawn['cjk-bare']} dark pixels`)
  assert.ok(drawn.cjk > 1500, `with cMaps ${drawn.cjk} dark pixels`)
})

test('without engine stream iteration the shipped worker still decodes Flate pictures through DecompressionStream', async (t) => {
  const shipped = readFileSync(path.join(webRoot, 'dist/pdf-runtime/shell/pdf-worker-impl.js'), 'utf8')
  const plain = readFileSync(path.join(webRoot, 'node_modules/pdfjs-dist/build/pdf.worker.min.mjs'), 'utf8')
  const results = {}
  for (const [folder, body] of [
    ['image', shipped],
    ['image-plain', plain],
  ]) {
    // The spy takes stream iteration away in the worker before anything else runs there, as in WebKitGTK.
    const serveWorker = (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: spiedWorker(body) })
    const { context, page, errors } = await openPainted(folder, [`**/${folder}/reader/pdf-worker-impl.js`, serveWorker])
    try {
      results[folder] = {
        counts: await page.evaluate(askFlateCounts),
        facts: await canvasFacts(page, [
          [0.35, 0.5],
          [0.65, 0.5],
        ]),
      }
      if (shots) await page.screenshot({ path: path.join(shots, `${folder}.png`) })
      assert.deepEqual(errors, [], folder)
    } finally {
      await context.close()
    }
  }
  for (const [folder, { counts }] of Object.entries(results)) t.diagnostic(`${folder}: ${JSON.stringify(counts)}`)
  for (const [folder, { facts }] of Object.entries(results))
    assert.ok(isRed(facts.at[0]) && isBlue(facts.at[1]), `${folder}: picture drawn right (${JSON.stringify(facts.at)})`)
  // pdf.js's own worker tries the stream, cannot iterate it and falls back to its JavaScript decoder.
  const plainCounts = results['image-plain'].counts
  assert.deepEqual({ ...plainCounts, made: plainCounts.made >= 1 }, { native: 'function', made: true, iterated: 0, iteration: 'undefined' })
  // The shipped worker adds the iteration first: every stream pdf.js made is read to its end.
  const counts = results.image.counts
  assert.equal(counts.iteration, 'function')
  assert.ok(counts.made >= 1)
  assert.equal(counts.iterated, counts.made)
})

test('every pdf.js worker the build ships (studio, 3D runtime, PDF shell) adds stream iteration before pdf.js runs', async (t) => {
  const files = pdfWorkerFiles(webRoot)
  const web = await serveStatic(webRoot)
  const page = await browser.newPage()
  try {
    await page.goto(`${web.url}/package.json`)
    const decode = (url) =>
      page.evaluate(
        ([fn, ...args]) => new Function(`return (${fn}).apply(null, arguments)`)(...args),
        [String(decodeFlatePicture), url, imagePdf.toString('base64'), FLATE_SPY_BEFORE, FLATE_SPY_AFTER, web.url + PDFJS_MODULE],
      )
    for (const [who, url] of Object.entries(files)) {
      const r = await decode(url)
      t.diagnostic(`${who}: ${JSON.stringify(r)}`)
      assert.ok(isRed(r.left) && isBlue(r.right), `${who}: picture drawn right`)
      assert.ok(r.counts?.made >= 1, who)
      if (who === 'plain') assert.deepEqual([r.counts.iteration, r.counts.iterated], ['undefined', 0], 'pdf.js alone falls back')
      else
        assert.deepEqual(
          [r.counts.iteration, r.counts.iterated],
          ['function', r.counts.made],
          `${who}: every stream read through the iteration`,
        )
    }
  } finally {
    await page.close()
    await web.close()
  }
})
