import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'
import { encryptPdf, pdfFixtures } from './fixtures/pdf-fixtures.mjs'

const fx = pdfFixtures()
const b64 = (buf) => Buffer.from(buf).toString('base64')

// Nothing here looks at the drawn shelf; without WebGL the 3D view draws nothing and the page stays quick.
const lab = useLab(['library-lab', 'app-lab'], { webgl: false })

async function labPage(name, init) {
  const context = await lab.browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  if (init) await page.addInitScript(init)
  await page.goto(`${lab.url}/${name}.html`)
  await page.waitForFunction(() => window.__lab || window.__labReady)
  return { context, page }
}

async function importInPage(page, name, data) {
  return page.evaluate(
    async ({ name, data }) => {
      const lab = window.__lab
      const file = new File([lab.base64ToBytes(data)], name, { type: 'application/pdf' })
      try {
        const rec = await lab.importPdfFile({ file, shelfId: 'default-shelf', order: 1, reportProgress: () => {} })
        const pkg = JSON.parse(rec.packageText)
        const cover = pkg.files[0]
        const img = new Image()
        img.src = `data:image/png;base64,${cover.data}`
        await img.decode()
        return {
          title: rec.title,
          description: rec.description,
          request: pkg.request,
          kinds: pkg.files.map((f) => [f.kind, f.fileName, f.mimeType]),
          pdfSame: pkg.files[1].data === data,
          coverSize: [img.naturalWidth, img.naturalHeight],
        }
      } catch (e) {
        return { error: e.message }
      }
    },
    { name, data: b64(data) },
  )
}

test('a PDF keeps its file, its page count and its outline tree with unresolved entries', async () => {
  const { context, page } = await labPage('library-lab')
  try {
    const r = await importInPage(page, 'Nested Outline.pdf', fx.outline)
    assert.equal(r.title, 'Nested Outline')
    assert.equal(r.description, '导入的 PDF 文档')
    assert.deepEqual(r.kinds, [
      ['cover', 'Nested Outline-cover.png', 'image/png'],
      ['pdf', 'Nested Outline.pdf', 'application/pdf'],
    ])
    assert.equal(r.pdfSame, true)
    assert.equal(r.request.sourceType, 'pdf')
    assert.deepEqual(r.request.pdfSource, { assetPath: 'Nested Outline.pdf' })
    assert.equal(r.request.pdfImageManifest.pageCount, 3)
    assert.equal(r.request.pdfImageManifest.pages.length, 1)
    assert.deepEqual(r.request.pdfImageManifest.outlineTree, [
      { title: 'Chapter One', page: 1, items: [] },
      {
        title: 'Chapter Two',
        page: 2,
        items: [
          { title: 'Lost Section', items: [] },
          { title: '章节 2', page: 3, items: [] },
        ],
      },
    ])
  } finally {
    await context.close()
  }
})

test('covers: wide margins are cropped, a small page grows to 400 px, a full-bleed page keeps its size', async () => {
  const { context, page } = await labPage('library-lab')
  try {
    const margins = await importInPage(page, 'margins.pdf', fx.margins)
    // 600 x 800 at scale sqrt(500000 / 480000): the 100 pt square plus an 18 px border on each side.
    assert.ok(margins.coverSize[0] < 160 && margins.coverSize[1] < 160, `cropped: ${margins.coverSize}`)
    const small = await importInPage(page, 'small.pdf', fx.small)
    assert.deepEqual(small.coverSize, [267, 400])
    const full = await importInPage(page, 'full.pdf', fx.fullBleed)
    assert.deepEqual(full.coverSize, [500, 700])
    const cjk = await importInPage(page, '中文.pdf', fx.cjk)
    assert.equal(cjk.title, '中文')
    assert.ok(cjk.coverSize[0] > 0)
  } finally {
    await context.close()
  }
})

test('an encrypted PDF is refused with the protection message', async () => {
  const { context, page } = await labPage('library-lab')
  try {
    const r = await importInPage(page, 'locked.pdf', encryptPdf(fx.margins))
    assert.equal(r.error, 'PDF“locked.pdf”受密码保护，暂不支持导入加密 PDF。')
  } finally {
    await context.close()
  }
})

test('renderPdfPages with a page limit answers the full page count', async () => {
  const { context, page } = await labPage('library-lab')
  try {
    const r = await page.evaluate(async (data) => {
      const lab = window.__lab
      const bytes = lab.base64ToBytes(data)
      const out = await lab.renderPdfPages(bytes, { maxPages: 1, includeDetail: false })
      const both = await lab.renderPdfPages(bytes, { maxPages: 1 })
      return {
        pageCount: out.pageCount,
        rendered: out.pages.length,
        sameDetail: out.pages[0].detail === out.pages[0].base,
        base: [out.pages[0].baseWidth, out.pages[0].baseHeight, out.pages[0].baseExt],
        detail: [both.pages[0].detailWidth, both.pages[0].detailHeight],
        callerBytesKept: bytes.length > 0,
      }
    }, b64(fx.outline))
    assert.equal(r.pageCount, 3)
    assert.equal(r.rendered, 1)
    assert.equal(r.sameDetail, true)
    // A4 at the 2,000 px long side; the detail image is bounded by the pixel budget.
    assert.deepEqual(r.base, [1413, 2000, 'png'])
    assert.deepEqual(r.detail, [1723, 2438])
    assert.equal(r.callerBytesKept, true)
  } finally {
    await context.close()
  }
})

test('pages drawn and encoded by the render workers equal the page drawn on the page itself, in page order', async () => {
  const { context, page } = await labPage('library-lab')
  try {
    const r = await page.evaluate(async (data) => {
      const lab = window.__lab
      const bytes = lab.base64ToBytes(data)
      // Three pages or more go to the render workers; one page is drawn and encoded by the page's own canvas.
      const all = await lab.renderPdfPages(bytes)
      const single = await lab.renderPdfPages(bytes, { maxPages: 1 })
      const pixels = async (buf, ext) => {
        const bmp = await createImageBitmap(new Blob([buf], { type: ext === 'jpg' ? 'image/jpeg' : 'image/png' }))
        const c = new OffscreenCanvas(bmp.width, bmp.height)
        const ctx = c.getContext('2d')
        ctx.drawImage(bmp, 0, 0)
        const px = ctx.getImageData(0, 0, bmp.width, bmp.height).data
        let h = 0
        for (let i = 0; i < px.length; i += 1) h = (Math.imul(h, 31) + px[i]) | 0
        return `${bmp.width}x${bmp.height}:${h}`
      }
      return {
        count: all.pages.length,
        base: await Promise.all(all.pages.map((p) => pixels(p.base, p.baseExt))),
        detail: await Promise.all(all.pages.map((p) => pixels(p.detail, p.detailExt))),
        singleBase: await pixels(single.pages[0].base, single.pages[0].baseExt),
        singleDetail: await pixels(single.pages[0].detail, single.pages[0].detailExt),
        sizes: all.pages.map((p) => [p.baseWidth, p.baseHeight, p.detailWidth, p.detailHeight]),
      }
    }, b64(fx.outline))
    assert.equal(r.count, 3)
    assert.equal(r.base[0], r.singleBase)
    assert.equal(r.detail[0], r.singleDetail)
    assert.equal(new Set(r.base).size, 3, 'each page its own image')
    assert.deepEqual(r.sizes[0], [1413, 2000, 1723, 2438])
  } finally {
    await context.close()
  }
})

async function dropFiles(page, files) {
  await page.evaluate(async (list) => {
    const dt = new DataTransfer()
    for (const f of list) {
      const bin = atob(f.data)
      const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0))
      dt.items.add(new File([bytes], f.name, { type: f.type }))
    }
    const target = document.querySelector('.app-shell')
    target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }))
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }))
  }, files)
}

test('two PDFs dropped at once become two books in order; a batch whose second file fails stores nothing', async () => {
  const { context, page } = await labPage('app-lab', () => {
    localStorage.setItem('qv-app-language', 'zh-CN')
  })
  try {
    await page.waitForFunction(() => window.__shelfReady())
    await page.evaluate(() => window.__recordShelfFocus())
    await dropFiles(page, [
      { name: 'A.pdf', type: 'application/pdf', data: b64(fx.small) },
      { name: 'B.pdf', type: 'application/pdf', data: b64(fx.fullBleed) },
    ])
    await page.waitForSelector('[data-testid="import-notice"]')
    // Placement: the new books flash, the first book is selected, both sit on the first page.
    const shown = await page.evaluate(() => window.__app.shelfState())
    assert.deepEqual(
      shown.pages.map((p) => p.map((b) => b.title)),
      [['A', 'B']],
    )
    const [a, b] = shown.pages[0].map((book) => book.id)
    assert.equal(shown.selectedBookId, a)
    const focus = await page.evaluate(() => window.__shelfFocusCalls)
    assert.deepEqual(focus, [['clearSpotlight'], ['focusBook', b, false], ['flashNewBooks', [a, b]]])
    assert.equal(await page.textContent('[data-testid="import-notice"] p'), '已导入 2 本书刊。')
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('qv-daverazez.horizontalPageAssignments')))
    assert.deepEqual(
      Object.values(stored).map((m) => Object.values(m)),
      [[0, 0]],
    )

    await dropFiles(page, [
      { name: 'C.pdf', type: 'application/pdf', data: b64(fx.margins) },
      { name: 'D.pdf', type: 'application/pdf', data: b64(Buffer.from('%PDF-1.4 broken')) },
    ])
    await page.waitForSelector('[data-testid="import-error"]')
    assert.match(await page.textContent('[data-testid="import-error"] p'), /^PDF“D\.pdf”导入失败：/)
    assert.equal(await page.evaluate(() => window.__app.shelfState().pages.flat().length), 2)
  } finally {
    await context.close()
  }
})
