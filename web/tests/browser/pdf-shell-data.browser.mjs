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

const shots = process.env.QV_SHELL_SHOTS || ''
const pageOf = (content, image) => ({ width: 300, height: 300, content, image })

// One line of Chinese in STSong-Light, a font every reader is expected to have (never embedded).
const cjkPdf = makePdf({ cjk: true, pages: [pageOf(`BT /F2 28 Tf 30 240 Td <${utf16hex('中文字形测试')}> Tj ET\n`)] })

// A 16×16 picture, left half red and right half blue, Flate-compressed, drawn over the middle of the page.
const rgb = Buffer.alloc(16 * 16 * 3)
for (let i = 0; i < 256; i++) rgb.set((i % 16) < 8 ? [220, 30, 30] : [30, 30, 220], i * 3)
const imagePdf = makePdf({ pages: [pageOf('q 200 0 0 200 50 50 cm /Im1 Do Q\n', { width: 16, height: 16, rgb })] })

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

test('the package draws CJK text whose font the PDF does not embed (its cMaps ship with the shell)', async () => {
  const drawn = {}
  for (const folder of ['cjk', 'cjk-bare']) {
    const requests = []
    const { context, page, errors } = await openPainted(folder)
    page.on('request', (r) => requests.push(r.url()))
    try {
      drawn[folder] = (await canvasFacts(page)).dark
      if (shots) await page.screenshot({ path: path.join(shots, `${folder}.png`) })
      assert.deepEqual(errors, [], folder)
    } finally {
      await context.close()
    }
  }
  if (process.env.QV_SHELL_FIGURES) console.log("dark pixels", drawn)
  // Before: no glyphs at all; after: the line of text (thousands of dark pixels at this size).
  assert.ok(drawn['cjk-bare'] < 50, `without cMaps ${drawn['cjk-bare']} dark pixels`)
  assert.ok(drawn.cjk > 1500, `with cMaps ${drawn.cjk} dark pixels`)
})

// Run in the worker before anything else: take stream iteration away (as WebKitGTK has none) and count
// the DecompressionStreams pdf.js makes. Run after pdf.js: count the streams read to their end by `for await`.
const BEFORE = `
delete ReadableStream.prototype[Symbol.asyncIterator]; delete ReadableStream.prototype.values;
self.__qvFlate = { made: 0, iterated: 0 };
{ const Native = DecompressionStream;
  self.DecompressionStream = class extends Native { constructor(f) { super(f); self.__qvFlate.made++ } } }
`
const AFTER = `
{ const iterate = ReadableStream.prototype[Symbol.asyncIterator];
  if (iterate) ReadableStream.prototype[Symbol.asyncIterator] = function (...a) {
    const it = iterate.apply(this, a), next = it.next.bind(it);
    it.next = async () => { const r = await next(); if (r.done) self.__qvFlate.iterated++; return r };
    return it } }
`

test('without engine stream iteration the shipped worker still decodes Flate pictures through DecompressionStream', async () => {
  const shipped = readFileSync(path.join(webRoot, 'dist/pdf-runtime/shell/pdf-worker-impl.js'), 'utf8')
  const plain = readFileSync(path.join(webRoot, 'node_modules/pdfjs-dist/build/pdf.worker.min.mjs'), 'utf8')
  const results = {}
  for (const [folder, body] of [
    ['image', shipped],
    ['image-plain', plain],
  ]) {
    const serveWorker = (route) =>
      route.fulfill({ status: 200, contentType: 'text/javascript', body: BEFORE + body + '\n' + AFTER })
    const { context, page, errors } = await openPainted(folder, [`**/${folder}/reader/pdf-worker-impl.js`, serveWorker])
    try {
      const worker = page.workers().find((w) => w.url().endsWith('/pdf-worker-impl.js'))
      assert.ok(worker, `${folder}: pdf.js runs its worker`)
      results[folder] = {
        counts: await worker.evaluate(() => self.__qvFlate),
        engine: await worker.evaluate(() => typeof ReadableStream.prototype[Symbol.asyncIterator]),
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
  if (process.env.QV_SHELL_FIGURES) console.log("flate", JSON.stringify(results))
  const red = ([r, g, b]) => r > 180 && g < 80 && b < 80
  const blue = ([r, g, b]) => b > 180 && r < 80 && g < 80
  for (const [folder, { facts }] of Object.entries(results)) {
    assert.ok(red(facts.at[0]) && blue(facts.at[1]), `${folder}: picture drawn right (${JSON.stringify(facts.at)})`)
  }
  // pdf.js's own worker tries the stream, cannot iterate it and falls back to its JavaScript decoder.
  assert.equal(results['image-plain'].engine, 'undefined')
  assert.ok(results['image-plain'].counts.made >= 1)
  assert.equal(results['image-plain'].counts.iterated, 0)
  // The shipped worker adds the iteration first: every stream pdf.js made is read to its end.
  assert.equal(results.image.engine, 'function')
  assert.ok(results.image.counts.made >= 1)
  assert.equal(results.image.counts.iterated, results.image.counts.made)
})
