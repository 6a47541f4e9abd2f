// The built 3D reader as the studio hosts it: inside an iframe of a parent
// page, next to a sibling frame. Checks the preview protocol both ways, the
// panels, the tilt slider, the share QR code and the flip-sound hand-off.
// With QV_SHOT_DIR set, each panel and dialog is photographed there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import jsQR from 'jsqr'
import { animationsDone, launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 12
const W = 210
const H = 297
const SHARE_URL = 'https://books.example.test/read?id=7&lang=zh'
const shotDir = process.env.QV_SHOT_DIR

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
  return {
    title: 'Host test',
    author: 'QV Lab',
    description: 'A generated book for the host bridge.',
    flipSpeed: 3,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: true,
    flipSoundStyle: 'thud',
    backgroundMusicUrl: '',
    enableTiltSlider: true,
    enableProgressSlider: true,
    enableQrCode: true,
    contextMenuEnabled: true,
    contextMenuSubmenusEnabled: true,
    shareUrl: SHARE_URL,
    buttonItems: [
      { id: 'about', visible: true },
      { id: 'print', visible: true },
      { id: 'language', visible: true },
    ],
    downloadItems: [
      { label: 'Reading notes', type: 'text', textContent: 'notes' },
      { label: 'Printable', type: 'url', url: 'assets/downloads/book.pdf' },
    ],
    aboutInfo: { companyName: 'QV Lab', customItems: [{ id: 'email', label: 'Email', value: 'lab@example.test' }] },
    pdfImageManifest: {
      pageCount: PAGES,
      pages,
      outlineTree: [
        { title: 'Opening', page: 1 },
        { title: 'Middle part', page: 5, items: [{ title: 'Inner section', page: 7 }] },
      ],
    },
  }
}

const HARNESS = `<!doctype html><html><body style="margin:0;background:#222">
<iframe id="reader" style="width:1180px;height:760px;border:0"></iframe>
<iframe id="sibling" src="/host/blank.html" style="width:10px;height:10px;border:0"></iframe>
<script>
  window.__got = []
  const reader = document.getElementById('reader')
  addEventListener('message', (e) => { if (e.source === reader.contentWindow) window.__got.push(e.data) })
  reader.src = ${JSON.stringify(`${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)}
  window.toReader = (data) => reader.contentWindow.postMessage({ source: 'qv-3dbook-host', ...data }, '*')
</script></body></html>`

let server
let browser
let page
let reader
const errors = []

const got = (type) => page.evaluate((t) => window.__got.filter((m) => m.type === t), type)
const shot = async (name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}
const inReader = (fn, arg) => reader.evaluate(fn, arg)
const settled = () => reader.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), null, { timeout: ceiling(10000) })

before(async () => {
  if (shotDir) mkdirSync(shotDir, { recursive: true })
  const extra = {
    '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}` },
    '/host/harness.html': { body: HARNESS, type: 'text/html; charset=utf-8' },
    '/host/blank.html': { body: '<!doctype html><title>sibling</title>', type: 'text/html; charset=utf-8' },
  }
  for (let i = 1; i <= PAGES; i += 1)
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, 120], { band: i }) }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1180, height: 760 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(() => {
    // Counts played media in every frame: the hand-off must stop local playback.
    window.__plays = 0
    const play = HTMLMediaElement.prototype.play
    HTMLMediaElement.prototype.play = function counted() {
      window.__plays += 1
      return play.call(this).catch(() => {})
    }
    const start = AudioBufferSourceNode.prototype.start
    AudioBufferSourceNode.prototype.start = function counted(...args) {
      window.__plays += 1
      return start.apply(this, args)
    }
  })
  await page.goto(`${server.url}/host/harness.html`)
  await page.waitForFunction(() => window.__got.some((m) => m.type === 'qv-preview-ready'), null, { timeout: ceiling(30000) })
  reader = page.frames().find((f) => f.url().includes('/preview-host/index.html'))
  await reader.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true, null, { timeout: ceiling(30000) })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

test('qv-preview-ready reaches the parent with the page total', async () => {
  const [ready] = await got('qv-preview-ready')
  assert.deepEqual(ready, { source: 'qv-3dbook-preview', type: 'qv-preview-ready', totalPages: PAGES, currentPage: 1 })
  await shot('host-reader')
})

test('a structure update from a sibling frame changes nothing; from the parent it changes the page mode', async () => {
  const spreadMode = () => inReader(() => window.__QV_PREVIEW_ENGINE_APP__.model.pageSpreadMode)
  assert.equal(await spreadMode(), 'double')
  await page.evaluate(() => {
    const sibling = document.getElementById('sibling').contentWindow
    const reader = document.getElementById('reader').contentWindow
    sibling.eval(
      `parent.frames[0].postMessage({ source: 'qv-3dbook-host', type: 'qv-update-preview-structure', desktopPageMode: 'single' }, '*')`,
    )
    reader.postMessage({ source: 'qv-3dbook-preview', type: 'qv-update-preview-structure', desktopPageMode: 'single' }, '*')
  })
  // Nothing may change: a quiet span is what shows it (the reader handles a message in well under it).
  await new Promise((r) => setTimeout(r, 700))
  assert.equal(await spreadMode(), 'double')
  await page.evaluate(() => window.toReader({ type: 'qv-update-preview-structure', desktopPageMode: 'single' }))
  await reader.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.model.pageSpreadMode === 'single', null, { timeout: ceiling(10000) })
})

test('the contents panel jumps to a chapter', async () => {
  await reader.click('.qv-engine-toolbar-main [data-button-id="toc"]')
  await reader.waitForSelector('.qv-engine-sidepanel.is-toc.is-open')
  // The open panel keeps the resting book clear of it; the progress slider does the same at the bottom.
  await reader.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.shell.getViewportInsets().left > 300)
  assert.ok((await inReader(() => window.__QV_PREVIEW_ENGINE_APP__.shell.getViewportInsets().bottom)) > 30)
  const titles = await reader.$$eval('.qv-engine-toc-title', (n) => n.map((x) => x.textContent))
  assert.deepEqual(titles, ['Opening', 'Middle part', 'Inner section'])
  await reader.click('.qv-engine-toc-item:has-text("Inner section")')
  await reader.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 7)
  await settled()
  await reader.waitForSelector('.qv-engine-toc-item.is-active:has-text("Inner section")')
  await shot('panel-contents')
})

test('the thumbnail panel shows the page images', async () => {
  await reader.click('.qv-engine-toolbar-main [data-button-id="thumbs"]')
  await reader.waitForSelector('.qv-engine-sidepanel.is-thumbs.is-open')
  assert.equal(await reader.$eval('.qv-engine-sidepanel.is-toc', (n) => n.classList.contains('is-open')), false)
  await reader.waitForFunction(
    (n) => {
      const thumbs = [...document.querySelectorAll('.qv-engine-thumb')]
      const shown = thumbs.slice(0, 4).map((t) => t.querySelector('.qv-engine-thumb-image'))
      return thumbs.length === n && shown.every((i) => i && i.complete && i.naturalWidth > 0)
    },
    PAGES,
    { timeout: ceiling(10000) },
  )
  assert.equal(await reader.$eval('.qv-engine-thumb.is-active .qv-engine-thumb-label', (n) => n.textContent), '7')
  await animationsDone(reader)
  await shot('panel-thumbnails')
  await reader.click('.qv-engine-thumb:nth-child(3)')
  await reader.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 3)
  await settled()
  await reader.click('.qv-engine-sidepanel.is-thumbs .qv-engine-sidepanel-close')
})

test('hovering the progress slider previews the page under the pointer', async () => {
  const box = await reader.$eval('.qv-engine-progress-slider-input', (n) => {
    const r = n.getBoundingClientRect()
    return { x: r.left, y: r.top + r.height / 2, w: r.width }
  })
  const frame = await page.$eval('#reader', (n) => n.getBoundingClientRect().toJSON())
  await page.mouse.move(frame.x + box.x + 6, frame.y + box.y)
  await reader.waitForSelector('.qv-engine-progress-preview:not([hidden])')
  assert.equal(await reader.textContent('.qv-engine-progress-preview-label'), '第 1 页')
  await reader.waitForFunction(() => {
    const img = document.querySelector('.qv-engine-progress-preview-image')
    return !img.hidden && img.naturalWidth > 0
  })
  const inside = await reader.$eval('.qv-engine-progress-preview', (n) => n.getBoundingClientRect().left >= 8)
  assert.ok(inside, 'the preview stays 8 px inside the window')
  await shot('progress-preview')
  await page.mouse.move(frame.x + 600, frame.y + 300)
})

test('the search panel opens with its form', async () => {
  await reader.click('.qv-engine-toolbar-main [data-button-id="search"]')
  await reader.waitForSelector('.qv-engine-sidepanel.is-search.is-open')
  await reader.fill('.qv-engine-search-input', 'page')
  await reader.press('.qv-engine-search-input', 'Enter')
  await reader.waitForFunction(() => document.querySelector('.qv-engine-search-status').textContent.length > 0)
  await animationsDone(reader)
  await shot('panel-search')
  await reader.click('.qv-engine-sidepanel.is-search .qv-engine-sidepanel-close')
})

test('the tilt slider posts qv-preview-render-tilt-change', async () => {
  await inReader(() => {
    const input = document.querySelector('.qv-engine-tilt-slider-input')
    input.value = '-18'
    input.dispatchEvent(new Event('input', { bubbles: true }))
  })
  await page.waitForFunction(() => window.__got.some((m) => m.type === 'qv-preview-render-tilt-change'))
  assert.deepEqual(await got('qv-preview-render-tilt-change'), [
    { source: 'qv-3dbook-preview', type: 'qv-preview-render-tilt-change', renderTilt: -18 },
  ])
  assert.equal(await inReader(() => window.__QV_PREVIEW_ENGINE_APP__.config.renderTilt), -18)
})

test('the share dialog shows a QR code that decodes back to the share address', async () => {
  await reader.click('.qv-engine-toolbar-main [data-button-id="share"]')
  await reader.waitForSelector('.qv-engine-dialog--share .qv-engine-share-qr-image')
  await reader.waitForFunction(() => document.querySelector('.qv-engine-share-qr-image').naturalWidth > 0)
  const pixels = await inReader(() => {
    const img = document.querySelector('.qv-engine-share-qr-image')
    const canvas = document.createElement('canvas')
    canvas.width = img.naturalWidth
    canvas.height = img.naturalHeight
    const ctx = canvas.getContext('2d')
    ctx.drawImage(img, 0, 0)
    return { width: canvas.width, height: canvas.height, data: [...ctx.getImageData(0, 0, canvas.width, canvas.height).data] }
  })
  const code = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height)
  assert.equal(code?.data, SHARE_URL)
  assert.equal(await reader.inputValue('.qv-engine-share-link'), SHARE_URL)
  await animationsDone(reader)
  await shot('dialog-share')
  await reader.click('.qv-engine-dialog-close')
})

test('download, about, print and page-mode dialogs, the QR entry and the menus open', async () => {
  for (const [id, selector] of [
    ['download', '.qv-engine-dialog--download .qv-engine-download-item'],
    ['about', '.qv-engine-dialog--about .qv-engine-about-title'],
    ['print', '.qv-engine-dialog--print .qv-engine-print-range'],
  ]) {
    await reader
      .click(`.qv-engine-toolbar [data-button-id="${id}"]:visible, .qv-engine-overflow-menu [data-button-id="${id}"]`)
      .catch(async () => {
        await inReader((i) => window.__QV_PREVIEW_ENGINE_APP__.shell.runButtonAction(i), id)
      })
    await reader.waitForSelector(selector)
    await animationsDone(reader)
    await shot(`dialog-${id}`)
    await inReader(() => window.__QV_PREVIEW_ENGINE_APP__.shell.closeDialog())
  }
  await inReader(() => window.__QV_PREVIEW_ENGINE_APP__.shell.openPageModeDialog())
  await reader.waitForSelector('.qv-engine-pagemode-overlay.is-open')
  await animationsDone(reader)
  await shot('dialog-page-mode')
  // Choosing a page mode rebuilds the book and tells the host the effective modes. The toast shows for
  // under two seconds, which a rebuild in software WebGL on a busy machine can outlast: watch from the click.
  const toast = reader.waitForSelector('.qv-engine-toast:has-text("已切换为双页")')
  await reader.click('.qv-engine-pagemode-option[data-mode="double"]')
  await page.waitForFunction(() => window.__got.some((m) => m.type === 'qv-preview-page-mode-change'))
  assert.deepEqual(await got('qv-preview-page-mode-change'), [
    {
      source: 'qv-3dbook-preview',
      type: 'qv-preview-page-mode-change',
      desktopPageMode: 'double',
      mobilePageMode: 'auto',
      singlePageHideLeftPageAfterFlip: false,
      pageSpreadMode: 'double',
    },
  ])
  await toast
  await reader.waitForSelector('.qv-engine-pagemode-overlay', { state: 'hidden' })
  await reader.hover('.qv-engine-qr-trigger')
  await reader.waitForSelector('.qv-engine-qr-entry[data-state="ready"] .qv-engine-qr-svg svg')
  await shot('qr-entry')
  await page.mouse.move(600, 380)
  await page.mouse.click(600, 380, { button: 'right' })
  await reader.waitForSelector('.qv-engine-context-menu:not([hidden])')
  await shot('menu-context')
  await page.keyboard.press('Escape')
  await inReader(() => window.__QV_PREVIEW_ENGINE_APP__.shell.openLanguageMenu())
  await reader.waitForSelector('.qv-engine-language-menu:not([hidden])')
  await shot('menu-language')
  await inReader(() => window.__QV_PREVIEW_ENGINE_APP__.shell.menus.closeLanguage())
})

test('after "qv-host-flip-sound-ready" a turn posts qv-flip-sound instead of playing', async () => {
  await inReader(() => (window.__plays = 0))
  await reader.click('.qv-engine-toolbar-main [data-button-id="next"]')
  await settled()
  assert.ok((await inReader(() => window.__plays)) > 0, 'played here before the host took over')
  assert.deepEqual(await got('qv-flip-sound'), [])
  await page.evaluate(() => window.toReader({ type: 'qv-host-flip-sound-ready' }))
  await reader.waitForFunction(() => window.__qvHostFlipSoundReady === true)
  await inReader(() => (window.__plays = 0))
  await reader.click('.qv-engine-toolbar-main [data-button-id="next"]')
  await settled()
  await page.waitForFunction(() => window.__got.some((m) => m.type === 'qv-flip-sound'))
  assert.deepEqual(await got('qv-flip-sound'), [
    {
      source: 'qv-3dbook-preview',
      type: 'qv-flip-sound',
      style: 'thick-glossy',
      duration: 0.45,
      volume: 1,
      customUrl: '',
      readingMode: 'book',
    },
  ])
  assert.equal(await inReader(() => window.__plays), 0)
  assert.ok((await got('qv-flip-sound-unlock')).length > 0, 'presses tell the host to unlock its audio')
  assert.deepEqual(errors, [])
})
