// The PDF reader in the real studio: a real manual opened through the choice
// dialog, 300 %, thumbnails, an outline jump, search, a text selection copied,
// reopened at the saved page after a restart, and reopened from the
// instant-open cache entry on disk without its stored package. On the way, a
// Flate picture decodes through the studio's pdf.js worker.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, readStore, startStudio, makeHome } from '../lib/studio.mjs'
import { realPdf } from '../lib/fixtures.mjs'
import { compareWithPoppler } from '../lib/pageCompare.mjs'
import { decodePng, meanBrightness } from '../lib/png.mjs'
import { decodeFlatePicture, flateImagePdf, isBlue, isRed } from '../../../web/tests/browser/fixtures/flate-spy.mjs'
import { until } from '../lib/until.mjs'

const reader = () => {
  const r = document.querySelector('[data-testid="pdf-reader"]')
  return r ? { page: Number(r.dataset.page), total: Number(r.dataset.total), scale: r.dataset.scale, painted: r.dataset.painted === '1' } : null
}

// The reader on `page` (0: any) with its drawing and text layer done. A text layer marked
// by `repaint` belongs to the previous drawing and does not count.
async function waitPage(session, page, what) {
  return session.waitFor((n) => {
    const r = document.querySelector('[data-testid="pdf-reader"]')
    return r && r.dataset.painted === '1' && (n === 0 || Number(r.dataset.page) === n) && document.querySelector('.pdf-reader__text .textLayer:not([data-lane-old])') ? Number(r.dataset.page) : 0
  }, { timeout: 60_000, what }, page)
}

// Runs `action` (which makes the reader draw again) and waits for the new drawing: the text
// layer is built after the canvas shows the new page, so a fresh one means the page is on screen.
async function repaint(session, action, page, what) {
  await session.execute(() => { const l = document.querySelector('.pdf-reader__text .textLayer'); if (l) l.dataset.laneOld = '1' })
  await action()
  return waitPage(session, page, what)
}

const clickButton = (session, container, label) =>
  session.execute((c, t) => [...document.querySelectorAll(`${c} button`)].find((b) => b.textContent.trim() === t).click(), container, label)

// A drag with the real pointer, in page coordinates (the selection layer itself takes no pointer events).
async function drag(session, from, to) {
  const move = (p, duration = 0) => ({ type: 'pointerMove', duration, origin: 'viewport', x: Math.round(p.x), y: Math.round(p.y) })
  await session.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      move(from), { type: 'pointerDown', button: 0 }, move({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }, 100), move(to, 100), { type: 'pointerUp', button: 0 },
    ] }],
  })
}

test('a real PDF reads in the studio\'s PDF reader and reopens at its page and from the instant-open cache', async () => {
  const home = makeHome('pdf-reader')
  let studio
  try {
    studio = await startStudio(home, { name: 'pdf-reader' })
    let { session } = studio
    const pdf = realPdf(home.files)
    await session.execute(() => { localStorage.setItem('qv-daverazez.readingProgressEnabled', 'true') })
    await session.click('[data-testid="import-menu-button"]')
    await session.sendKeys('[data-testid="book-file-input"]', pdf)
    const [book] = await session.waitFor(() => {
      const books = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat()
      return books.length ? books.map((b) => ({ id: b.id, title: b.title })) : null
    }, { timeout: 240_000, what: 'the import' })
    // The new book's hop is not what this case looks at.
    await endNewBookFlash(session)

    // A record stored while the count came from the page images (the cover alone) says
    // one page; the start-up upgrade gives it the document's count again.
    await session.executeAsync(`function (id) {
      return new Promise((resolve, reject) => {
        const open = indexedDB.open('qv-bookshelf')
        open.onsuccess = () => {
          const store = open.result.transaction('books', 'readwrite').objectStore('books')
          const get = store.get(id)
          get.onsuccess = () => { const put = store.put({ ...get.result, previewPageCount: 1 }); put.onsuccess = () => { open.result.close(); resolve(true) }; put.onerror = () => reject(put.error) }
        }
        open.onerror = () => reject(open.error)
      })
    }`, book.id)
    const pages = Number(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/^Pages:\s+(\d+)/m)[1])

    // The progress switch is read at start-up: restart on the same home.
    await studio.stop()
    studio = await startStudio(home, { name: 'pdf-reader' })
    session = studio.session
    // The library loads after the frame mounts: open the book once the shelf shows it.
    await session.waitFor((id) => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().some((b) => b.id === id),
      { what: 'the stored book on the shelf' }, book.id)
    // The page's warnings and errors are kept for the case to read (WebKitWebDriver has no log endpoint).
    await session.execute(() => {
      window.__laneConsole = []
      for (const level of ['warn', 'error']) {
        const original = console[level]
        console[level] = (...args) => {
          window.__laneConsole.push(`${level}: ${args.map((a) => (a instanceof Error ? `${a.name}: ${a.message}` : String(a))).join(' ')}`)
          original.apply(console, args)
        }
      }
    })
    await studio.exposed(`app.openBook(${JSON.stringify(book.id)})`)
    await session.waitFor(() => document.querySelector('#pdf-choice-title')?.textContent === '选择打开方式', { what: 'the choice dialog' })
    // The book's card: the document's page count and the decoded cover.
    await session.waitFor(() => document.querySelector('.pdf-choice__cover')?.naturalWidth > 0, { what: 'the cover in the choice dialog' })
    assert.match(await session.execute(() => document.querySelector('.pdf-choice__summary').textContent), new RegExp(`^${pages} 页`))
    await studio.shot('choice')
    // The screen shows the cover (a white page) where the card's picture is, not the dark panel.
    const coverBox = await session.execute(() => { const r = document.querySelector('.pdf-choice__cover').getBoundingClientRect(); return { x: r.left * devicePixelRatio, y: r.top * devicePixelRatio, width: r.width * devicePixelRatio, height: r.height * devicePixelRatio } })
    const brightness = meanBrightness(decodePng(await session.screenshot()), coverBox)
    assert.ok(brightness > 150, `the cover area's brightness: ${brightness.toFixed(0)}`)
    await session.click('[data-testid="pdf-choice"] [data-mode="pdf"]')
    await waitPage(session, 1, 'the first page')
    const first = await session.execute(reader)
    assert.ok(first.total > 5, `pages: ${first.total}`)
    // Faithful: the page as the screen shows it against Poppler's drawing at the same pixel size. Thin strokes
    // lost in the reduction from the drawing to the screen (WebKitGTK reduces without averaging) fail this.
    const pageBox = await session.execute(() => {
      const r = document.querySelector('[data-testid="pdf-canvas"]').getBoundingClientRect()
      return { x: r.left * devicePixelRatio, y: r.top * devicePixelRatio, width: r.width * devicePixelRatio, height: r.height * devicePixelRatio }
    })
    const faithful = compareWithPoppler(await session.screenshot(), pageBox, pdf, 1)
    console.log(`PDF reader, page 1 against pdftoppm at ${faithful.size}: similarity ${faithful.similarity}, ink ${faithful.ink}`)
    assert.ok(faithful.similarity >= 0.9 && faithful.ink >= 0.85, JSON.stringify(faithful))
    // A Flate picture through the studio's own pdf.js and its worker entry (stream iteration added
    // before pdf.js; how it decodes is shown by reader-shells-webkit, as the studio's page refuses
    // the blob: workers that watching it needs).
    const workerSrc = await session.execute(() => window.pdfjsLib.GlobalWorkerOptions.workerSrc)
    assert.match(workerSrc, /\/assets\/pdfWorkerEntry-[\w-]+\.js$/)
    const flate = await session.executeAsync(decodeFlatePicture, workerSrc, flateImagePdf().toString('base64'), null, null, '')
    assert.ok(isRed(flate.left) && isBlue(flate.right), `the Flate picture drawn right: ${JSON.stringify(flate)}`)

    // 300 % from the zoom menu: the page is drawn again, larger.
    const fitWidth = await session.execute(() => Number(document.querySelector('[data-testid="pdf-canvas"]').dataset.outputWidth))
    await repaint(session, async () => {
      await session.click('[data-testid="pdf-zoom-pill"]')
      await clickButton(session, '[data-testid="pdf-zoom-menu"]', '300%')
    }, 0, 'the page at 300 %')
    assert.equal(await session.execute(() => document.querySelector('[data-testid="pdf-reader"]').dataset.scale), '3.000')
    assert.ok(await session.execute(() => Number(document.querySelector('[data-testid="pdf-canvas"]').dataset.outputWidth)) > fitWidth, 'a larger drawing')
    const canvas = await session.execute(() => { const c = document.querySelector('[data-testid="pdf-canvas"]'); return Number(c.dataset.outputWidth) * Number(c.dataset.outputHeight) })
    assert.ok(canvas <= 24_000_100, `canvas ${canvas}`)
    await studio.shot('zoom-300')
    // The larger page moves: the wheel carries it to its bottom edge, a middle-button drag
    // brings it back, and a wheel at the edge turns to the next page, shown from its top.
    const place = () => {
      const stage = document.querySelector('[data-testid="pdf-stage"]').getBoundingClientRect()
      const page = document.querySelector('.pdf-reader__surface')
      return { top: page.offsetTop, height: page.offsetHeight, inner: stage.height - 32, page: Number(document.querySelector('[data-testid="pdf-reader"]').dataset.page) }
    }
    const wheel = (dy) => session.execute((d) => document.querySelector('[data-testid="pdf-stage"]').dispatchEvent(new WheelEvent('wheel', { deltaY: d, bubbles: true, cancelable: true })), dy)
    const atTop = await session.execute(place)
    assert.ok(atTop.height > atTop.inner, `page ${atTop.height} px, stage ${atTop.inner} px`)
    await wheel(100_000)
    const atBottom = await session.waitFor(() => { const p = document.querySelector('.pdf-reader__surface'); return getComputedStyle(p).top === p.style.top && p.offsetTop < 0 && p.offsetTop }, { what: 'the page to move' })
    const moved = await session.execute(place)
    assert.equal(moved.page, atTop.page, 'the wheel moved the page, it did not turn it')
    assert.ok(Math.abs(atBottom - (16 + moved.inner - moved.height)) <= 1.5, `the bottom edge meets the stage: ${atBottom}`)
    await studio.shot('zoom-300-bottom')
    // The drag's events are dispatched in the page: a middle button pressed through WebKitWebDriver
    // is left held for WebKit, so that the primary-button selection drags later in this case fail.
    await session.execute(() => {
      const stage = document.querySelector('[data-testid="pdf-stage"]')
      const r = stage.getBoundingClientRect()
      const at = (type, dy, target) => target.dispatchEvent(new PointerEvent(type, { button: 1, buttons: type === 'pointerup' ? 0 : 4, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 + dy, bubbles: true, cancelable: true, pointerId: 1 }))
      at('pointerdown', -150, stage)
      at('pointermove', 0, window)
      at('pointermove', 150, window)
      at('pointerup', 150, window)
    })
    const dragged = await session.waitFor(() => { const p = document.querySelector('.pdf-reader__surface'); return getComputedStyle(p).top === p.style.top && String(p.offsetTop) }, { what: 'the dragged page in place' })
    assert.equal(Number(dragged), moved.top + 300, 'the page followed the drag')
    await wheel(100_000)
    await repaint(session, () => new Promise((r) => setTimeout(r, 300)).then(() => wheel(100_000)), atTop.page + 1, 'the next page after the bottom edge')
    const nextTop = await session.waitFor(() => { const p = document.querySelector('.pdf-reader__surface'); return getComputedStyle(p).top === p.style.top && String(p.offsetTop) }, { what: 'the next page in place' })
    assert.ok(Math.abs(Number(nextTop) - 16) <= 1, `the next page shows from its top: ${nextTop}`)
    await repaint(session, async () => {
      await session.click('[data-testid="pdf-zoom-pill"]')
      await clickButton(session, '[data-testid="pdf-zoom-menu"]', '适应窗口')
    }, 0, 'the fitted page')

    // Thumbnails, then an outline jump.
    await session.waitFor((n) => document.querySelector('[data-testid="pdf-reader"]').dataset.thumbnailsDone === String(n), { timeout: 120_000, what: 'every thumbnail' }, first.total)
    const drawn = await session.execute(() => document.querySelectorAll('[data-testid="pdf-thumbnails"] img').length)
    assert.equal(drawn, first.total)
    await studio.shot('thumbnails')
    await session.click('[data-action="tab-outline"]')
    const target = await session.execute(() => {
      const item = [...document.querySelectorAll('[data-testid="pdf-outline"] button')].find((b) => /P([3-9]|\d\d)$/.test(b.textContent))
      return item ? Number(item.textContent.match(/P(\d+)$/)[1]) : 0
    })
    assert.ok(target, 'an outline entry past page 2')
    await repaint(session, () => session.execute((n) => [...document.querySelectorAll('[data-testid="pdf-outline"] button')].find((b) => b.textContent.endsWith(`P${n}`)).click(), target), target, 'the outline jump')
    assert.ok(await session.execute(() => !!document.querySelector('.pdf-reader__outline-item.current')), 'the entry of the current page is marked')
    await studio.shot('outline')
    await session.click('[data-action="tab-thumbnails"]')

    // Search, and the next hit: a page whose text has the word.
    const status = () => { const el = document.querySelector('[data-testid="pdf-find-status"]'); return { text: el.textContent.trim(), error: el.dataset.error === '1' } }
    await session.click('[data-action="find"]')
    await session.sendKeys('[data-testid="pdf-find"] input[placeholder]', 'the\uE007')
    await session.waitFor(() => /处匹配/.test(document.querySelector('[data-testid="pdf-find-status"]').textContent), { timeout: 60_000, what: 'search hits' })
    const found = await session.execute(status)
    assert.equal(found.error, false, found.text)
    assert.ok(Number(found.text.match(/^(\d+) 处匹配$/)?.[1]) > 1, found.text)
    // The next hit's page (drawn again unless it is the page already shown).
    const before = await session.execute(() => Number(document.querySelector('[data-testid="pdf-reader"]').dataset.page))
    const next = await session.executeAsync(async () => {
      const layer = document.querySelector('.pdf-reader__text .textLayer')
      if (layer) layer.dataset.laneOld = '1'
      ;[...document.querySelectorAll('[data-testid="pdf-find"] button')].find((b) => b.textContent === '下一个').click()
      await new Promise(requestAnimationFrame)
      return Number(document.querySelector('[data-testid="pdf-reader"]').dataset.page)
    })
    if (next === before) await session.execute(() => delete document.querySelector('.pdf-reader__text .textLayer')?.dataset.laneOld)
    await waitPage(session, next, 'the next hit\'s page')
    assert.match(await session.execute(() => document.querySelector('.pdf-reader__text .textLayer').textContent), /the/i)
    await studio.shot('search')

    // Nothing of the reading so far failed quietly (page, text layer, search, prefetch).
    const warnings = await session.execute(() => window.__laneConsole.filter((line) => /PDF|pdf/.test(line)))
    assert.deepEqual(warnings, [])

    // A page whose text cannot be read shows as an error, not as "no hits": here the
    // stream iteration pdf.js reads text with is taken away, then given back.
    await session.execute(() => {
      const proto = ReadableStream.prototype
      window.__streamIteration = [proto.values, proto[Symbol.asyncIterator]]
      delete proto.values
      delete proto[Symbol.asyncIterator]
    })
    await session.sendKeys('[data-testid="pdf-find"] input[placeholder]', '\uE007')
    const failed = await session.waitFor(() => { const el = document.querySelector('[data-testid="pdf-find-status"]'); return el.dataset.error === '1' && el.textContent.trim() }, { timeout: 60_000, what: 'the search error' })
    assert.match(failed, /^搜索失败：\d+ 页文本无法读取/)
    const logged = await session.execute(() => window.__laneConsole.filter((line) => line.includes('PDF search could not read')))
    assert.equal(logged.length, 1, 'the first unreadable page is logged once')
    await session.execute(() => {
      const [values, iterator] = window.__streamIteration
      Object.defineProperty(ReadableStream.prototype, 'values', { value: values, writable: true, configurable: true })
      Object.defineProperty(ReadableStream.prototype, Symbol.asyncIterator, { value: iterator, writable: true, configurable: true })
    })
    // Closing the find bar gives its room back to the stage, and the page is drawn again for it.
    await repaint(
      session,
      () => session.execute(() => [...document.querySelectorAll('[data-testid="pdf-find"] button')].find((b) => b.textContent === '关闭').click()),
      0,
      'the page drawn again without the find bar',
    )

    // A selection dragged with the real pointer across a line of text, copied with the copy button.
    const line = await session.execute(() => {
      const span = [...document.querySelectorAll('.pdf-reader__text .textLayer span')].find((el) => el.children.length === 0 && el.textContent.trim().length >= 12)
      if (!span) return null
      const r = span.getBoundingClientRect()
      return { x: r.left, y: r.top + r.height / 2, w: r.width, text: span.textContent }
    })
    assert.ok(line, 'a line of text on the page')
    await drag(session, { x: line.x + 2, y: line.y }, { x: line.x + line.w - 2, y: line.y })
    await session.waitFor(() => document.querySelectorAll('.pdf-reader__highlight').length > 0 && document.querySelector('[data-testid="pdf-copy"]'), { what: 'the selection' })
    await studio.shot('selection')
    await session.click('[data-testid="pdf-copy"]')
    await session.waitFor(() => document.querySelector('.pdf-reader__toast')?.textContent === '复制成功', { what: 'the copy toast' })
    // The copied text is on the clipboard: pasted into the find field it reads back.
    await session.click('[data-action="find"]')
    await session.sendKeys('[data-testid="pdf-find"] input[placeholder]', '\uE009v\uE000')
    const pasted = await session.waitFor(() => document.querySelector('[data-testid="pdf-find"] input[placeholder]').value, { what: 'the pasted text' })
    assert.ok(line.text.includes(pasted.trim().slice(0, 8)), `copied ${JSON.stringify(pasted)} from ${JSON.stringify(line.text)}`)
    await session.execute(() => [...document.querySelectorAll('[data-testid="pdf-find"] button')].find((b) => b.textContent === '关闭').click())

    // Page 4 (5 if 4 is shown already) from the page editor, then close and reopen: the
    // remembered reader opens at the saved page.
    const shown = await session.execute(() => Number(document.querySelector('[data-testid="pdf-reader"]').dataset.page))
    const savedPage = shown === 4 ? 5 : 4
    await repaint(session, async () => {
      await session.click('[data-testid="pdf-page-pill"]')
      await session.sendKeys('[data-testid="pdf-page-editor"]', `\uE003\uE003\uE003${savedPage}\uE007`)
    }, savedPage, 'the typed page')
    await session.click('[data-action="close"]')
    await session.waitFor(() => !document.querySelector('[data-testid="pdf-reader"]'), { what: 'the reader to close' })
    // Closing writes the pending position at once.
    const saved = await session.waitFor((id) => JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1') || '{}')[id], { what: 'the saved position' }, book.id)
    assert.equal(saved.kind, 'pdf')
    assert.equal(saved.position, String(savedPage))

    // The whole-file entry is on disk (built 1.6 s after the first opening).
    const root = path.join(home.env.XDG_DATA_HOME, 'rur.av.aduvaziri', 'open-cache', `bytes-${book.id.replace(/[^A-Za-z0-9_-]/g, '')}`)
    await until(() => existsSync(path.join(root, 'entry.json')), { timeout: 30_000 })
    assert.ok(existsSync(path.join(root, 'entry.json')), `entry in ${root}`)
    assert.equal(readFileSync(path.join(root, 'file.bin')).length, readFileSync(pdf).length)

    // Without its stored package the book can only open from the cache.
    const packages = await readStore(studio, 'book_packages')
    if (packages.some((p) => p.id === book.id)) {
      await session.executeAsync(`function (id) {
        return new Promise((resolve, reject) => {
          const open = indexedDB.open('qv-bookshelf')
          open.onsuccess = () => { const tx = open.result.transaction('book_packages', 'readwrite'); tx.objectStore('book_packages').delete(id); tx.oncomplete = () => { open.result.close(); resolve(true) }; tx.onerror = () => reject(tx.error) }
          open.onerror = () => reject(open.error)
        })
      }`, book.id)
    }
    await studio.exposed(`app.openBook(${JSON.stringify(book.id)})`)
    await waitPage(session, savedPage, 'the saved page, from the cache')
    await studio.shot('reopened')
  } finally {
    await studio?.stop()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
