// The built studio page in Chromium: a PDF opened as a 3D flip-book turns to
// page 5 and reopens there; an HTML folder and an HTML zip import and open in
// the HTML reader.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { zipSync } from 'fflate'
import { endNewBookFlash, launchBrowser, serveStatic } from './harness.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const MACHINE_PDF = '/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf'
let server
let browser
let dir

before(async () => {
  server = await serveStatic()
  browser = await launchBrowser()
  dir = mkdtempSync(path.join(tmpdir(), 'qv-readers-'))
})
after(async () => {
  await browser?.close()
  await server?.close()
  rmSync(dir, { recursive: true, force: true })
})

async function studioPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  await context.addInitScript(() => localStorage.setItem('qv-daverazez.readingProgressEnabled', 'true'))
  const page = await context.newPage()
  await page.goto(`${server.url}/index.html`)
  await page.waitForSelector('[data-testid="app-root"]')
  return { context, page }
}
// The new books' hop is not what these tests look at: it ends once they are on the shelf.
const shelfBooks = (page, n) =>
  page
    .waitForFunction(
      (count) => {
        const list = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat()
        const error = document.querySelector('[data-testid="import-error"] p')?.textContent
        if (error) return { error }
        return list.length === count ? list.map((b) => ({ id: b.id, title: b.title })) : null
      },
      n,
      { timeout: ceiling(120_000) },
    )
    .then(async (h) => {
      const list = await h.jsonValue()
      await endNewBookFlash(page)
      return list
    })

// The spread holding page 5: the runtime's displayed page and its spread.
const spreadOf5 = () => {
  const w = document.querySelector('iframe.qv-runtime-frame')?.contentWindow
  const s = w?.__QV_PREVIEW_ENGINE_APP__?.currentSpread
  if (!s || typeof w.__qvGetCurrentDisplayPage !== 'function') return null
  return s.leftLogicalPage === 5 || s.rightLogicalPage === 5
    ? { page: w.__qvGetCurrentDisplayPage(), spread: [s.leftLogicalPage, s.rightLogicalPage] }
    : null
}

async function openFlip(page, id) {
  await page.evaluate((bookId) => document.getElementById('app')._vnode.component.exposed.openBook(bookId), id)
  const choice = page.locator('[data-testid="pdf-choice"] [data-mode="flip"]')
  await Promise.race([
    choice.waitFor({ timeout: ceiling(30_000) }).then(() => choice.click()),
    page.waitForSelector('[data-testid="image-book-reader"]', { timeout: ceiling(30_000) }),
  ])
  await page.waitForFunction(
    () => {
      const w = document.querySelector('iframe.qv-runtime-frame')?.contentWindow
      return w && typeof w.__qvGetCurrentDisplayPage === 'function' && w.__qvGetDisplayedPageCount() > 5
    },
    null,
    { timeout: ceiling(120_000) },
  )
}

test('a PDF opened as a 3D flip-book turns to page 5 and reopens there', async () => {
  const pdfPath = path.join(dir, 'manual.pdf')
  writeFileSync(
    pdfPath,
    existsSync(MACHINE_PDF) ? readFileSync(MACHINE_PDF) : makePdf({ pages: Array.from({ length: 9 }, (_, i) => `Page ${i + 1}`) }),
  )
  const { context, page } = await studioPage()
  try {
    await page.setInputFiles('[data-testid="book-file-input"]', pdfPath)
    const [book] = await shelfBooks(page, 1)
    await openFlip(page, book.id)
    const tokens = await page.evaluate(() => Object.keys(window.__QV_PREVIEW_PAYLOADS__))
    assert.equal(tokens.length, 1)
    // The reader takes the first page it sees (once a second) as where the book opened; a turn before that
    // is its opening page, not a change to save. Wait for that first look before turning.
    await page.waitForFunction(() => Number(document.querySelector('[data-testid="image-book-reader"]')?.dataset.page) >= 1)
    await page.evaluate(() => document.querySelector('iframe.qv-runtime-frame').contentWindow.__qvGoToBookPage(null, 5, { source: 'test' }))
    const at5 = await (await page.waitForFunction(spreadOf5, null, { timeout: ceiling(20_000) })).jsonValue()
    await page.waitForFunction((p) => document.querySelector('[data-testid="image-book-reader"]').dataset.page === String(p), at5.page)
    // The reader saves where it is once a second: wait for that save rather than a fixed time.
    await page.waitForFunction(
      ([id, p]) => JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1') ?? '{}')[id]?.position === String(p),
      [book.id, at5.page],
      { timeout: ceiling(10_000) },
    )
    await page.click('[data-testid="image-book-reader"] .reader-header__back')
    await page.waitForSelector('[data-testid="image-book-reader"]', { state: 'detached' })
    const saved = await page.evaluate((id) => JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1'))[id], book.id)
    assert.equal(saved.position, String(at5.page))
    assert.deepEqual(await page.evaluate(() => Object.keys(window.__QV_PREVIEW_PAYLOADS__)), [])
    await openFlip(page, book.id)
    assert.deepEqual(await (await page.waitForFunction(spreadOf5, null, { timeout: ceiling(30_000) })).jsonValue(), at5)
  } finally {
    await context.close()
  }
})

function writeSite(root, title) {
  mkdirSync(path.join(root, 'css'), { recursive: true })
  writeFileSync(path.join(root, 'css', 'a.css'), 'h1{color:rgb(138, 59, 18)}')
  writeFileSync(
    path.join(root, 'index.html'),
    `<!doctype html><html><head><title>${title}</title><link rel="stylesheet" href="css/a.css"></head><body><h1>${title}</h1></body></html>`,
  )
  writeFileSync(path.join(root, 'empty.txt'), '')
}

test('an HTML folder and an HTML zip import and open in the HTML reader', async () => {
  const folder = path.join(dir, '网页书')
  writeSite(folder, '网页书')
  const zip = path.join(dir, '压缩书.zip')
  writeFileSync(
    zip,
    zipSync({
      'site/index.html': new Uint8Array(Buffer.from(readFileSync(path.join(folder, 'index.html'), 'utf8').replaceAll('网页书', '压缩书'))),
      'site/css/a.css': new Uint8Array(readFileSync(path.join(folder, 'css', 'a.css'))),
    }),
  )
  const { context, page } = await studioPage()
  try {
    await page.setInputFiles('[data-testid="folder-input"]', folder)
    const [first] = await shelfBooks(page, 1)
    assert.equal(first.title, '网页书')
    await page.setInputFiles('[data-testid="html-zip-input"]', zip)
    const both = await shelfBooks(page, 2)
    for (const book of both) {
      await page.evaluate((id) => document.getElementById('app')._vnode.component.exposed.openBook(id), book.id)
      const frame = page.frameLocator('iframe.html-reader-frame')
      const color = await frame.locator('h1').evaluate((h) => getComputedStyle(h).color)
      assert.equal(color, 'rgb(138, 59, 18)')
      assert.equal(await frame.locator('h1').textContent(), book.title)
      await page.click('[data-testid="html-reader-close"]')
      await page.waitForSelector('[data-testid="html-reader"]', { state: 'detached' })
    }
  } finally {
    await context.close()
  }
})

test('an exported slide-show package imports as an image book; a chosen effect reaches the runtime live, without a reload', async () => {
  const pkg = path.join(dir, '幻灯片包')
  mkdirSync(path.join(pkg, 'assets', 'page-images'), { recursive: true })
  const pages = [1, 2, 3].map((n) => {
    writeFileSync(path.join(pkg, 'assets', 'page-images', `p${n}.png`), solidPng(60, 80, [40 * n, 90, 160]))
    return { page: n, base: `assets/page-images/p${n}.png`, width: 600, height: 800 }
  })
  writeFileSync(path.join(pkg, 'index.html'), '<!doctype html><title>x</title>')
  const config = { title: '幻灯片包', readingMode: 'slideshow', pdfImageManifest: { pageCount: 3, pages } }
  writeFileSync(path.join(pkg, 'assets', 'book-config.js'), `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)};`)
  const { context, page } = await studioPage()
  try {
    await page.setInputFiles('[data-testid="folder-input"]', pkg)
    const [book] = await shelfBooks(page, 1)
    assert.equal(book.title, '幻灯片包')
    await page.evaluate((id) => document.getElementById('app')._vnode.component.exposed.openBook(id), book.id)
    await page.waitForFunction(() => document.querySelector('[data-testid="image-book-reader"]')?.dataset.loaded === '1', null, {
      timeout: ceiling(60_000),
    })
    await page.waitForFunction(() => document.querySelector('iframe.qv-runtime-frame').contentWindow.__QV_PREVIEW_ENGINE_APP__, null, {
      timeout: ceiling(60_000),
    })
    const options = await page.$$eval('[data-testid="slideshow-effect"] option', (o) => o.map((x) => x.textContent))
    // The book's own effect is the default "slide" (推动).
    assert.equal(options[0], '跟随书刊设置（推动）')
    const reloads = () => page.evaluate(() => new URL(document.querySelector('iframe.qv-runtime-frame').src).searchParams.get('fxReload'))
    assert.equal(await reloads(), '0')
    await page.selectOption('[data-testid="slideshow-effect"]', 'fade')
    // The runtime takes the posted effect live, so the frame is not reloaded (a runtime that ignored it would
    // be reloaded once: the Vitest tables of the effect sync show that rule).
    await page.waitForFunction(
      () => document.querySelector('iframe.qv-runtime-frame').contentWindow.__QV_PREVIEW_ENGINE_APP__?.config?.slideshowEffect === 'fade',
      null,
      { timeout: ceiling(60_000), polling: 500 },
    )
    await page.evaluate(() => {
      window.__ticks = 0
      setInterval(() => window.__ticks++, 250)
    })
    // Software GL slows the page's timers a lot; ticks count them.
    await page.waitForFunction(() => window.__ticks >= 12, null, { timeout: ceiling(90_000), polling: 500 })
    assert.equal(await reloads(), '0')
    assert.equal(await page.evaluate(() => localStorage.getItem('qv-daverazez.slideshowEffectOverride.v1')), 'fade')
  } finally {
    await context.close()
  }
})
