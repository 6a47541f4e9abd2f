// The document reader in the real studio: a 30-slide presentation and a
// multi-page Word document built here are imported and opened. The slide show
// wraps from the last slide to the first, a double click zooms to 2 and back,
// and reopening restores the slide; the Word page scrolls and reopens where it
// was left. The document is shown in a frame that cannot reach the studio.
// A PDF shown as a slide show steps through its pages; full screen is left by
// Escape, and a second Escape closes the reader.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { realPdfPages } from '../lib/fixtures.mjs'
import { importBookFile, makeHome, startStudio } from '../lib/studio.mjs'
import { until } from '../lib/until.mjs'
import { ELEMENT_KEY } from '../lib/webdriver.mjs'
import { longDocument, slideDeck } from '../lib/docreader-fixtures.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))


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

// A horizontal drag across the frame's (or another element's) centre in `steps` moves of `dx` px, `pause` ms apart.
async function dragFrame(session, steps, dx, pause, css = '[data-testid="document-frame"]') {
  const frame = await session.find(css)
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

// Ready for a shot of the document frame: no page-change effect left in its layer, nothing animating there
// or in the studio page, and two frames drawn since in both.
async function frameSettled(session, what) {
  await session.switchToFrame('[data-testid="document-frame"]')
  try {
    await session.settled(() => !document.getElementById('fx')?.childElementCount, { what: `${what} (in the document frame)` })
  } finally {
    await session.parentFrame()
  }
  await session.settled(undefined, { what })
}

// The speed that the reader's swipe sees at the last move of a leftward gesture (px/ms, recorded as
// [type, time, x] when the events reached the page): the distance from the newest position at least 40 ms
// older, else from the press. It takes 0.42 px/ms for a short swipe to turn the page.
const FLICK_SPEED = 0.42
function flickSpeed(events) {
  const down = events.find(([type]) => type === 'pointerdown')
  if (!down) return 0
  const samples = [{ x: down[2], t: down[1] }]
  let speed = 0
  for (const [type, t, x] of events.slice(events.indexOf(down) + 1)) {
    if (type !== 'pointermove') continue
    const ref = [...samples].reverse().find((p) => p.t <= t - 40) ?? samples[0]
    speed = (x - ref.x) / Math.max(1, t - ref.t)
    samples.push({ x, t })
    while (samples.length > 2 && samples[1].t <= t - 40) samples.shift()
  }
  return -speed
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
    let outcome = await importBookFile(session, deck, 1)
    assert.equal(outcome.error, undefined, outcome.error)
    outcome = await importBookFile(session, doc, 2)
    assert.equal(outcome.error, undefined, outcome.error)
    const byTitle = Object.fromEntries(outcome.books.map((b) => [b.title, b.id]))
    assert.ok(byTitle['三十页演示'] && byTitle['长篇文档'], JSON.stringify(outcome.books))

    // The progress switch is read at start-up.
    await studio.stop()
    studio = await startStudio(home, { name: 'docreader' })
    session = studio.session
    await session.waitFor((id) => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().some((b) => b.id === id),
      { timeout: 60_000, what: 'the stored books on the shelf after the restart' }, byTitle['三十页演示'])

    // Slide show.
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['三十页演示'])})`)
    let s = await waitState(session, "s.loading === 'false'", 'the presentation to open', 60_000)
    assert.equal(s.error, '')
    assert.equal(s.counter, '1 / 30')
    await frameSettled(session, 'slide 1 drawn')
    await studio.shot('slide-1')
    await session.execute(key('End'))
    await waitState(session, "s.counter === '30 / 30'", 'End on the last slide')
    await frameSettled(session, 'the turn to the last slide to end')
    await session.click('button[title="下一张幻灯片"]')
    await waitState(session, "s.counter === '1 / 30'", 'next on the last slide showing the first')
    for (let i = 2; i <= 12; i++) {
      await sleep(120)
      await session.execute(key('ArrowRight'))
      await waitState(session, `s.counter === '${i} / 30'`, `slide ${i}`)
    }
    await frameSettled(session, 'slide 12 drawn')
    await studio.shot('slide-12')

    // Double click zooms the same slide to 2, and back.
    await doubleClickFrame(session)
    s = await waitState(session, "s.zoom === '200%'", 'the double-click zoom')
    assert.equal(s.counter, '12 / 30')
    await frameSettled(session, 'the zoom to end')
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
    const restProbe = await session.executeAsync(
      () =>
        new Promise((done) => {
          let frames = 0
          let stop = false
          const tick = () => !stop && (frames++, requestAnimationFrame(tick))
          requestAnimationFrame(tick)
          setTimeout(() => ((stop = true), done(frames)), 1000)
        }),
    )
    console.log('pptx studio frames at rest in 1 s', restProbe)
    const dragStart = Date.now()
    await dragFrame(session, 24, -10, 60)
    console.log('pptx slow drag ms', Date.now() - dragStart)
    // The swipe shows the neighbour as soon as it begins; what the gesture did shows once it has ended.
    await frameSettled(session, 'the slow drag to end')
    await waitState(session, "s.counter === '12 / 30'", 'the slow drag to spring back')
    // A flick is judged by the pace at which its moves reach the page. Under load the engine may hand them
    // over so slowly that what the page got was a slow drag, which rightly springs back: such a flick is
    // made again. One that reached the page as a flick must turn it.
    await inFrame(session, () => {
      window.__flick = []
      for (const type of ['pointerdown', 'pointermove', 'pointerup'])
        window.addEventListener(type, (e) => window.__flick.push([type, Math.round(performance.now()), e.clientX]), true)
    })
    for (let attempt = 1; ; attempt++) {
      await inFrame(session, () => { window.__flick.length = 0 })
      await dragFrame(session, 4, -40, 0)
      await frameSettled(session, 'the flick to end')
      const after = (await session.execute(readerState)).counter
      if (after === '13 / 30') break
      const events = await inFrame(session, () => window.__flick)
      const speed = flickSpeed(events)
      const detail = `after the flick ${after}; its speed as the page got it ${speed.toFixed(2)} px/ms; events ${JSON.stringify(events)}`
      assert.ok(after === '12 / 30' && speed < FLICK_SPEED && attempt < 4, `the flick did not turn the page: ${detail}`)
      console.log(`flick ${attempt} reached the page as a slow drag (${detail}): made again`)
    }
    await session.execute(key('ArrowLeft'))
    await waitState(session, "s.counter === '12 / 30'", 'back on slide 12')
    await sleep(1200)
    await session.click('.document-reader-close')
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the reader to close' })

    // Word: a scrolling column of pages; 60 % is kept.
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['长篇文档'])})`)
    s = await waitState(session, "s.loading === 'false'", 'the Word document to open', 60_000)
    assert.equal(s.error, '')
    await frameSettled(session, 'the Word document drawn')
    await studio.shot('word-top')
    const scrolled = await inFrame(session, () => {
      const w = document.getElementById('word')
      w.scrollTop = Math.round(0.6 * (w.scrollHeight - w.clientHeight))
      return {
        top: w.scrollTop,
        room: w.scrollHeight - w.clientHeight,
        pages: document.querySelectorAll('section.docx').length,
        wide: w.scrollWidth - w.clientWidth,
      }
    })
    console.log('word scroll', JSON.stringify(scrolled))
    assert.ok(scrolled.pages >= 2 && scrolled.room > 500, JSON.stringify(scrolled))
    // A page fitted to the width leaves nothing to scroll sideways (no horizontal scrollbar).
    assert.equal(scrolled.wide, 0, JSON.stringify(scrolled))
    // The reader saves the position a moment after the scroll; the close must not come before that.
    await session.waitFor(
      () => Object.values(JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1') ?? '{}')).some((e) => e.kind === 'document-scroll' && Math.abs(e.fraction - 0.6) < 0.01),
      { what: 'the Word position at 60 % saved' },
    )
    await frameSettled(session, 'the scrolled Word document drawn')
    await studio.shot('word-60')
    await session.click('.document-reader-close')
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the reader to close' })
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['长篇文档'])})`)
    await waitState(session, "s.loading === 'false'", 'the Word document to reopen', 60_000)
    // The frame puts the page at the kept position a frame after it has laid the document out.
    await session.switchToFrame('[data-testid="document-frame"]')
    let back
    try {
      back = await session.waitFor(() => {
        const w = document.getElementById('word')
        const at = { top: w.scrollTop, room: w.scrollHeight - w.clientHeight }
        return at.top > 0 ? at : null
      }, { what: 'the Word document back at its position' })
    } finally {
      await session.parentFrame()
    }
    assert.ok(Math.abs(back.top / back.room - 0.6) < 0.01, JSON.stringify(back))
    assert.equal(await session.execute(() => window.__bookScriptRan ?? null), null)
  } finally {
    await studio?.stop()
  }
})

// The choice dialog may still be fading in (or a toast passing over it): the click is tried again.
async function clickWhenFree(session, css) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await session.click(css)
    } catch (e) {
      if (attempt >= 20 || !/intercepted/.test(String(e.message))) throw e
      await sleep(500)
    }
  }
}

// Full screen needs a window manager to grant it: a bare Xvfb leaves every window as it is.
function startWindowManager() {
  if (spawnSync('which', ['openbox']).status !== 0) return null
  const wm = spawn('openbox', ['--sm-disable'], { env: process.env, stdio: 'ignore' })
  return wm
}
// The window manager has taken the display once it names its check window on the root.
const windowManagerUp = () => /window id/.test(spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).stdout ?? '')
const realKey = (session, k) =>
  session
    .cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: k }, { type: 'keyUp', value: k }] }] })
    .then(() => session.cmd('DELETE', '/actions'))
const ESCAPE = '\uE00C'
const fullscreenTitle = () => document.querySelector('[data-testid="document-reader"] button[title="全屏"], [data-testid="document-reader"] button[title="退出全屏"]')?.title ?? ''

test('a PDF shown as a slide show steps through its pages; Escape leaves full screen, a second one closes', async () => {
  const home = makeHome('docreader')
  const wm = startWindowManager()
  let studio
  try {
    if (wm) assert.ok(await until(windowManagerUp, { interval: 100 }), 'the window manager did not take the display')
    studio = await startStudio(home, { name: 'docreader' })
    const { session } = studio
    const pdf = realPdfPages(home.files, 8)
    const outcome = await importBookFile(session, pdf, 1)
    assert.equal(outcome.error, undefined, outcome.error)
    const [book] = outcome.books
    await studio.exposed(`app.openBook(${JSON.stringify(book.id)})`)
    await session.waitFor(() => !!document.querySelector('[data-testid="pdf-choice"] [data-mode="slides"]'), { what: 'the PDF reader choice' })
    await clickWhenFree(session, '[data-testid="pdf-choice"] [data-mode="slides"]')
    let s = await waitState(session, "s.loading === 'false' && s.counter === '1 / 8'", 'the PDF slide show to open', 60_000)
    assert.equal(s.error, '')
    const drawn = () => {
      const c = document.querySelector('.pdf-slide-canvas')
      const v = document.querySelector('[data-testid="document-pdf"]')
      return c && v ? { vp: `${v.clientWidth}x${v.clientHeight}`, w: c.width, h: c.height, cssW: Math.round(c.getBoundingClientRect().width), slide: v.dataset.slide, cached: v.dataset.cached, drawn: v.dataset.drawn, kind: document.querySelector('.document-reader-kind').textContent } : null
    }
    // Ready for a shot: the page-change effect over, slide `index` shown and drawn at least at twice its
    // on-screen width (as it is after every redraw), nothing animating, and two frames drawn since.
    const pdfSettled = (index, what) =>
      session.settled(
        `function () { const d = (${drawn})(); return d && d.slide === '${index}' && d.w >= d.cssW * 1.9 && !document.querySelector('.document-slide-fx-layer')?.childElementCount }`,
        { what },
      )
    const first = await session.execute(drawn)
    console.log('pdf slide 1', JSON.stringify(first))
    // pdf.js puts its worker code into the page itself only when its worker thread could not start.
    console.log('pdf.js worker code in the page', await session.execute(() => !!globalThis.pdfjsWorker))
    assert.equal(first.kind, 'PDF 演示模式')
    assert.ok(first.w >= first.cssW * 1.9, JSON.stringify(first))
    await pdfSettled(0, 'PDF slide 1 drawn')
    await studio.shot('pdf-slide-1')
    for (let i = 2; i <= 4; i++) {
      await session.execute(key('ArrowRight'))
      await waitState(session, `s.counter === '${i} / 8'`, `PDF slide ${i}`)
      await pdfSettled(i - 1, `PDF slide ${i} drawn`)
    }
    const at4 = await session.execute(drawn)
    console.log('pdf slide 4', JSON.stringify(at4))
    assert.equal(at4.slide, '3')
    // Only the shown slides and their neighbours were ever drawn: pages 1 to 5 and (wrapping) page 8.
    for (const d of at4.drawn.split(',').map(Number)) assert.ok([7, 0, 1, 2, 3, 4].includes(d), at4.drawn)
    // A quick flick turns the page; a slow drag springs back.
    await dragFrame(session, 4, -40, 0, '[data-testid="document-pdf"]')
    await waitState(session, "s.counter === '5 / 8'", 'the flick to turn the PDF slide')
    await pdfSettled(4, 'PDF slide 5 drawn after the flick')
    // 24 moves 60 ms apart take 1.4 s when every move is drawn in time; the log shows how long it took.
    // The page logs when the moves arrive and how long its frames take during the drag.
    await session.execute(() => {
      const p = { moves: [], frames: [] }
      window.__dragProbe = p
      window.addEventListener('pointermove', () => p.moves.push(Math.round(performance.now())), true)
      let last = performance.now()
      const tick = (t) => {
        p.frames.push(Math.round(t - last))
        last = t
        if (p.frames.length < 4000) requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
      p.lag = []
      let due = performance.now() + 10
      const timer = setInterval(() => {
        p.lag.push(Math.round(performance.now() - due))
        due = performance.now() + 10
        if (p.lag.length > 3000) clearInterval(timer)
      }, 10)
    })
    // A second without input first: how long the reader's frames take at rest.
    await sleep(1000)
    const framesAtRest = await session.execute(() => ({ frames: window.__dragProbe.frames.length, maxTimerLag: Math.max(...window.__dragProbe.lag), timers: window.__dragProbe.lag.length }))
    const dragStart = Date.now()
    await dragFrame(session, 24, -10, 60, '[data-testid="document-pdf"]')
    const probe = await session.execute((framesAtRest) => {
      const p = window.__dragProbe
      const gaps = p.moves.slice(1).map((t, i) => t - p.moves[i])
      return { framesAtRest, moves: p.moves.length, maxMoveGap: Math.max(...gaps), longestFrames: [...p.frames].sort((a, b) => b - a).slice(0, 5), frames: p.frames.length }
    }, framesAtRest)
    console.log('pdf slow drag ms', Date.now() - dragStart, JSON.stringify(probe))
    // While dragged the neighbour is shown under the effect; after the release the starting slide comes
    // back (on a loaded machine that can take a few seconds) and stays.
    // The neighbour is drawn when the swipe begins; the slide it springs back to is drawn after it ends.
    await session.settled(() => !document.querySelector('.document-slide-fx-layer')?.childElementCount, { what: 'the PDF slow drag to end' })
    await waitState(session, "s.counter === '5 / 8'", 'the slow drag to spring back')
    await sleep(1500)
    const afterDrag = await session.execute(readerState)
    const drawnNow = await session.execute(() => document.querySelector('[data-testid="document-pdf"]')?.dataset.drawn ?? '')
    assert.equal(afterDrag.counter, '5 / 8', JSON.stringify({ ...afterDrag, drawnNow }))
    await session.execute(key('ArrowLeft'))
    await waitState(session, "s.counter === '4 / 8'", 'back on PDF slide 4')
    await pdfSettled(3, 'PDF slide 4 drawn')
    await session.click('button[title="上一张幻灯片"]')
    await waitState(session, "s.counter === '3 / 8'", 'the previous PDF slide')
    await pdfSettled(2, 'PDF slide 3 drawn')
    await studio.shot('pdf-slide-3')

    // Full screen, then Escape: the window leaves full screen and the reader stays; Escape again closes it.
    const before = await session.execute(() => ({ w: window.outerWidth, h: window.outerHeight, sw: screen.width, sh: screen.height }))
    if (!wm) console.log('no window manager installed: the full-screen steps are skipped')
    else {
      await session.click('button[title="全屏"]')
      await session.waitFor(`function () { return (${fullscreenTitle})() === '退出全屏' }`, { timeout: 45_000, what: 'full screen on' })
      const full = await session.waitFor(
        () => (window.outerWidth === screen.width && window.outerHeight === screen.height ? { w: window.outerWidth, h: window.outerHeight } : null),
        { timeout: 45_000, what: 'the window to fill the screen' },
      )
      console.log('full screen', JSON.stringify({ before, full }))
      // The slide is fitted again to the larger window and drawn for it.
      const refitted = await session.waitFor(
        `function () { const d = (${drawn})(); return d && d.cssW > ${first.cssW} + 40 && d.w >= d.cssW * 1.9 ? d : null }`,
        { timeout: 45_000, what: 'the slide refitted to the full screen and drawn for it' },
      )
      console.log('pdf slide refitted', JSON.stringify(refitted))
      await pdfSettled(2, 'PDF slide 3 drawn full screen')
      await studio.shot('pdf-fullscreen')
      assert.equal((await session.execute(readerState)).counter, '3 / 8')
      await realKey(session, ESCAPE)
      await session.waitFor(`function () { return (${fullscreenTitle})() === '全屏' }`, { timeout: 45_000, what: 'full screen off after Escape' })
      assert.ok(await session.execute(readerState), 'the reader stays open after the first Escape')
      await session.waitFor(`function () { const d = (${drawn})(); return d && d.cssW === ${first.cssW} ? d : null }`, {
        timeout: 45_000,
        what: 'the slide refitted to the window',
      })
      await pdfSettled(2, 'PDF slide 3 drawn in the window again')
      await studio.shot('pdf-after-escape')
    }
    await realKey(session, ESCAPE)
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the reader to close on Escape' })
  } finally {
    await studio?.stop()
    wm?.kill()
  }
})
