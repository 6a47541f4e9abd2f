import { test } from 'node:test'
import assert from 'node:assert/strict'
import { animationsDone } from './harness.mjs'
import { useLab } from './lab/build-lab.mjs'
import { readerFixtures, debianManuals } from './fixtures/reader-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const fx = readerFixtures()
const manuals = debianManuals(3)
const b64 = (buf) => Buffer.from(buf).toString('base64')
const lab = useLab(['pdfreader-lab'], { webgl: false })

async function readerPage(initScript) {
  const context = await lab.browser.newContext({ viewport: { width: 1280, height: 800 } })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: lab.url })
  if (initScript) await context.addInitScript(initScript)
  const page = await context.newPage()
  await page.goto(`${lab.url}/pdfreader-lab.html`)
  await page.waitForFunction(() => window.__pdfLab)
  return { context, page }
}

const state = (page) =>
  page.evaluate(() => {
    const r = document.querySelector('[data-testid="pdf-reader"]')
    return r
      ? { page: Number(r.dataset.page), total: Number(r.dataset.total), scale: Number(r.dataset.scale), painted: r.dataset.painted === '1' }
      : null
  })
// The drawing's width now, and a wait for the drawing after a zoom: painted at a new output width and
// reduced onto the shown canvas at its new size.
const drawnWidth = (page) => page.evaluate(() => document.querySelector('[data-testid="pdf-canvas"]')?.dataset.outputWidth)
const waitRedrawn = (page, before) =>
  page.waitForFunction(
    (w) => {
      const c = document.querySelector('[data-testid="pdf-canvas"]')
      return (
        document.querySelector('[data-testid="pdf-reader"]')?.dataset.painted === '1' &&
        c?.dataset.outputWidth !== w &&
        c.width === Math.round(parseFloat(c.style.width) * devicePixelRatio)
      )
    },
    before,
    { timeout: ceiling(30_000) },
  )
const waitPainted = (page, pageNo) =>
  page.waitForFunction((n) => {
    const r = document.querySelector('[data-testid="pdf-reader"]')
    return (
      r &&
      r.dataset.painted === '1' &&
      (n === undefined || Number(r.dataset.page) === n) &&
      document.querySelector('.pdf-reader__text .textLayer')
    )
  }, pageNo)

// Imports a PDF the way the studio does and opens it as the frame would (book id, outline, URL).
async function importAndOpen(page, name, bytes, bookId = 'book-1') {
  return page.evaluate(
    async ({ name, data, bookId }) => {
      const lab = window.__pdfLab
      const file = new File([lab.base64.base64ToBytes(data)], name, { type: 'application/pdf' })
      const rec = await lab.pdfImport.importPdfFile({ file, shelfId: 's', order: 1, reportProgress: () => {} })
      const record = { ...rec, id: bookId, packageBytes: rec.packageText.length, packageHead: rec.packageText.slice(0, 8192) }
      window.__record = record
      const book = lab.openBook.openBookForReading(record)
      lab.open(book)
      return { chapters: book.chapters }
    },
    { name, data: b64(bytes), bookId },
  )
}

async function dragSelect(page, from, to) {
  const box = await page.locator('[data-testid="pdf-selection"]').boundingBox()
  await page.mouse.move(box.x + from.x, box.y + from.y)
  await page.mouse.down()
  await page.mouse.move(box.x + (from.x + to.x) / 2, box.y + (from.y + to.y) / 2, { steps: 3 })
  await page.mouse.move(box.x + to.x, box.y + to.y, { steps: 3 })
  await page.mouse.up()
}

test('real PDF manuals: open, zoom to 300 %, thumbnails, outline jump, search, select and copy, reopen at the saved page', async (t) => {
  if (!manuals.length) {
    t.skip('no PDF manuals installed')
    return
  }
  const { context, page } = await readerPage()
  try {
    await page.evaluate(() => window.__pdfLab.setProgressEnabled(true))
    for (const [i, manual] of manuals.entries()) {
      const { chapters } = await importAndOpen(page, manual.name, manual.bytes, `manual-${i}`)
      await waitPainted(page, 1)
      const s = await state(page)
      assert.ok(s.total > 5, `${manual.name}: ${s.total} pages`)

      // 300 % from the zoom menu: the scale is kept, the canvas stays under 24,000,000 pixels.
      const fitWidth = await drawnWidth(page)
      await page.click('[data-testid="pdf-zoom-pill"]')
      await page.click('[data-testid="pdf-zoom-menu"] >> text=300%')
      await page.waitForFunction(() => document.querySelector('[data-testid="pdf-reader"]').dataset.scale === '3.000')
      await page.waitForFunction(() => document.querySelector('[data-testid="pdf-zoom-pill"]').textContent.trim() === '300%')
      await waitRedrawn(page, fitWidth)
      await waitPainted(page)
      const canvas = await page.evaluate(() => {
        const c = document.querySelector('[data-testid="pdf-canvas"]')
        return [Number(c.dataset.outputWidth), Number(c.dataset.outputHeight)]
      })
      assert.ok(canvas[0] * canvas[1] <= 24_000_100, `${manual.name}: canvas ${canvas}`)
      await page.click('[data-testid="pdf-zoom-pill"]')
      await page.click('[data-testid="pdf-zoom-menu"] >> text=适应窗口')

      // Thumbnails: the first manual is waited for whole; the others until a few are drawn.
      if (i === 0)
        await page.waitForFunction(
          (n) => document.querySelector('[data-testid="pdf-reader"]').dataset.thumbnailsDone === String(n),
          s.total,
          { timeout: ceiling(60_000) },
        )
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="pdf-thumbnails"] img').length >= 3)

      // Outline jump to an entry past the first page.
      const target = chapters.find((c) => c.page > 2)
      if (target) {
        // Pressing the open tab's button collapses the side bar: go through the other tab.
        await page.click('[data-action="tab-thumbnails"]')
        await page.click('[data-action="tab-outline"]')
        await page.locator('[data-testid="pdf-outline"] button', { hasText: target.title }).first().click()
        await waitPainted(page, target.page)
      }

      // Search for a word the manual uses, then step to the next hit.
      await page.click('[data-action="find"]')
      await page.fill('[data-testid="pdf-find"] input[placeholder]', 'the')
      await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
      await page.waitForFunction(() => /处匹配/.test(document.querySelector('[data-testid="pdf-find-status"]').textContent), null, {
        timeout: ceiling(30_000),
      })
      await page.click('[data-testid="pdf-find"] >> text=下一个')
      const afterNext = (await state(page)).page
      assert.ok(afterNext >= 1)
      await page.click('[data-testid="pdf-find"] >> text=关闭')

      // Select a band of text across the page and copy it.
      await waitPainted(page)
      const box = await page.locator('[data-testid="pdf-selection"]').boundingBox()
      await dragSelect(page, { x: box.width * 0.12, y: box.height * 0.2 }, { x: box.width * 0.8, y: box.height * 0.35 })
      const selected = await page.evaluate(() => document.querySelectorAll('.pdf-reader__highlight').length)
      if (selected > 0) {
        await page.click('[data-testid="pdf-copy"]')
        await page.waitForSelector('text=复制成功')
        const clip = await page.evaluate(() => navigator.clipboard.readText())
        assert.ok(clip.trim().length > 0, `${manual.name}: copied text`)
      }

      // Progress: go to page 4, wait past the save delay, close and reopen.
      await page.keyboard.press('Home')
      for (let k = 0; k < 3; k++) await page.keyboard.press('ArrowRight')
      await waitPainted(page, 4)
      await page.waitForTimeout(1100) // past the progress save's 900 ms: the timed save is what the reopen reads
      await page.evaluate(() => window.__pdfLab.close())
      await page.waitForFunction(() => !document.querySelector('[data-testid="pdf-reader"]'))
      await page.evaluate(() => window.__pdfLab.open(window.__pdfLab.openBook.openBookForReading(window.__record)))
      await waitPainted(page, 4)
      // Screenshots of the reader with thumbnails and with the outline, when asked for.
      const shots = process.env.QV_SCREENSHOT_DIR
      if (i === 0 && shots) {
        await page.click('[data-action="tab-thumbnails"]')
        await animationsDone(page)
        await page.screenshot({ path: `${shots}/pdf-reader-thumbnails.png` })
        await page.click('[data-action="tab-outline"]')
        await animationsDone(page)
        await page.screenshot({ path: `${shots}/pdf-reader-outline.png` })
      }
      await page.evaluate(() => window.__pdfLab.close())
    }
  } finally {
    await context.close()
  }
})

test('page editor, wheel paging, search order and Escape on a generated book', async () => {
  const { context, page } = await readerPage()
  try {
    await page.evaluate(() => window.__pdfLab.setProgressEnabled(false))
    const { chapters } = await importAndOpen(page, 'Fruit.pdf', fx.book)
    assert.deepEqual(
      chapters.map((c) => [c.title, c.page, c.depth]),
      [
        ['Start', 1, 0],
        ['Middle', 4, 0],
        ['Deep', 6, 1],
        ['End', 8, 0],
      ],
    )
    await waitPainted(page, 1)
    assert.equal(await page.textContent('[data-testid="pdf-page-pill"]'), '1 / 8')

    // Letters go to page 1; a number beyond the total to the last page.
    for (const [typed, want] of [
      ['99', 8],
      ['abc', 1],
      ['3', 3],
    ]) {
      await page.click('[data-testid="pdf-page-pill"]')
      await page.fill('[data-testid="pdf-page-editor"]', typed)
      await page.press('[data-testid="pdf-page-editor"]', 'Enter')
      await waitPainted(page, want)
    }

    // Wheel notches within 250 ms of each other (by the time they happened, however busy the page) turn one
    // page: two notches dispatched together stand for a quick double flick on a slow machine.
    await page.evaluate(() => {
      const stage = document.querySelector('[data-testid="pdf-stage"]')
      for (let i = 0; i < 2; i++) stage.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }))
    })
    await waitPainted(page, 4)
    assert.equal((await state(page)).page, 4)

    // Three matching pages: next goes to the second, previous (from the start) to the third.
    await page.keyboard.press('Control+f')
    await page.fill('[data-testid="pdf-find"] input[placeholder]', 'NEEDLE')
    await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-find-status"]').textContent === '3 处匹配')
    assert.equal((await state(page)).page, 4)
    // The open find bar takes height from the stage: the fitted page shrinks with it rather than being cut off.
    const fitsStage = () => {
      const stage = document.querySelector('[data-testid="pdf-stage"]').getBoundingClientRect()
      const canvas = document.querySelector('[data-testid="pdf-canvas"]').getBoundingClientRect()
      return canvas.top >= stage.top - 1 && canvas.bottom <= stage.bottom + 1
    }
    await page.waitForFunction(fitsStage, null, { timeout: ceiling(3000) }).catch(() => {})
    assert.ok(await page.evaluate(fitsStage), 'the fitted page lies inside the stage while the find bar is open')
    await page.click('[data-testid="pdf-find"] >> text=下一个')
    await waitPainted(page, 5)
    await page.click('[data-testid="pdf-find"] >> text=上一个')
    await waitPainted(page, 2)
    await page.click('[data-testid="pdf-find"] >> text=上一个')
    await waitPainted(page, 7)
    await page.check('[data-testid="pdf-find"] input[type=checkbox]')
    await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-find-status"]').textContent === '未找到')
    await page.fill('[data-testid="pdf-find"] input[placeholder]', '   ')
    await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-find-status"]').textContent === '未找到')

    // Outline jump marks the entry of the current page.
    await page.click('[data-action="tab-outline"]')
    await page.click('[data-testid="pdf-outline"] >> text=Deep')
    await waitPainted(page, 6)
    assert.equal(await page.locator('.pdf-reader__outline-item.current').textContent(), 'DeepP6')

    // Escape: with a selection only the selection goes; then the reader closes.
    const box = await page.locator('[data-testid="pdf-selection"]').boundingBox()
    await dragSelect(page, { x: box.width * 0.1, y: box.height * 0.095 }, { x: box.width * 0.5, y: box.height * 0.1 })
    await page.waitForSelector('.pdf-reader__highlight')
    await page.keyboard.press('Escape')
    assert.equal(await page.locator('.pdf-reader__highlight').count(), 0)
    assert.equal(await page.evaluate(() => window.__pdfLab.events.filter((e) => e.name === 'close').length), 0)
    await page.keyboard.press('Escape')
    assert.equal(await page.evaluate(() => window.__pdfLab.events.filter((e) => e.name === 'close').length), 1)
  } finally {
    await context.close()
  }
})

test('a drag from the left column to the right column selects the rest of one line and the start of the other', async () => {
  const { context, page } = await readerPage()
  try {
    await page.evaluate((data) => window.__pdfLab.openBytes(data, { title: 'Columns' }), b64(fx.columns))
    await waitPainted(page, 1)
    const geo = await page.evaluate(() => {
      const base = document.querySelector('[data-testid="pdf-selection"]').getBoundingClientRect()
      const spans = [...document.querySelectorAll('.pdf-reader__text .textLayer span')]
      const rectOf = (t) => {
        const r = spans.find((s) => s.textContent === t).getBoundingClientRect()
        return { x: r.left - base.left, y: r.top - base.top, w: r.width, h: r.height }
      }
      return { left: rectOf('Alpha beta gamma'), right: rectOf('Delta epsilon zeta') }
    })
    // From inside "beta" to inside "epsilon".
    const from = { x: geo.left.x + geo.left.w * 0.45, y: geo.left.y + geo.left.h / 2 }
    const to = { x: geo.right.x + geo.right.w * 0.55, y: geo.right.y + geo.right.h / 2 }
    await dragSelect(page, from, to)
    await page.waitForSelector('[data-testid="pdf-copy"]')
    await page.keyboard.press('Control+c')
    await page.waitForSelector('text=复制成功')
    const clip = await page.evaluate(() => navigator.clipboard.readText())
    const [first, second, more] = clip.split('\n')
    assert.equal(more, undefined, clip)
    assert.match(first, /gamma\s*$/)
    assert.ok(!first.includes('Alpha'), first)
    assert.match(second, /^Delta eps/)
    assert.ok(!second.includes('zeta'), second)
    assert.equal(await page.locator('.pdf-reader__highlight').count(), 2)
  } finally {
    await context.close()
  }
})

test('zoom steps from the fit scale; 300 % keeps the scale with a lower canvas sharpness; a huge canvas is drawn but not cached', async () => {
  const { context, page } = await readerPage()
  try {
    await page.evaluate((data) => window.__pdfLab.openBytes(data, { title: 'Fruit' }), b64(fx.book))
    await waitPainted(page, 1)
    const fitScale = (await state(page)).scale
    await page.click('[data-action="zoom-in"]')
    await page.waitForFunction(
      (s) => Math.abs(Number(document.querySelector('[data-testid="pdf-reader"]').dataset.scale) - (s + 0.1)) < 0.002,
      fitScale,
    )
    const stepWidth = await drawnWidth(page)
    await page.click('[data-testid="pdf-zoom-pill"]')
    await page.click('[data-testid="pdf-zoom-menu"] >> text=300%')
    await waitRedrawn(page, stepWidth)
    await waitPainted(page)
    const a4 = await page.evaluate(() => {
      const c = document.querySelector('[data-testid="pdf-canvas"]')
      return { w: Number(c.dataset.outputWidth), h: Number(c.dataset.outputHeight), cssW: parseFloat(c.style.width), shown: c.width }
    })
    assert.equal((await state(page)).scale, 3)
    assert.ok(a4.w * a4.h <= 24_000_100, `${a4.w}x${a4.h}`)
    assert.ok(a4.w / a4.cssW < 2.3, `output scale ${a4.w / a4.cssW}`)
    // The shown canvas holds the page at the screen's resolution, reduced from the drawing.
    assert.equal(a4.shown, Math.round(a4.cssW))

    await page.evaluate((data) => window.__pdfLab.openBytes(data, { title: 'Poster' }), b64(fx.poster))
    await waitPainted(page, 1)
    await page.click('[data-testid="pdf-zoom-pill"]')
    await page.click('[data-testid="pdf-zoom-menu"] >> text=300%')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-canvas"]').dataset.outputWidth === '7200', null, {
      timeout: ceiling(30_000),
    })
    const stats = await page.evaluate(() => window.__pdfLab.canvasStats())
    assert.ok(stats.totalPixels < 48_000_000 && stats.peakPixels <= 48_000_000, JSON.stringify(stats))
  } finally {
    await context.close()
  }
})

test('instant-open cache: the first opening builds the whole-file entry, the second opens from it without the package', async () => {
  const { context, page } = await readerPage()
  try {
    // 3 · n + 1 bytes: the base64 slices must join without padding in the middle.
    const bytes = Buffer.concat([fx.book, Buffer.alloc(fx.book.length % 3 === 0 ? 1 : 0, 0x0a)])
    assert.notEqual(bytes.length % 3, 0)
    const r = await page.evaluate(
      async ([data, ceilingMs]) => {
        const lab = window.__pdfLab
        lab.useFakeStudio()
        const file = new File([lab.base64.base64ToBytes(data)], 'Cached.pdf', { type: 'application/pdf' })
        const rec = await lab.pdfImport.importPdfFile({ file, shelfId: 's', order: 1, reportProgress: () => {} })
        const record = { ...rec, id: 'cached-1', packageBytes: rec.packageText.length, packageHead: rec.packageText.slice(0, 8192) }
        let slowOpens = 0
        const load = async () => {
          slowOpens++
          return record
        }
        const first = await lab.bookOpening.openPdfBookWith(record, 'pdf', load)
        const afterFirst = slowOpens
        // The bytes go to the open cache in the background: wait for its record, written last.
        for (
          const end = performance.now() + ceilingMs;
          !lab.cacheFiles().some((f) => f.endsWith('/entry.json')) && performance.now() < end;
        )
          await new Promise((r) => setTimeout(r, 50))
        const files = lab.cacheFiles()
        const second = await lab.bookOpening.openPdfBookWith(record, 'pdf', load)
        const cachedBytes = new Uint8Array(await (await fetch(second.pdfUrl)).arrayBuffer())
        lab.open(second)
        const reads = lab.cacheCalls.filter((c) => c.cmd === 'read_open_cache_file').map((c) => c.args.rel)
        const writes = lab.cacheCalls.filter((c) => c.cmd === 'write_open_cache_chunk').map((c) => [c.args.rel, c.args.append])
        first.dispose()
        return { afterFirst, slowOpens, files, kind: second.kind, same: lab.base64.bytesToBase64(cachedBytes) === data, reads, writes }
      },
      [b64(bytes), ceiling(10_000)],
    )
    assert.equal(r.afterFirst, 1)
    assert.equal(r.slowOpens, 1, 'the second opening never loaded the package')
    assert.deepEqual(r.files.sort(), ['/fake/open-cache/bytes-cached-1/entry.json', '/fake/open-cache/bytes-cached-1/file.bin'])
    assert.deepEqual(r.writes, [
      ['bytes-cached-1/file.bin', false],
      ['bytes-cached-1/entry.json', false],
    ])
    assert.equal(r.kind, 'pdf')
    assert.equal(r.same, true, 'the cached file is the PDF byte for byte')
    assert.ok(r.reads.includes('bytes-cached-1/file.bin'))
    await waitPainted(page, 1)
    assert.equal((await state(page)).total, 8)
  } finally {
    await context.close()
  }
})

test('the search reads page text in an engine whose streams cannot be iterated (as WebKitGTK 2.50)', async () => {
  const { context, page } = await readerPage(() => {
    delete ReadableStream.prototype.values
    delete ReadableStream.prototype[Symbol.asyncIterator]
  })
  try {
    assert.equal(await page.evaluate(() => typeof ReadableStream.prototype[Symbol.asyncIterator]), 'undefined')
    await page.evaluate((data) => window.__pdfLab.openBytes(data, { title: 'Fruit' }), b64(fx.book))
    await waitPainted(page, 1)
    await page.keyboard.press('Control+f')
    await page.fill('[data-testid="pdf-find"] input[placeholder]', 'needle')
    await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-find-status"]').textContent.trim() === '3 处匹配')
    assert.equal(await page.getAttribute('[data-testid="pdf-find-status"]', 'data-error'), null)
  } finally {
    await context.close()
  }
})

test('pages whose text cannot be read make the search an error, not "no hits"', async () => {
  const { context, page } = await readerPage()
  try {
    await page.evaluate((data) => window.__pdfLab.openBytes(data, { title: 'Fruit' }), b64(fx.book))
    await waitPainted(page, 1)
    // Once pdf.js is loaded, take the stream iteration it reads page text with away again.
    await page.evaluate(() => {
      delete ReadableStream.prototype.values
      delete ReadableStream.prototype[Symbol.asyncIterator]
    })
    await page.keyboard.press('Control+f')
    await page.fill('[data-testid="pdf-find"] input[placeholder]', 'needle')
    await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-find-status"]').dataset.error === '1')
    assert.match(await page.textContent('[data-testid="pdf-find-status"]'), /^\s*搜索失败：8 页文本无法读取（.+）\s*$/)
    assert.equal(await page.isDisabled('[data-testid="pdf-find"] >> text=下一个'), true)
  } finally {
    await context.close()
  }
})
