// The built 3D reader with its toolbar in Chromium (software WebGL): a
// generated 12-page book read through the entry page as a user and as a
// host program would.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { animationsDone, launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 12
const W = 210
const H = 297
// Page 9 fails until the test lets it load; page 11 always fails.
let page9Failures = Infinity

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
  return {
    title: 'Reader test',
    flipSpeed: 3,
    autoplayInterval: 1600,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

let server
let browser
let page
const errors = []

before(async () => {
  const extra = { '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}` } }
  for (let i = 1; i <= PAGES; i += 1) {
    if (i === 9 || i === 11) continue
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }) }
  }
  const ok9 = solidPng(W, H, [240, 240, 240], { band: 9 })
  extra['/book/p9.png'] = {
    get status() {
      this.failing = page9Failures > 0
      if (this.failing) page9Failures -= 1
      return this.failing ? 500 : 200
    },
    get body() {
      return this.failing ? 'no' : ok9
    },
  }
  server = await serveRuntime({ extra, missing: ['/book/p11.png'] })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(() => {
    window.__turns = 0
    window.__messages = []
    const seen = new WeakSet()
    const watch = () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      if (app?.renderer && !seen.has(app.renderer)) {
        seen.add(app.renderer)
        const original = app.renderer.animateToSpread.bind(app.renderer)
        app.renderer.animateToSpread = (...args) => {
          window.__turns += 1
          return original(...args)
        }
      }
      requestAnimationFrame(watch)
    }
    requestAnimationFrame(watch)
  })
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
  await page
    .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
      timeout: ceiling(30000),
    })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const current = () => page.evaluate(() => window.__qvGetCurrentDisplayPage())
const settled = () =>
  page.waitForFunction(
    () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      return !app.isTurnActive()
    },
    null,
    { timeout: ceiling(10000) },
  )
const buttonLabels = () => page.$$eval('.qv-engine-toolbar-main > button:not([hidden])', (bs) => bs.map((b) => b.dataset.buttonLabel))

test('the toolbar shows its buttons in the default order with the page field', async () => {
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_HOST_BUILD__), 'preview-host-engine-v573-print-cancel-screen-guard')
  const ids = await page.$$eval('.qv-engine-toolbar-main > :not([hidden])', (nodes) => nodes.map((n) => n.dataset.buttonId))
  assert.deepEqual(ids, [
    'search',
    'thumbs',
    'toc',
    'autoplay',
    'zoomToggle',
    'first',
    'prev',
    'currentPage',
    'next',
    'last',
    'sound',
    'pageMode',
    'share',
    'download',
    'fullscreen',
  ])
  assert.equal(await page.textContent('.qv-engine-page-label'), '1 / 12')
  assert.equal(await page.evaluate(() => window.__qvGetDisplayedPageCount()), 12)
  assert.equal(await page.isDisabled('[data-button-id="prev"].qv-engine-toolbar-button'), true)
  assert.equal(await page.getAttribute('[data-button-id="next"].qv-engine-toolbar-button', 'data-tooltip'), '翻到下一页')
})

test('the page field jumps to page 7', async () => {
  await page.click('.qv-engine-page-input')
  await page.keyboard.type('7')
  await page.keyboard.press('Enter')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 6 || window.__qvGetCurrentDisplayPage() === 7)
  await settled()
  // A double book shows page 7 on the spread 6-7, whose display page is 6.
  assert.deepEqual(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentActualPages()), [6, 7])
  assert.equal(await page.textContent('.qv-engine-page-label'), '6-7 / 12')
})

test('the host jumps to page 3 at once, without a turn', async () => {
  const turns = await page.evaluate(() => window.__turns)
  await page.evaluate(() => window.__qvGoToBookPage(null, 3, { instant: true, source: 'qv-host-reading-progress' }))
  assert.equal(await current(), 2)
  assert.deepEqual(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentActualPages()), [2, 3])
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.isAnimating), false)
  assert.equal(await page.evaluate(() => window.__turns), turns)
})

test('arrow keys step, and a step past the first page shows the boundary toast', async () => {
  await page.keyboard.press('ArrowRight')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 4)
  await settled()
  await page.keyboard.press('Home')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 1)
  await settled()
  await page.keyboard.press('ArrowLeft')
  await page.waitForFunction(() => document.getElementById('preview-message').textContent === '当前已是第一页')
  assert.equal(await current(), 1)
})

test('after a pointer click on the edge next button the arrow keys still turn pages', async () => {
  await page.evaluate(() => window.__qvGoToBookPage(null, 2, { instant: true }))
  await page.click('.qv-engine-edge-nav-next')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 4)
  await settled()
  // The button handed the keyboard back to the book.
  assert.equal(await page.evaluate(() => !!document.activeElement?.closest('button')), false)
  await page.keyboard.press('ArrowRight')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 6)
  await settled()
})

const overlayText = () =>
  page.evaluate(() => {
    const el = document.getElementById('preview-message')
    return !el.hidden && el.dataset.kind === 'overlay' ? el.textContent : ''
  })

test('a failing page reports over the window whether on screen or not, and the message stays until another replaces it', async () => {
  // Page 11 is far from spread 4-5: loaded ahead, it still reports its failure.
  await page.evaluate(async () => {
    await window.__qvGoToBookPage(null, 4, { instant: true })
    window.__QV_PREVIEW_ENGINE_APP__.pageSource.warmPages([11], { priority: 'high' })
  })
  await page.waitForFunction(
    () => {
      const el = document.getElementById('preview-message')
      return !el.hidden && el.dataset.kind === 'overlay' && el.textContent === '第 11 页渲染失败：页面图片资源加载失败。'
    },
    null,
    { timeout: ceiling(10000) },
  )
  // On screen the failure placeholder takes the page's place on the spread.
  await page.evaluate(() => window.__qvGoToBookPage(null, 8, { instant: true }))
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.slots.right.faces.front.payload?.status === 'error', null, {
    timeout: ceiling(10000),
  })
  assert.match(await overlayText(), /^第 (9|11) 页渲染失败：页面图片资源加载失败。$/)
  // Asked for again, the page loads; the message is not taken back.
  page9Failures = 0
  await page.evaluate(async () => {
    await window.__qvGoToBookPage(null, 6, { instant: true })
    await window.__qvGoToBookPage(null, 8, { instant: true })
  })
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.currentPayloads.right?.status === 'ready', null, {
    timeout: ceiling(10000),
  })
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(9).status), 'ready')
  // Page 11, warmed again around spread 8-9, has failed once more before the next message.
  await page.waitForFunction(
    () => {
      const source = window.__QV_PREVIEW_ENGINE_APP__.pageSource
      return !source.backgroundKeys.size && !source.foregroundRunning && source.getRecord(11).variants.base.status !== 'loading'
    },
    null,
    { timeout: ceiling(10000) },
  )
  assert.match(await overlayText(), /^第 (9|11) 页渲染失败：/)
  // The next message replaces it.
  await page.evaluate(() => window.__qvGoToBookPage(null, 1, { instant: true }))
  await settled()
  await page.keyboard.press('ArrowLeft')
  await page.waitForFunction(() => document.getElementById('preview-message').textContent === '当前已是第一页')
  assert.equal(await overlayText(), '')
  await page.waitForFunction(() => document.getElementById('preview-message').hidden, null, { timeout: ceiling(6000) })
})

test('autoplay advances and stops', async () => {
  await page.evaluate(() => window.__qvGoToBookPage(null, 1, { instant: true }))
  await page.click('[data-button-id="autoplay"].qv-engine-toolbar-button')
  assert.equal(await page.getAttribute('[data-button-id="autoplay"].qv-engine-toolbar-button', 'data-button-label'), '暂停自动翻页')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 2, null, { timeout: ceiling(6000) })
  await page.click('[data-button-id="autoplay"].qv-engine-toolbar-button')
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.autoplayEnabled), false)
  await settled()
})

test('the full-screen button enters and leaves full screen', async () => {
  await page.click('[data-button-id="fullscreen"].qv-engine-toolbar-button')
  await page.waitForFunction(() => !!document.fullscreenElement, null, { timeout: ceiling(5000) })
  await page.waitForFunction(
    () => document.querySelector('[data-button-id="fullscreen"].qv-engine-toolbar-button').dataset.buttonLabel === '退出全屏',
  )
  await page.click('[data-button-id="fullscreen"].qv-engine-toolbar-button')
  await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: ceiling(5000) })
})

test('switching the language changes the toolbar texts', async () => {
  const before = await buttonLabels()
  assert.ok(before.includes('缩略图'))
  await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.shell.setLanguage('en'))
  const afterLabels = await buttonLabels()
  assert.ok(afterLabels.includes('Thumbnails') || !afterLabels.includes('缩略图'), afterLabels.join(','))
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en')
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.language), 'en')
  await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.shell.setLanguage('zh-CN'))
})

test('a simulated phone held upright reads the double book page by page', async () => {
  await page.evaluate(() => window.__qvGoToBookPage(null, 3, { instant: true }))
  await page.evaluate(() =>
    window.__QV_PREVIEW_ENGINE_APP__.applySimulatedViewport({
      device: 'phone',
      orientation: 'portrait',
      viewportWidth: 390,
      viewportHeight: 844,
    }),
  )
  await page.waitForFunction(
    () => window.__QV_PREVIEW_ENGINE_APP__.isPortraitBrowsing() && document.querySelector('.qv-engine-page-label').textContent === '2 / 12',
    null,
    { timeout: ceiling(5000) },
  )
  await page.keyboard.press('ArrowRight')
  // From page 2 the next page is 3: the other half of the same spread, a focus shift.
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 3)
  assert.equal(await page.textContent('.qv-engine-page-label'), '3 / 12')
  // Read page by page, every page is a display page: the page field lands on 7 itself.
  await page.click('.qv-engine-page-input')
  await page.keyboard.type('7')
  await page.keyboard.press('Enter')
  await page.waitForFunction(() => window.__qvGetCurrentDisplayPage() === 7, null, { timeout: ceiling(5000) })
  assert.equal(await page.textContent('.qv-engine-page-label'), '7 / 12')
  await page.evaluate(() => window.__qvGoToBookPage(null, 3, { instant: true }))
  await page.evaluate(() =>
    window.__QV_PREVIEW_ENGINE_APP__.applySimulatedViewport({
      device: 'pc',
      orientation: 'landscape',
      viewportWidth: 1280,
      viewportHeight: 800,
    }),
  )
  // Page 3 read upright shows spread 2-3 lying down.
  await page.waitForFunction(() => document.querySelector('.qv-engine-page-label').textContent === '2-3 / 12', null, {
    timeout: ceiling(5000),
  })
  assert.equal(await current(), 2)
})

test('screenshot of the reader with its toolbar', async () => {
  await page.evaluate(() => window.__qvGoToBookPage(null, 4, { instant: true }))
  await page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.renderer?.isAnimating, null, {
    timeout: ceiling(10_000),
  })
  await animationsDone(page)
  // Kept outside the tree for looking at: QV_SCREENSHOT_DIR, else the temp folder.
  const dir = process.env.QV_SCREENSHOT_DIR || path.join(tmpdir(), 'qv-screenshots')
  mkdirSync(dir, { recursive: true })
  await page.screenshot({ path: path.join(dir, 'runtime-reader-1280x800.png') })
  assert.deepEqual(errors, [])
})
