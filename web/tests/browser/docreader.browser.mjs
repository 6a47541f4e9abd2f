// The built studio page in Chromium with the document reader: a generated
// 30-slide presentation wraps from the last slide to the first, zooms to 2 on a
// double click and back, and reaches the ends with Home and End; a PDF opened as
// a slide show draws its slides, steps through them and draws ahead only the
// slides next to the shown one; a Word page fitted to the window's width
// leaves no sideways overflow; Office books whose XML declares entities are
// refused at import and by the view frame.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { launchBrowser, serveStatic } from './harness.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { longDocument, slideDeck } from '../../../tests/e2e/lib/docreader-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'
import { testDocx, testPptx, withNestedEntities } from './fixtures/ebook-fixtures.mjs'

// The guard's text (the page's own constant, as the studio shows it).
const ENTITY_REFUSED = '书中的 XML 声明了实体（可能是实体炸弹），已拒绝打开。'

let server
let browser
let dir

before(async () => {
  server = await serveStatic()
  browser = await launchBrowser({ webgl: false })
  dir = mkdtempSync(path.join(tmpdir(), 'qv-docreader-'))
})
after(async () => {
  await browser?.close()
  await server?.close()
  rmSync(dir, { recursive: true, force: true })
})

async function studioPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  await page.goto(`${server.url}/index.html`)
  await page.waitForSelector('[data-testid="app-root"]')
  return { context, page }
}
async function importBook(page, file) {
  await page.setInputFiles('[data-testid="book-file-input"]', file)
  const h = await page.waitForFunction(
    () => {
      const error = document.querySelector('[data-testid="import-error"] p')?.textContent
      if (error) return { error }
      const [b] = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat()
      return b ? { id: b.id } : null
    },
    null,
    { timeout: ceiling(120_000) },
  )
  const r = await h.jsonValue()
  assert.equal(r.error, undefined, r.error)
  return r.id
}
const open = (page, id) => page.evaluate((bookId) => document.getElementById('app')._vnode.component.exposed.openBook(bookId), id)
const reader = (page) =>
  page.evaluate(() => {
    const r = document.querySelector('[data-testid="document-reader"]')
    const v = document.querySelector('[data-testid="document-pdf"]')
    return r
      ? {
          loading: r.dataset.loading,
          counter: r.querySelector('[data-testid="document-counter"]')?.textContent ?? '',
          zoom: r.querySelector('[data-testid="document-zoom"]')?.textContent ?? '',
          error: r.querySelector('[data-testid="document-error"]')?.textContent ?? '',
          cached: v?.dataset.cached ? v.dataset.cached.split(',').map(Number) : [],
          drawn: v?.dataset.drawn ? v.dataset.drawn.split(',').map(Number) : [],
        }
      : null
  })
async function until(page, check, what, timeout = 30_000) {
  const end = Date.now() + ceiling(timeout)
  let s
  while (Date.now() < end) {
    s = await reader(page)
    if (s && check(s)) return s
    await page.waitForTimeout(100) // the poll interval of a condition wait
  }
  assert.fail(`${what}: ${JSON.stringify(s)}`)
}

/** Waits until no swipe is shown: the effect layer is empty again (the swipe stood or sprang back). */
const swipeEnded = (page) =>
  page.waitForFunction(() => document.querySelector('.document-slide-fx-layer').children.length === 0, null, { timeout: ceiling(10_000) })

/** A quick mouse drag by dx in three moves 16 ms apart, timed by the events' own time stamps. */
async function flick(page, from, dx) {
  const cdp = await page.context().newCDPSession(page)
  const t0 = Date.now() / 1000
  const mouse = (type, x, k, extra = {}) =>
    cdp.send('Input.dispatchMouseEvent', { type, x, y: from.y, button: 'left', timestamp: t0 + k * 0.016, ...extra })
  await mouse('mousePressed', from.x, 0, { buttons: 1, clickCount: 1 })
  for (let k = 1; k <= 3; k++) await mouse('mouseMoved', from.x + (k * dx) / 3, k, { buttons: 1 })
  await mouse('mouseReleased', from.x + dx, 4, { clickCount: 1 })
  await cdp.detach()
}

test('a 30-slide presentation: next on the last shows the first, double click zooms to 2 and back, Home and End', async () => {
  const { context, page } = await studioPage()
  try {
    const id = await importBook(page, await slideDeck(dir))
    await open(page, id)
    await until(page, (s) => s.loading === 'false' && s.counter === '1 / 30', 'the deck to open', 60_000)
    await page.keyboard.press('End')
    await until(page, (s) => s.counter === '30 / 30', 'End')
    // A pause between the user's actions, as a person leaves one: a click soon after a turn reads as the
    // first half of a double click that takes the turn back (the point of these steps, so fixed, not a wait).
    await page.waitForTimeout(700)
    await page.click('button[title="下一张幻灯片"]')
    await until(page, (s) => s.counter === '1 / 30', 'next on the last slide')
    await page.waitForTimeout(700) // a pause between actions, as above
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight')
    await until(page, (s) => s.counter === '5 / 30', 'four steps')
    await page.waitForTimeout(700) // a pause between actions, as above
    await page.dblclick('[data-testid="document-frame"]')
    const zoomed = await until(page, (s) => s.zoom === '200%', 'the double-click zoom')
    // The first click's page turn is undone: the same slide is zoomed, and stays (a quiet span shows it).
    await page.waitForTimeout(300)
    assert.equal((await reader(page)).counter, '5 / 30', JSON.stringify(zoomed))
    await page.waitForTimeout(600) // a pause between actions, as above
    await page.dblclick('[data-testid="document-frame"]')
    await until(page, (s) => s.zoom === '100%' && s.counter === '5 / 30', 'the zoom back to fit')
    await page.waitForTimeout(700) // a pause between actions, as above
    await page.keyboard.press('Home')
    await until(page, (s) => s.counter === '1 / 30', 'Home')
  } finally {
    await context.close()
  }
})

test('a PDF slide show draws its slides, steps, and draws ahead only next to the shown slide', async () => {
  const pdfPath = path.join(dir, '十二页讲稿.pdf')
  const pages = Array.from({ length: 12 }, (_, i) => ({
    width: 800,
    height: 450,
    content: `BT /F1 48 Tf 80 200 Td (Slide ${i + 1}) Tj ET ${0.08 * i} 0.3 0.6 rg 0 0 ${60 * (i + 1)} 40 re f`,
  }))
  writeFileSync(pdfPath, makePdf({ pages }))
  const { context, page } = await studioPage()
  try {
    const id = await importBook(page, pdfPath)
    await open(page, id)
    await page.click('[data-testid="pdf-choice"] [data-mode="slides"]', { timeout: ceiling(30_000) })
    let s = await until(page, (x) => x.loading === 'false' && x.counter === '1 / 12', 'the PDF slide show to open', 60_000)
    assert.equal(s.error, '')
    assert.equal(await page.textContent('.document-reader-kind'), 'PDF 演示模式')
    // The first slide is drawn, then its neighbours at idle time: the next and (wrapping) the last.
    s = await until(page, (x) => x.drawn.length >= 3, 'the idle prefetch')
    assert.deepEqual(
      [...new Set(s.drawn)].sort((a, b) => a - b),
      [0, 1, 11],
    )
    const canvas = await page.evaluate(() => {
      const c = document.querySelector('.pdf-slide-canvas')
      const r = c.getBoundingClientRect()
      // A pixel of the drawn bar (bottom left) is coloured, not blank white.
      const px = c.getContext('2d').getImageData(Math.round(c.width * 0.05), Math.round(c.height * 0.97), 1, 1).data
      return { w: c.width, h: c.height, cssW: r.width, cssH: r.height, px: [...px] }
    })
    assert.ok(canvas.w >= canvas.cssW * 1.9, JSON.stringify(canvas)) // drawn sharper than its CSS size
    assert.ok(Math.abs(canvas.w / canvas.h - 800 / 450) < 0.01, JSON.stringify(canvas))
    assert.notDeepEqual(canvas.px.slice(0, 3), [255, 255, 255], JSON.stringify(canvas))

    // Stepping: each shown slide and its neighbours are all that is ever drawn.
    for (let i = 2; i <= 5; i++) {
      await page.keyboard.press('ArrowRight')
      s = await until(page, (x) => x.counter === `${i} / 12`, `slide ${i}`)
      // The next slide (index i) drawn ahead at idle time.
      s = await until(page, (x) => x.drawn.includes(i), `the prefetch after slide ${i}`)
    }
    s = await reader(page)
    for (const d of s.drawn) assert.ok([11, 0, 1, 2, 3, 4, 5].includes(d), `drew slide ${d + 1} (${s.drawn})`)
    assert.ok(s.cached.length <= 3 && s.cached.includes(4), JSON.stringify(s))
    // Next from slide 5 is already drawn: nothing new is drawn for it.
    const before = s.drawn.length
    await page.keyboard.press('ArrowRight')
    await until(page, (x) => x.counter === '6 / 12', 'slide 6')
    const after6 = await until(page, (x) => x.drawn.includes(6), 'the prefetch after slide 6')
    assert.deepEqual(after6.drawn.slice(before), [6], JSON.stringify(after6))
    // Wrap around backwards, End and Home.
    await page.keyboard.press('End')
    await until(page, (x) => x.counter === '12 / 12', 'End')
    await page.waitForTimeout(700) // a pause between actions, as above
    await page.click('button[title="下一张幻灯片"]')
    await until(page, (x) => x.counter === '1 / 12', 'next on the last slide')
    // A slow drag over a sixth of the width springs back; a quick flick of a tenth turns the page.
    await page.waitForTimeout(700) // a pause between actions, as above
    const box = await page.locator('[data-testid="document-pdf"]').boundingBox()
    const cx = box.x + box.width / 2
    const cy = box.y + box.height / 2
    await page.mouse.move(cx, cy)
    await page.mouse.down()
    for (let i = 1; i <= 24; i++) {
      await page.mouse.move(cx - (i * box.width) / 6 / 24, cy)
      await page.waitForTimeout(40) // the pace of a slow drag: the point of the step
    }
    await page.mouse.up()
    // The slow drag springs back: nothing may turn in this span (it outlasts the spring and the effect, and
    // the counter shows the neighbour only while a swipe is held or springing back).
    await page.waitForTimeout(1200)
    await swipeEnded(page)
    assert.equal((await reader(page)).counter, '1 / 12')
    // The flick's moves carry their own times, 16 ms apart, as a hand makes them: a busy page that handles
    // them late still sees a flick.
    await flick(page, { x: cx, y: cy }, -box.width / 10)
    // During the swipe the counter already shows the neighbour: the turn stands once the swipe has ended.
    await swipeEnded(page)
    await until(page, (x) => x.counter === '2 / 12', 'the flick to turn the page')
    // Nothing more may turn in this span (the double-click window and the quiet after a drag have passed).
    await page.waitForTimeout(1200)
    assert.equal((await reader(page)).counter, '2 / 12') // the click that ends the flick does not turn again
    // Zoom by the buttons to 200 %: the slide is drawn again sharper once the zoom settles (at 125 % the
    // drawing at twice the CSS size is still sharp enough and is kept).
    const w1 = await page.evaluate(() => document.querySelector('.pdf-slide-canvas').width)
    await page.waitForTimeout(700) // a pause between actions, as above
    await page.click('button[title="放大页面"]')
    await until(page, (x) => x.zoom === '125%', 'zoom 125 %')
    // Nothing is drawn again at 125 %: a span past the redraw delay after the zoom shows it.
    await page.waitForTimeout(400)
    assert.equal(await page.evaluate(() => document.querySelector('.pdf-slide-canvas').width), w1)
    for (let i = 0; i < 3; i++) await page.click('button[title="放大页面"]')
    await until(page, (x) => x.zoom === '200%', 'zoom 200 %')
    await page.waitForFunction((w) => document.querySelector('.pdf-slide-canvas').width > w, w1, { timeout: ceiling(10_000) })
  } finally {
    await context.close()
  }
})

test('a Word document fitted to the page width has no horizontal overflow at any window width', async () => {
  const { context, page } = await studioPage()
  try {
    const id = await importBook(page, await longDocument(dir))
    await open(page, id)
    await until(page, (s) => s.loading === 'false', 'the Word document to open', 60_000)
    const frame = page.frames().find((f) => f !== page.mainFrame())
    for (const width of [1280, 1000, 700]) {
      await page.setViewportSize({ width, height: 800 })
      // The document fits itself to the new width after the resize: wait for the page's room on both sides.
      // The frame must have the new width first: until then the fit for the previous width passes too.
      await frame
        .waitForFunction(
          (width) => {
            if (window.innerWidth !== width) return false
            const w = document.getElementById('word')
            const p = document.querySelector('section.docx').getBoundingClientRect()
            return w.scrollWidth === w.clientWidth && Math.abs(p.left - 24) <= 3 && Math.abs(w.clientWidth - p.right - 24) <= 3
          },
          width,
          { timeout: ceiling(10_000) },
        )
        .catch(() => {}) // the assertions below say what is wrong
      const m = await frame.evaluate(() => {
        const w = document.getElementById('word')
        const p = document.querySelector('section.docx').getBoundingClientRect()
        return { client: w.clientWidth, scroll: w.scrollWidth, left: p.left, right: p.right }
      })
      assert.equal(m.scroll, m.client, `${width}: ${JSON.stringify(m)}`)
      // Fitted: about 24 px of room on each side of the page.
      assert.ok(Math.abs(m.left - 24) <= 3 && Math.abs(m.client - m.right - 24) <= 3, `${width}: ${JSON.stringify(m)}`)
    }
  } finally {
    await context.close()
  }
})

test('Office books whose XML declares nested entities are refused at import, and the view frame refuses them too', async () => {
  const docx = await withNestedEntities(await testDocx(dir), 'word/document.xml', 'w:document', '实体文档.docx')
  const pptx = await withNestedEntities(await testPptx(dir), 'ppt/slides/slide1.xml', 'p:sld', '实体演示.pptx')
  for (const file of [docx, pptx]) {
    const { context, page } = await studioPage()
    try {
      await page.setInputFiles('[data-testid="book-file-input"]', file)
      const error = await page.waitForFunction(() => document.querySelector('[data-testid="import-error"] p')?.textContent, null, {
        timeout: ceiling(60_000),
      })
      assert.equal(await error.jsonValue(), `Office 文档“${path.basename(file)}”导入失败：${ENTITY_REFUSED}`)
      assert.equal(await page.evaluate(() => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().length), 0)
    } finally {
      await context.close()
    }
  }
  // The reader's frame, handed the Word bytes directly, answers the refusal instead of a page.
  const { context, page } = await studioPage()
  try {
    const report = await page.evaluate(async (b64) => {
      const frame = document.createElement('iframe')
      frame.setAttribute('sandbox', 'allow-scripts')
      document.body.appendChild(frame)
      return new Promise((resolve) => {
        addEventListener('message', (e) => {
          if (e.source !== frame.contentWindow) return
          if (e.data.kind === 'qv-docview-ready') {
            const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer
            frame.contentWindow.postMessage(
              { kind: 'qv-docview', op: 'load', format: 'docx', bytes, slide: 0, scrollFraction: 0, effect: 'none' },
              '*',
              [bytes],
            )
          } else if (e.data.kind === 'qv-docview-error' || e.data.kind === 'qv-docview-loaded') resolve(e.data)
        })
        frame.src = '/office-view/index.html'
      })
    }, readFileSync(docx).toString('base64'))
    assert.deepEqual({ kind: report.kind, message: report.message }, { kind: 'qv-docview-error', message: ENTITY_REFUSED })
  } finally {
    await context.close()
  }
})
