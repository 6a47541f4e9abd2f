// The document reader in the real studio: a 30-slide presentation and a
// multi-page Word document built here are imported and opened. The slide show
// wraps from the last slide to the first, a double click zooms to 2 and back,
// and reopening restores the slide; the Word page scrolls and reopens where it
// was left. The document is shown in a frame that cannot reach the studio.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { makeHome, startStudio } from '../lib/studio.mjs'
import { ELEMENT_KEY } from '../lib/webdriver.mjs'
import { longDocument, slideDeck } from '../lib/docreader-fixtures.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

async function importFile(session, file, count) {
  await session.sendKeys('[data-testid="book-file-input"]', file)
  return session.waitFor((n) => {
    const error = document.querySelector('[data-testid="import-error"] p')
    if (error) return { error: error.textContent }
    const books = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat()
    return books.length >= n ? { books: books.map((b) => ({ id: b.id, title: b.title })) } : null
  }, { timeout: 180_000, what: `the import of ${file}` }, count)
}

const readerState = () => {
  const r = document.querySelector('[data-testid="document-reader"]')
  if (!r) return null
  return {
    loading: r.dataset.loading,
    counter: r.querySelector('[data-testid="document-counter"]')?.textContent ?? '',
    zoom: r.querySelector('[data-testid="document-zoom"]')?.textContent ?? '',
    error: r.querySelector('[data-testid="document-error"]')?.textContent ?? '',
  }
}
const waitState = (session, test, what, timeout = 30_000) =>
  session.waitFor(`function () { const s = (${readerState})(); return s && (${test}) ? s : null }`, { timeout, what })

// Runs `fn` inside the reader's view frame (WebDriver switches into it, then back).
async function inFrame(session, fn) {
  const frame = await session.find('[data-testid="document-frame"]')
  await session.cmd('POST', '/frame', { id: { [ELEMENT_KEY]: frame } })
  try {
    return await session.execute(fn)
  } finally {
    await session.cmd('POST', '/frame/parent', {})
  }
}

async function doubleClickFrame(session) {
  const frame = await session.find('[data-testid="document-frame"]')
  await session.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', duration: 0, origin: { [ELEMENT_KEY]: frame }, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
    ] }],
  })
  await session.cmd('DELETE', '/actions')
}

// A horizontal drag across the frame's centre in `steps` moves of `dx` px, `pause` ms apart.
async function dragFrame(session, steps, dx, pause) {
  const frame = await session.find('[data-testid="document-frame"]')
  const moves = []
  for (let i = 1; i <= steps; i++) {
    if (pause) moves.push({ type: 'pause', duration: pause })
    moves.push({ type: 'pointerMove', duration: 0, origin: { [ELEMENT_KEY]: frame }, x: dx * i, y: 0 })
  }
  await session.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', duration: 0, origin: { [ELEMENT_KEY]: frame }, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 },
    ] }],
  })
  await session.cmd('DELETE', '/actions')
}

const key = (k) => `function () { window.dispatchEvent(new KeyboardEvent('keydown', { key: ${JSON.stringify(k)}, bubbles: true })) }`

test('Word and PowerPoint books open in the document reader and reopen where they were left', async () => {
  const home = makeHome('docreader')
  let studio
  try {
    studio = await startStudio(home, { name: 'docreader' })
    let { session } = studio
    await session.execute(() => { localStorage.setItem('qv-daverazez.readingProgressEnabled', 'true') })
    const deck = await slideDeck(home.files)
    const doc = await longDocument(home.files)
    let outcome = await importFile(session, deck, 1)
    assert.equal(outcome.error, undefined, outcome.error)
    outcome = await importFile(session, doc, 2)
    assert.equal(outcome.error, undefined, outcome.error)
    const byTitle = Object.fromEntries(outcome.books.map((b) => [b.title, b.id]))
    assert.ok(byTitle['三十页演示'] && byTitle['长篇文档'], JSON.stringify(outcome.books))

    // The progress switch is read at start-up.
    await studio.stop()
    studio = await startStudio(home, { name: 'docreader' })
    session = studio.session
    await session.waitFor((id) => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().some((b) => b.id === id),
      { what: 'the books on the shelf' }, byTitle['三十页演示'])

    // Slide show.
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['三十页演示'])})`)
    let s = await waitState(session, "s.loading === 'false'", 'the presentation to open', 60_000)
    assert.equal(s.error, '')
    assert.equal(s.counter, '1 / 30')
    await sleep(600)
    await studio.shot('slide-1')
    await session.execute(key('End'))
    await waitState(session, "s.counter === '30 / 30'", 'End on the last slide')
    await sleep(900)
    await session.click('button[title="下一张幻灯片"]')
    await waitState(session, "s.counter === '1 / 30'", 'next on the last slide showing the first')
    for (let i = 2; i <= 12; i++) {
      await sleep(120)
      await session.execute(key('ArrowRight'))
      await waitState(session, `s.counter === '${i} / 30'`, `slide ${i}`)
    }
    await sleep(2000)
    await studio.shot('slide-12')

    // Double click zooms the same slide to 2, and back.
    await doubleClickFrame(session)
    s = await waitState(session, "s.zoom === '200%'", 'the double-click zoom')
    assert.equal(s.counter, '12 / 30')
    await sleep(500)
    await studio.shot('slide-12-zoomed')
    await sleep(700)
    await doubleClickFrame(session)
    s = await waitState(session, "s.zoom === '100%'", 'the zoom back to fit')
    assert.equal(s.counter, '12 / 30')

    // The document's frame has no studio origin and no bridge.
    const reach = await inFrame(session, () => {
      let parentDoc
      try { parentDoc = !!window.parent.document.body } catch (e) { parentDoc = e.name }
      return { origin: window.origin, shell: typeof window.__qvShell, parentDoc, slides: document.querySelectorAll('#slides *').length }
    })
    console.log('frame reach', JSON.stringify(reach))
    assert.equal(reach.origin, 'null')
    assert.equal(reach.shell, 'undefined')
    assert.notEqual(reach.parentDoc, true)
    assert.ok(reach.slides > 0)

    // Reopening restores slide 12.
    await sleep(1200)
    await session.click('.document-reader-close')
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the reader to close' })
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['三十页演示'])})`)
    s = await waitState(session, "s.loading === 'false'", 'the presentation to reopen', 60_000)
    assert.equal(s.counter, '12 / 30')
    // A slow drag over a sixth of the width springs back; a quick flick of about a tenth turns.
    await dragFrame(session, 24, -10, 60)
    await sleep(1500)
    assert.equal((await session.execute(readerState)).counter, '12 / 30')
    await dragFrame(session, 4, -40, 0)
    await waitState(session, "s.counter === '13 / 30'", 'the flick to turn the page')
    await sleep(1500)
    await session.execute(key('ArrowLeft'))
    await waitState(session, "s.counter === '12 / 30'", 'back on slide 12')
    await sleep(1200)
    await session.click('.document-reader-close')
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the reader to close' })

    // Word: a scrolling column of pages; 60 % is kept.
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['长篇文档'])})`)
    s = await waitState(session, "s.loading === 'false'", 'the Word document to open', 60_000)
    assert.equal(s.error, '')
    await sleep(500)
    await studio.shot('word-top')
    const scrolled = await inFrame(session, () => {
      const w = document.getElementById('word')
      w.scrollTop = Math.round(0.6 * (w.scrollHeight - w.clientHeight))
      return { top: w.scrollTop, room: w.scrollHeight - w.clientHeight, pages: document.querySelectorAll('section.docx').length }
    })
    console.log('word scroll', JSON.stringify(scrolled))
    assert.ok(scrolled.pages >= 2 && scrolled.room > 500, JSON.stringify(scrolled))
    await sleep(1500)
    await studio.shot('word-60')
    await session.click('.document-reader-close')
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the reader to close' })
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['长篇文档'])})`)
    await waitState(session, "s.loading === 'false'", 'the Word document to reopen', 60_000)
    await sleep(500)
    const back = await inFrame(session, () => {
      const w = document.getElementById('word')
      return { top: w.scrollTop, room: w.scrollHeight - w.clientHeight }
    })
    assert.ok(Math.abs(back.top / back.room - 0.6) < 0.01, JSON.stringify(back))
    assert.equal(await session.execute(() => window.__bookScriptRan ?? null), null)
  } finally {
    await studio?.stop()
  }
})
