// Search, text selection and page links of the built 3D reader in Chromium
// (software WebGL), over a generated 20-page PDF read through pdf.js: known
// words on known pages, two text runs on one line, an internal link on page 2
// and an external one on page 3 (the same spread).
// With QV_SHOT_DIR set, screenshots of the highlight and the selection are
// written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { animationsDone, launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime } from './runtime-fixtures.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { applyProjective, solveProjective } from '../../qv-3dbook-runtime/preview-host-engine/text/text-geometry.js'
import { ceiling } from '../time-scale.mjs'

const PAGES = 20
const APPLE_PAGES = [3, 7, 12, 12, 18]
const LINK_TARGET = 15
const EXTERNAL = 'https://example.com/manual'
const text = (s, x, y, size = 24) => `BT /F1 ${size} Tf ${x} ${y} Td (${s}) Tj ET\n`

function wordsPdf() {
  const pages = Array.from({ length: PAGES }, (_, i) => {
    const n = i + 1
    let content = text(`Page ${n}`, 72, 760)
    if (n === 1) content += text('Hello brave', 72, 600) + text('new world', 260, 600)
    if (n === 2) content += text('Go to page fifteen', 72, 500)
    if ([3, 7, 18].includes(n)) content += text(`An apple on page ${n}`, 72, 400)
    if (n === 12) content += text('apple pie and Apple tart', 72, 400)
    if (n === 3) content += text('Read the manual', 72, 200)
    const links = { 2: [{ rect: [60, 490, 320, 530], page: LINK_TARGET - 1 }], 3: [{ rect: [60, 190, 280, 230], uri: EXTERNAL }] }[n] ?? []
    return { width: 595, height: 842, content, links }
  })
  return makePdf({ pages })
}

let server
let browser
let context
let page
const errors = []
const shotDir = process.env.QV_SHOT_DIR
const shot = async (name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}

before(async () => {
  if (shotDir) mkdirSync(shotDir, { recursive: true })
  const config = {
    title: 'Text test',
    pdfUrl: '/book/words.pdf',
    flipSpeed: 3,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    // The text-copy button is hidden unless the book shows it.
    buttonItems: [
      { id: 'search', visible: true },
      { id: 'textSelect', visible: true },
    ],
  }
  server = await serveRuntime({
    extra: {
      '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` },
      '/book/words.pdf': { body: wordsPdf(), type: 'application/pdf' },
    },
  })
  browser = await launchBrowser()
  context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url })
  page = await context.newPage()
  page.on('pageerror', (e) => errors.push(String(e)))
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

const current = () => page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage)
const navPage = (p) => page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.navigationPageOfActual(n), p)
const goTo = async (p) => {
  await page.evaluate((n) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(n), p)
  await page.waitForFunction(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), null, { timeout: ceiling(10000) })
}
const highlightOn = (p) =>
  page.waitForFunction(
    (n) => {
      const layer = document.querySelector('.qv-engine-text-selection-layer')
      const hit = document.querySelector(`.qv-engine-text-selection-page[data-page="${n}"] .is-search-result`)
      return layer && !layer.hidden && hit && hit.getBoundingClientRect().width > 2
    },
    p,
    { timeout: ceiling(10000) },
  )

test('search finds every page holding a word, and walking the results jumps to each with its highlight', async () => {
  await page.click('[data-button-id="search"].qv-engine-toolbar-button')
  await page.fill('.qv-engine-search-input', '  APPLE ')
  await page.press('.qv-engine-search-input', 'Enter')
  await page.waitForFunction((n) => document.querySelectorAll('.qv-engine-search-result').length === n, APPLE_PAGES.length, {
    timeout: ceiling(20000),
  })
  const { query, results } = await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.shell.searchState)
  assert.equal(query, 'APPLE')
  assert.deepEqual(
    results.map((r) => r.page),
    APPLE_PAGES,
  )
  assert.deepEqual(
    results.filter((r) => r.page === 12).map((r) => [r.matchIndex, r.matchEnd, r.matchOrdinal]),
    [
      [8, 13, 0],
      [22, 27, 1],
    ],
  )
  const buttons = await page.$$('.qv-engine-search-result')
  const order = [...APPLE_PAGES.keys(), ...[...APPLE_PAGES.keys()].reverse()]
  for (const i of order) {
    await buttons[i].click()
    const expected = await navPage(APPLE_PAGES[i])
    await page.waitForFunction((n) => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === n, expected, { timeout: ceiling(10000) })
    await highlightOn(APPLE_PAGES[i])
    if (i === 0) await shot('search-highlight-page-3')
  }
  // The two hits of page 12 light up different parts of its line.
  await buttons[3].click()
  await highlightOn(12)
  const second = await page.$eval('.qv-engine-text-selection-page[data-page="12"] .is-search-result', (n) => n.style.left)
  await buttons[2].click()
  await page.waitForFunction(
    (left) => document.querySelector('.qv-engine-text-selection-page[data-page="12"] .is-search-result')?.style.left !== left,
    second,
  )
  // Closing the panel clears the highlight.
  await page.click('[data-button-id="search"].qv-engine-toolbar-button')
  await page.waitForFunction(() => !document.querySelector('.is-search-result'), null, { timeout: ceiling(5000) })
})

test('a drag over two runs selects them and the copy button copies the expected text', async () => {
  await goTo(1)
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  const item = (s) => `.qv-engine-text-selection-page[data-page="1"] .qv-engine-text-selection-item:text-is("${s}")`
  await page.waitForSelector(item('new world'), { timeout: ceiling(10000) })
  const a = await page.$eval(item('Hello brave'), (n) => n.getBoundingClientRect().toJSON())
  const b = await page.$eval(item('new world'), (n) => n.getBoundingClientRect().toJSON())
  const y = a.top + a.height / 2
  await page.mouse.move(a.left + 1, y)
  await page.mouse.down()
  // Released just past the end of the line: the selection ends with the line's last run.
  for (let k = 1; k <= 8; k += 1) await page.mouse.move(a.left + 1 + ((b.right + 6 - a.left) * k) / 8, y)
  await page.mouse.up()
  await page.waitForSelector('.qv-engine-text-selection-copy:not([hidden])')
  await shot('selection-page-1')
  const highlights = await page.$$eval(
    '.qv-engine-text-selection-page[data-page="1"] .qv-engine-text-selection-highlight',
    (ns) => ns.length,
  )
  assert.equal(highlights, 1, 'both runs on one line make one highlight')
  await page.click('.qv-engine-text-selection-copy')
  await page.waitForFunction(() => document.querySelector('.qv-engine-toast')?.textContent.includes('复制成功'), null, {
    timeout: ceiling(5000),
  })
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Hello brave new world')
  // A partial drag inside one run copies that part only.
  await page.mouse.move(a.left + a.width * 0.56, y)
  await page.mouse.down()
  await page.mouse.move(a.right - 1, y, { steps: 4 })
  await page.mouse.up()
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.text.layer.selectedText()), 'brave')
  await page.keyboard.press('Escape')
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.textSelectionEnabled), false)
})

test('an internal link on a page jumps to its target page', async () => {
  await goTo(2)
  await page
    .waitForFunction(
      () =>
        window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(2).annotations.length === 1 &&
        window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames().some((f) => f.actualPage === 2),
      null,
      { timeout: ceiling(10000) },
    )
    .catch(async (e) => {
      const state = await page.evaluate(() => {
        const app = window.__QV_PREVIEW_ENGINE_APP__
        return { page: app.currentDisplayPage, ann: app.pageSource.getRecord(2).annotations, frames: app.renderer.getVisiblePageFrames() }
      })
      throw new Error(`${e.message} ${JSON.stringify(state)}`)
    })
  const { link, frame, stage } = await page.evaluate(() => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    return {
      link: app.pageSource.getRecord(2).annotations[0],
      frame: app.renderer.getVisiblePageFrames().find((f) => f.actualPage === 2),
      stage: app.shell.getStageElement().getBoundingClientRect().toJSON(),
    }
  })
  assert.equal(link.type, 'internal')
  assert.equal(link.page, LINK_TARGET)
  const m = solveProjective(1, 1, frame.quad)
  const p = applyProjective(m, link.left + link.width / 2, link.top + link.height / 2)
  await page.mouse.click(stage.left + p.x, stage.top + p.y)
  const expected = await navPage(LINK_TARGET)
  await page.waitForFunction((n) => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === n, expected, { timeout: ceiling(10000) })
  assert.equal(await current(), expected)
  assert.deepEqual(errors, [])
})

// The link layer: titled buttons over the right pages, clicks routed, text-copy mode hides them.
const linkHit = (p) => `.qv-engine-link-page[data-page="${p}"] .qv-engine-link-hit`
const linkBox = (p) =>
  page.evaluate((sel) => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    const button = document.querySelector(sel)
    const stage = app.shell.getStageElement().getBoundingClientRect()
    const page = Number(button.closest('.qv-engine-link-page').dataset.page)
    const frame = app.renderer.getVisiblePageFrames().find((f) => f.actualPage === page)
    const r = button.getBoundingClientRect()
    return {
      title: button.title,
      x: r.left + r.width / 2 - stage.left,
      y: r.top + r.height / 2 - stage.top,
      width: r.width,
      frame: frame.rect,
      link: app.pageSource.getRecord(page).annotations[0],
    }
  }, linkHit(p))

test('link buttons sit over their pages with titles; the external one goes to the host, the internal one jumps', async () => {
  await goTo(2)
  await page.waitForSelector(linkHit(3), { timeout: ceiling(10000) })
  await shot('link-buttons-spread-2-3')
  const internal = await linkBox(2)
  const external = await linkBox(3)
  assert.equal(internal.title, `跳转到第 ${LINK_TARGET} 页`)
  assert.equal(external.title, EXTERNAL)
  for (const b of [internal, external]) {
    // The button's centre lies where the link's centre is on the drawn page.
    const u = (b.x - b.frame.left) / b.frame.width
    const v = (b.y - b.frame.top) / b.frame.height
    assert.ok(Math.abs(u - (b.link.left + b.link.width / 2)) < 0.03, `u ${u} for ${b.title}`)
    assert.ok(Math.abs(v - (b.link.top + b.link.height / 2)) < 0.03, `v ${v} for ${b.title}`)
    assert.ok(b.width > 20)
  }
  assert.ok(external.x > internal.x + 200, 'page 3 is the right page')

  // An idle reader does no link-layer work. Sharper pages may still arrive after the spread shows (detail
  // preloads change the pages, and the links follow): idle starts once the counts have held for a second.
  const idle = () => page.evaluate(() => ({ ...window.__QV_PREVIEW_ENGINE_APP__.text.links.stats }))
  for (let last = await idle(), deadline = Date.now() + ceiling(30000); ;) {
    await page.waitForTimeout(1000)
    const now = await idle()
    if (JSON.stringify(now) === JSON.stringify(last) || Date.now() > deadline) break
    last = now
  }
  const before = await idle()
  await page.waitForTimeout(1500) // idle: nothing may change in this span
  assert.deepEqual(await idle(), before)

  // External: through the host routing (a top-level page opens a new window, stubbed here).
  await page.evaluate(() => {
    window.__opened = []
    window.open = (url) => {
      window.__opened.push(url)
      return null
    }
  })
  const shown = await current()
  await page.click(linkHit(3))
  assert.deepEqual(await page.evaluate(() => window.__opened), [EXTERNAL])
  assert.equal(await current(), shown)

  // Text-copy mode takes the links away and gives them back.
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  await page.waitForFunction(() => !document.querySelector('.qv-engine-link-hit'), null, { timeout: ceiling(5000) })
  await page.click('[data-button-id="textSelect"].qv-engine-toolbar-button')
  await page.waitForSelector(linkHit(2), { timeout: ceiling(5000) })
  assert.equal(await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.textSelectionEnabled), false)

  // Zoomed in, the buttons follow the larger pages once the zoom has settled.
  const zoomed = await page.evaluate(async () => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    await app.zoomIn()
    return app.zoomLevel
  })
  assert.ok(zoomed > 1.05, `zoom ${zoomed}`)
  await page.waitForFunction(
    (w) => {
      const b = document.querySelector('.qv-engine-link-layer:not([hidden]) .qv-engine-link-page[data-page="2"] .qv-engine-link-hit')
      return b && b.getBoundingClientRect().width > w * 1.05
    },
    internal.width,
    { timeout: ceiling(10000) },
  )
  await animationsDone(page)
  const big = await linkBox(2)
  assert.ok(Math.abs((big.x - big.frame.left) / big.frame.width - (big.link.left + big.link.width / 2)) < 0.03)
  assert.ok(Math.abs((big.y - big.frame.top) / big.frame.height - (big.link.top + big.link.height / 2)) < 0.03)
  await shot('link-buttons-zoomed')
  await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.applyZoom(1))
  await page.waitForFunction(
    (w) => {
      const b = document.querySelector('.qv-engine-link-layer:not([hidden]) .qv-engine-link-page[data-page="2"] .qv-engine-link-hit')
      return b && Math.abs(b.getBoundingClientRect().width - w) < 2
    },
    internal.width,
    { timeout: ceiling(10000) },
  )

  await page.click(linkHit(2))
  const expected = await navPage(LINK_TARGET)
  await page.waitForFunction((n) => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === n, expected, { timeout: ceiling(10000) })
  // After the turn the layer follows the new spread (page 15 has no links).
  await page.waitForFunction(() => !document.querySelector('.qv-engine-link-page[data-page="2"]'), null, { timeout: ceiling(10000) })
  assert.deepEqual(errors, [])
})
