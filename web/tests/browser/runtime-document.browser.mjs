// A generated book read in the document mode, inside a same-origin host page
// as the studio embeds it: the strip loads only the pages near the viewport
// while it is scrolled to the end, and printing leaves nothing behind in the
// host page, also when the reader frame is removed in the middle of a print.
// With QV_SHOT_DIR set, screenshots are written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { animationsDone, launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 40
const W = 210
const H = 297
const shotDir = process.env.QV_SHOT_DIR
const LEFTOVERS = 'qv-preview-print-portal, style[data-qv-print]'

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({
    page: i + 1,
    base: `/book/p${i + 1}.png`,
    baseWidth: W,
    baseHeight: H,
    detail: `/book/p${i + 1}-d.png`,
    detailWidth: W,
    detailHeight: H,
  }))
  return {
    title: 'Document test',
    readingMode: 'document',
    documentPageGap: 18,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

const HOST = `<!doctype html><html><head><title>host</title></head><body style="margin:0;background:#333">
<iframe id="reader" style="width:1200px;height:760px;border:0" src="${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}"></iframe>
</body></html>`

let server
let browser
let page
const errors = []

const reader = () => page.frames().find((fr) => fr.url().includes('/preview-host/index.html'))
const pageRequests = () => server.requests.filter((r) => /^\/book\/p\d+(-d)?\.png/.test(r))
const requestedPages = () => new Set(pageRequests().map((r) => Number(/p(\d+)/.exec(r)[1])))

async function openReader() {
  await page.goto(`${server.url}/host.html`)
  await page.waitForFunction(
    () => {
      const w = document.getElementById('reader')?.contentWindow
      return w?.__QV_PREVIEW_ENGINE_APP__?.ready === true && w.__QV_INITIAL_LOADING_SHELL_RELEASED__
    },
    null,
    { timeout: ceiling(30000) },
  )
}

before(async () => {
  const extra = {
    '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}` },
    '/host.html': { body: HOST },
  }
  for (let i = 1; i <= PAGES; i += 1) {
    const png = solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: (i % 12) + 1 })
    extra[`/book/p${i}.png`] = { body: png }
    extra[`/book/p${i}-d.png`] = { body: png }
  }
  server = await serveRuntime({ extra })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1200, height: 760 } })
  page.on('pageerror', (e) => errors.push(String(e)))
  if (shotDir) mkdirSync(shotDir, { recursive: true })
  await openReader().catch((e) => {
    throw new Error(`${e.message}\n${errors.join('\n')}`)
  })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const shot = async (name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}

test('the strip lays out every page but loads only those near the viewport', async () => {
  const f = reader()
  const state = await f.evaluate(() => {
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    return {
      root: !!document.querySelector('.qv-document-root.is-vertical'),
      wraps: document.querySelectorAll('.qv-document-page-wrap').length,
      mounted: r.mountedCount(),
    }
  })
  assert.equal(state.root, true)
  assert.equal(state.wraps, PAGES)
  assert.ok(state.mounted <= 6, `mounted at open: ${state.mounted}`)
  const loaded = requestedPages()
  assert.ok(loaded.size <= 10, `pages requested at open: ${[...loaded].join(',')}`)
  assert.ok(!loaded.has(PAGES), 'the last page is not loaded at open')
  await shot('document-open')
})

test('scrolling to the end loads pages as they come near, keeps few mounted and reports the page in view', async () => {
  const f = reader()
  // The steps run in the page at its own pace: driven from here, a step's round trip on a busy machine can
  // outlast the strip's settle, and every page would then count as one the reader stopped on.
  await f.evaluate(async () => {
    const sc = window.__QV_PREVIEW_ENGINE_APP__.renderer.scroller
    for (let step = 0; step < 200; step += 1) {
      sc.scrollTop += Math.round(sc.clientHeight * 0.9)
      const end = sc.scrollTop >= sc.scrollHeight - sc.clientHeight - 1
      await new Promise((r) => setTimeout(r, 60)) // the pace of a reader's scrolling: the point of the loop
      if (end) break
    }
  })
  // Rest: the settle after 140 ms brings sharp images and the current page.
  await f.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage === 40, null, { timeout: ceiling(5000) })
  const stats = await f.evaluate(() => {
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    const last = document.querySelector('.qv-document-page[data-page="40"] :is(.qv-document-image, .qv-document-canvas)')
    return {
      peakMounted: r.stats.peakMounted,
      mounted: r.mountedCount(),
      lastShown: !!last && (last.naturalWidth || last.width) > 1,
    }
  })
  assert.equal(requestedPages().size, PAGES, 'every page was loaded on the way')
  // Low resolution while the strip moves, sharp ones only where it stopped.
  const detail = new Set(
    pageRequests()
      .filter((r) => r.includes('-d.png'))
      .map((r) => Number(/p(\d+)/.exec(r)[1])),
  )
  assert.ok(detail.size <= 16, `sharp images fetched for pages ${[...detail].sort((a, b) => a - b)}`)
  // The sharp image of the page where the strip stopped arrives after the settle; on a busy machine later than the
  // page change itself.
  await f.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.node(40).payload?.quality === 'detail', null, {
    timeout: ceiling(5000),
  })
  assert.ok(stats.peakMounted <= 12, `peak mounted ${stats.peakMounted}`)
  assert.ok(stats.mounted <= 8, `mounted at the end ${stats.mounted}`)
  assert.equal(stats.lastShown, true)
  await shot('document-end')
})

test('toolbar steps scroll the strip to the next page start', async () => {
  const f = reader()
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(12, { source: 'toolbar' }))
  await f.waitForFunction(
    () => {
      const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
      return !r.isAnimating && Math.abs(r.scroller.scrollTop - r.metrics[11].start) < 2
    },
    null,
    { timeout: ceiling(5000) },
  )
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.requestStepFlip('forward', { source: 'toolbar' }))
  await f.waitForFunction(
    () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const r = app.renderer
      return app.currentDisplayPage === 13 && !r.isAnimating && Math.abs(r.scroller.scrollTop - r.metrics[12].start) < 2
    },
    null,
    { timeout: ceiling(5000) },
  )
  // The settle after the scroll keeps page 13: the app's choice is not overridden (a quiet span shows it).
  await new Promise((r) => setTimeout(r, 400))
  assert.equal(await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage), 13)
})

test('a live switch to the book and back shows already loaded pages as they scroll into view', async () => {
  const f = reader()
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({ readingMode: 'book' }))
  await f.waitForFunction(() => !document.querySelector('.qv-document-root'), null, { timeout: ceiling(5000) })
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({ readingMode: 'document' }))
  await f.waitForFunction(() => !!document.querySelector('.qv-document-root'), null, { timeout: ceiling(5000) })
  const start = await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage)
  // The book showed page 13 in the spread 12-13; its first page comes back into view.
  assert.equal(start, 12, 'the page in view stays across the switch')
  // Pages 12 to 16 were loaded before; scrolling down must mount them again.
  for (let i = 0; i < 6; i += 1) {
    await f.evaluate(() => {
      const sc = document.querySelector('.qv-document-scroller')
      sc.scrollTop += Math.round(sc.clientHeight * 0.6)
    })
    await new Promise((r) => setTimeout(r, 250)) // the pace of a reader's scrolling
  }
  const state = await f.waitForFunction(
    () => {
      const page = window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage
      const shown = document.querySelector(`.qv-document-page[data-page="${page}"] :is(.qv-document-image, .qv-document-canvas)`)
      return page > 12 && shown && (shown.naturalWidth || shown.width) > 1 ? page : null
    },
    null,
    { timeout: ceiling(5000) },
  )
  assert.ok((await state.jsonValue()) > 12)
})

const pageBox = (f, n) =>
  f.evaluate((n) => {
    const r = document.querySelector(`.qv-document-page[data-page="${n}"]`).getBoundingClientRect()
    return { x: r.left, y: r.top, w: r.width, h: r.height, cx: r.left + r.width / 2, cy: r.top + r.height / 2 }
  }, n)

test('a double click zooms the page under it with its centre in the middle, and a second one restores it', async () => {
  const f = reader()
  const app = () => f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage)
  const n = await app()
  const before = await pageBox(f, n)
  const next = await pageBox(f, n + 1)
  await page.mouse.dblclick(before.cx, Math.max(before.y + 40, 200))
  await f.waitForFunction(() => !document.querySelector('.qv-document-root.is-local-page-zoom-animating'), null, { timeout: ceiling(3000) })
  await animationsDone(f)
  const zoomed = await pageBox(f, n)
  const state = await f.evaluate(() => {
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    const sc = r.scroller.getBoundingClientRect()
    return {
      scale: r.pageZoom.scale,
      root: r.root.classList.contains('is-local-page-zoomed'),
      safeX: sc.left + sc.width / 2,
      insets: r.insets,
      sc,
    }
  })
  assert.equal(state.scale, 2.35)
  assert.equal(state.root, true)
  assert.ok(Math.abs(zoomed.w / before.w - 2.35) < 0.01, `width ratio ${zoomed.w / before.w}`)
  const safeY = state.sc.top + state.insets.top + (state.sc.height - state.insets.top - state.insets.bottom) / 2
  const safeX = state.sc.left + state.insets.left + (state.sc.width - state.insets.left - state.insets.right) / 2
  assert.ok(Math.abs(zoomed.cx - safeX) < 3 && Math.abs(zoomed.cy - safeY) < 3, `centre ${zoomed.cx},${zoomed.cy} vs ${safeX},${safeY}`)
  // A click while a page is zoomed does not step.
  await page.mouse.click(zoomed.cx, safeY + 100)
  await new Promise((r) => setTimeout(r, 600)) // nothing may step: a quiet span past the double-click window shows it
  assert.equal(await app(), n)
  // Back to 1: the page returns to its size and where it was.
  await page.mouse.dblclick(zoomed.cx, safeY)
  await f.waitForFunction(
    () =>
      window.__QV_PREVIEW_ENGINE_APP__.renderer.pageZoom.scale === 1 &&
      !document.querySelector('.qv-document-root.is-local-page-zoom-animating'),
    null,
    { timeout: ceiling(5000) },
  )
  await animationsDone(f)
  const back = await pageBox(f, n)
  assert.equal(await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.pageZoom.scale), 1)
  assert.ok(Math.abs(back.w - before.w) < 1, `width back ${back.w} vs ${before.w}`)
  assert.ok(Math.abs((await pageBox(f, n + 1)).w - next.w) < 1)
})

test('a two-finger pinch zooms the page under it; a small pinch returns to 1', async () => {
  const f = reader()
  const pinch = (from, to) =>
    f.evaluate(
      async ([from, to]) => {
        const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
        const el = r.scroller
        const box = el.getBoundingClientRect()
        const cx = box.left + box.width / 2
        const cy = box.top + box.height / 2
        const ev = (type, id, dx) =>
          el.dispatchEvent(
            new PointerEvent(type, {
              pointerId: id,
              pointerType: 'touch',
              isPrimary: id === 11,
              clientX: cx + dx,
              clientY: cy,
              bubbles: true,
            }),
          )
        ev('pointerdown', 11, -from)
        ev('pointerdown', 12, from)
        for (let i = 1; i <= 5; i += 1) {
          const d = from + ((to - from) * i) / 5
          ev('pointermove', 11, -d)
          ev('pointermove', 12, d)
          await new Promise((res) => requestAnimationFrame(res))
        }
        const during = { scale: r.pageZoom.scale, active: r.isTouchPinchActive() }
        ev('pointerup', 11, -to)
        ev('pointerup', 12, to)
        await new Promise((res) => setTimeout(res, 400)) // the pinch's spring back, then its end state is read
        return { during, after: r.pageZoom.scale, active: r.isTouchPinchActive() }
      },
      [from, to],
    )
  const wide = await pinch(50, 100)
  assert.equal(wide.during.active, true)
  assert.ok(Math.abs(wide.during.scale - 2) < 0.01, `pinch scale ${wide.during.scale}`)
  assert.ok(Math.abs(wide.after - 2) < 0.01)
  assert.equal(wide.active, false)
  // From 2, a pinch in to half the distance lands at 1 and stays there.
  const narrow = await pinch(100, 40)
  assert.equal(narrow.after, 1)
})

test('a horizontal strip lays pages in a row and a plain wheel scrolls it sideways', async () => {
  const f = reader()
  const current = await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.currentDisplayPage)
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.setDocumentOptions({ documentAxis: 'horizontal', documentPageGap: 30 }))
  const laid = await f.evaluate((n) => {
    const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
    const box = (p) => document.querySelector(`.qv-document-page[data-page="${p}"]`).getBoundingClientRect()
    const a = box(n)
    const b = box(n + 1)
    const available = r.scroller.clientHeight - r.insets.top - r.insets.bottom
    return {
      horizontal: r.root.classList.contains('is-horizontal'),
      gap: Math.round(b.left - a.right),
      sameRow: Math.abs(a.top - b.top) < 1,
      height: Math.round(a.height),
      available: Math.round(available),
      left: Math.round(r.scroller.scrollLeft - r.metrics[n - 1].start),
    }
  }, current)
  assert.deepEqual(laid, { horizontal: true, gap: 30, sameRow: true, height: laid.available, available: laid.available, left: 0 })
  const before = await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.scroller.scrollLeft)
  await page.mouse.move(600, 400)
  await page.mouse.wheel(0, 400)
  await f
    .waitForFunction((b) => window.__QV_PREVIEW_ENGINE_APP__.renderer.scroller.scrollLeft >= b + 300, before, { timeout: ceiling(5000) })
    .catch(() => {}) // the assertion below says how far it went
  const after = await f.evaluate(() => {
    const sc = window.__QV_PREVIEW_ENGINE_APP__.renderer.scroller
    return { left: sc.scrollLeft, top: sc.scrollTop }
  })
  assert.ok(after.left >= before + 300, `wheel moved the strip sideways: ${before} → ${after.left}`)
  assert.equal(after.top, 0)
  await shot('document-horizontal')
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.setDocumentOptions({ documentAxis: 'vertical', documentPageGap: 18 }))
})

/** Stubs the reader's print: records what the print saw, in the reader and in the host page. */
const stubPrint = (f) =>
  f.evaluate((sel) => {
    window.__printSeen = []
    window.print = () => {
      const portal = document.querySelector('qv-preview-print-portal')
      window.__printSeen.push({
        images: portal ? [...portal.querySelectorAll('img')].filter((i) => i.naturalWidth > 0).length : 0,
        sheets: document.querySelectorAll('style[data-qv-print]').length,
        hostLeftovers: window.top.document.querySelectorAll(sel).length,
        busyLabel:
          window.__QV_PREVIEW_ENGINE_APP__.shell.activeDialogKind === 'print'
            ? document.querySelector('.qv-engine-dialog-button.is-accent')?.textContent
            : null,
      })
    }
  }, LEFTOVERS)

test('printing a range fills the portal in the reader page only and cleans up after the dialog', async () => {
  const f = reader()
  await stubPrint(f)
  const ok = await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.printSelection({ mode: 'range', range: '3-1, 5' }))
  assert.equal(ok, true)
  const seen = await f.evaluate(() => window.__printSeen)
  assert.deepEqual(seen, [{ images: 4, sheets: 4, hostLeftovers: 0, busyLabel: null }])
  assert.equal(await page.locator(LEFTOVERS).count(), 0)
  // The dialog closes: everything goes.
  await f.evaluate(() => window.dispatchEvent(new Event('afterprint')))
  await f.waitForFunction((sel) => document.querySelectorAll(sel).length === 0, LEFTOVERS, { timeout: ceiling(3000) })
  const after = await f.evaluate(() => ({
    busy: window.__QV_PREVIEW_ENGINE_APP__.printer.busy,
    bodyStyle: document.body.getAttribute('style'),
    shown: getComputedStyle(document.querySelector('.qv-document-root')).visibility,
  }))
  assert.equal(after.busy, false)
  assert.equal(after.shown, 'visible')
  assert.equal(await page.locator(LEFTOVERS).count(), 0)
})

test('the print dialog prints the typed range and shows busy while preparing', async () => {
  const f = reader()
  await stubPrint(f)
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.shell.handlers.onOpenPrint())
  await f.locator('.qv-engine-print-range').click()
  await f.locator('.qv-engine-print-range').fill('2, 7-6')
  await shot('document-print-dialog')
  await f.locator('.qv-engine-dialog-button.is-accent').click()
  await f.waitForFunction(() => window.__printSeen.length === 1, null, { timeout: ceiling(10000) })
  const preparing = await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.t('preparing'))
  assert.deepEqual(await f.evaluate(() => window.__printSeen), [{ images: 3, sheets: 4, hostLeftovers: 0, busyLabel: preparing }])
  const pages = await f.evaluate(() => [...document.querySelectorAll('qv-preview-print-portal img')].map((i) => [i.dataset.page, i.alt]))
  assert.deepEqual(pages, [
    ['2', '第 2 页'],
    ['6', '第 6 页'],
    ['7', '第 7 页'],
  ])
  await f.evaluate(() => window.dispatchEvent(new Event('afterprint')))
  await f.waitForFunction((sel) => document.querySelectorAll(sel).length === 0, LEFTOVERS, { timeout: ceiling(3000) })
  assert.equal(
    await f.locator('.qv-engine-dialog-button.is-accent').textContent(),
    await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.t('startPrint')),
  )
  await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.shell.closeDialog())
})

test('an invalid range prints nothing and says so', async () => {
  const f = reader()
  await stubPrint(f)
  const ok = await f.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.printSelection({ mode: 'range', range: 'x-y' }))
  assert.equal(ok, false)
  assert.equal(await f.evaluate(() => document.getElementById('preview-message')?.textContent), '打印范围无效，请重新输入页码范围。')
  assert.deepEqual(await f.evaluate(() => window.__printSeen), [])
})

test('removing the reader frame in the middle of a print leaves nothing in the host page', async () => {
  const f = reader()
  await stubPrint(f)
  await f.evaluate(() => void window.__QV_PREVIEW_ENGINE_APP__.printSelection({ mode: 'all' }))
  // Mid-print: the portal waits in the reader page, the dialog has not come back.
  await f.waitForFunction(() => window.__printSeen.length === 1, null, { timeout: ceiling(20000) })
  assert.deepEqual(await f.evaluate(() => window.__printSeen), [{ images: PAGES, sheets: 4, hostLeftovers: 0, busyLabel: null }])
  await page.evaluate(() => document.getElementById('reader').remove())
  await page
    .waitForFunction(
      (sel) => document.querySelectorAll(sel).length === 0 && !document.querySelector('style') && !document.body.children.length,
      LEFTOVERS,
      {
        timeout: ceiling(5000),
      },
    )
    .catch(() => {}) // the assertion below names what was left
  const host = await page.evaluate(
    (sel) => ({
      leftovers: document.querySelectorAll(sel).length,
      styles: document.querySelectorAll('style').length,
      children: [...document.body.children].map((n) => n.tagName),
      images: document.querySelectorAll('img').length,
    }),
    LEFTOVERS,
  )
  assert.deepEqual(host, { leftovers: 0, styles: 0, children: [], images: 0 })
  assert.deepEqual(errors, [])
})
