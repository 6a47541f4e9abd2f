// Text, e-book and Office import and the e-book reader in the real studio: a
// text novel, an EPUB, a Word and a PowerPoint file built here are imported
// through the import menu, each shows its cover and title on the shelf; the
// EPUB reads (pages, contents, font size, flow, read-aloud through a stub
// voice), reopens at its saved position, and its hostile section runs nothing.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import path from 'node:path'
import { importBookFile, makeHome, readStore, shotDir, startStudio } from '../lib/studio.mjs'
import { decodePng, meanBrightness } from '../lib/png.mjs'
import { EPUB_CHAPTERS, readmeDocx, readmePptx, testDocx, testEpub, testPptx, textNovel } from '../../../web/tests/browser/fixtures/ebook-fixtures.mjs'
import { until } from '../lib/until.mjs'

const shelfBooks = () =>
  document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().map((b) => ({ id: b.id, title: b.title }))


const pngSize = (buf) => (buf.subarray(1, 4).toString('latin1') === 'PNG' ? [buf.readUInt32BE(16), buf.readUInt32BE(20)] : null)
const officeCovers = {}

// A voice that only records what it is asked to say.
function installStubVoice() {
  const spoken = []
  window.__spoken = spoken
  window.SpeechSynthesisUtterance = class {
    constructor(text) { this.text = text; this.rate = 1; this.volume = 1; this.voice = null; this.lang = '' }
  }
  const synth = {
    getVoices: () => [{ name: '测试语音', lang: 'zh-CN', voiceURI: 'lane-voice', localService: true, default: true }],
    speak(u) { spoken.push({ length: u.text.length, rate: u.rate, text: u.text.slice(0, 12) }) },
    cancel() {}, pause() {}, resume() {},
    addEventListener() {}, removeEventListener() {},
  }
  Object.defineProperty(window, 'speechSynthesis', { configurable: true, get: () => synth })
}

const readerState = () => {
  const r = document.querySelector('[data-testid="epub-reader"]')
  if (!r) return null
  return {
    cfi: r.dataset.cfi, flow: r.dataset.flow, font: r.dataset.fontSize, speaking: r.dataset.speaking,
    footer: r.querySelector('[data-testid="epub-footer"]').textContent, error: r.querySelector('[data-testid="epub-error"]')?.textContent ?? '',
  }
}

// A page function (as source) that sees the reader state as `s` and its argument as `arg`.
const withState = (body) => `function (arg) { const s = (${readerState})(); ${body} }`

test('text, EPUB, Word and PowerPoint files import with covers; the EPUB reads and reopens where it was left', async () => {
  const home = makeHome('ebooks')
  let studio
  try {
    studio = await startStudio(home, { name: 'ebooks' })
    let { session } = studio
    await session.execute(() => { localStorage.setItem('qv-daverazez.readingProgressEnabled', 'true') })

    const files = [textNovel(home.files), await testEpub(home.files), await testDocx(home.files), await testPptx(home.files),
      await readmePptx(home.files), await readmeDocx(home.files)]
    const expected = ['山城夜话', '渡口的灯', '季度报告', '年度计划', 'board-slides', 'readme-notes']
    for (let i = 0; i < files.length; i++) {
      const outcome = await importBookFile(session, files[i], i + 1)
      assert.equal(outcome.error, undefined, `import of ${files[i]}: ${outcome.error}`)
    }
    await studio.shot('shelf')
    const books = await session.execute(shelfBooks)
    assert.deepEqual(books.map((b) => b.title).sort(), [...expected].sort())
    const byTitle = Object.fromEntries(books.map((b) => [b.title, b]))
    // Every book stores its own cover picture, which the shelf shows (see the shot).
    const records = await readStore(studio, 'books')
    const packages = await readStore(studio, 'book_packages')
    const sizes = {}
    for (const title of expected) {
      const rec = records.find((r) => r.id === byTitle[title].id)
      const pkg = JSON.parse(rec.packageText || packages.find((p) => p.id === rec.id).packageText)
      const cover = pkg.files.find((f) => f.kind === 'cover' && f.fileName === pkg.request.appIcon)
      assert.ok(cover, `${title} has a cover file`)
      sizes[title] = pngSize(Buffer.from(cover.data, 'base64'))
      officeCovers[title] = [pkg.request.coverWidth, pkg.request.coverHeight]
    }
    assert.deepEqual(sizes['山城夜话'], [900, 1200])
    assert.deepEqual(sizes['渡口的灯'], [300, 420])
    // The first page and the first slide were photographed in the sandboxed frame, not drawn.
    for (const t of ['季度报告', '年度计划']) {
      // The stored size is the picture's own.
      assert.deepEqual(sizes[t], officeCovers[t])
      assert.notDeepEqual(sizes[t], [900, 1200], `${t} fell back to the text cover`)
    }
    assert.deepEqual(sizes['年度计划'], [960, 540])
    // Made as converters make them from a README: the slide's white comes from its master and theme, the
    // Word text is one long page without breaks. Each cover is the photographed first page, white paper with
    // dark text as the reader shows it (it was the text cover, or a near-black slide).
    for (const t of ['board-slides', 'readme-notes']) {
      assert.notDeepEqual(sizes[t], [900, 1200], `${t} fell back to the text cover`)
      const rec = records.find((r) => r.id === byTitle[t].id)
      const pkg = JSON.parse(rec.packageText || packages.find((p) => p.id === rec.id).packageText)
      const png = Buffer.from(pkg.files.find((f) => f.kind === 'cover').data, 'base64')
      writeFileSync(path.join(shotDir(), `ebooks-cover-${t}.png`), png)
      const img = decodePng(png)
      const whole = meanBrightness(img, { x: 0, y: 0, width: img.width, height: img.height })
      assert.ok(whole > 200 && whole < 252, `${t}: cover brightness ${whole.toFixed(1)} (white paper with dark text)`)
      console.log(`cover of ${t}: ${img.width}×${img.height}, mean brightness ${whole.toFixed(1)}`)
    }
    assert.deepEqual(sizes['board-slides'], [960, 540])

    // The EPUB's record loses its author, as when the book's details could not be read at
    // import: the reader's report at the first opening writes it back.
    await session.executeAsync(`function (id) {
      return new Promise((resolve, reject) => {
        const open = indexedDB.open('qv-bookshelf')
        open.onsuccess = () => {
          const store = open.result.transaction('books', 'readwrite').objectStore('books')
          const get = store.get(id)
          get.onsuccess = () => { const put = store.put({ ...get.result, author: '' }); put.onsuccess = () => { open.result.close(); resolve(true) }; put.onerror = () => reject(put.error) }
        }
        open.onerror = () => reject(open.error)
      })
    }`, byTitle['渡口的灯'].id)

    // The progress switch is read at start-up: restart on the same home.
    await studio.stop()
    studio = await startStudio(home, { name: 'ebooks' })
    session = studio.session
    const id = byTitle['渡口的灯'].id
    await session.waitFor((bookId) => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().some((b) => b.id === bookId),
      { timeout: 60_000, what: 'the stored EPUB on the shelf' }, id)
    await session.execute(installStubVoice)
    await studio.exposed(`app.openBook(${JSON.stringify(id)})`)
    const opened = await session.waitFor(withState('return s && (s.cfi || s.error) ? s : null'), { timeout: 60_000, what: 'the EPUB to open' })
    assert.equal(opened.error, '')
    assert.match(opened.footer, /序章 灯下/)
    await studio.shot('paginated')
    // The book's own authors are back in its record.
    let stored
    await until(async () => (stored = (await readStore(studio, 'books')).find((r) => r.id === id))?.author === '周远, 沈舟', { timeout: 10_000 })
    assert.equal(stored.author, '周远, 沈舟')
    assert.equal(stored.title, '渡口的灯')

    // Next page; after the click on the on-screen button a real → still turns pages (the button hands the
    // keyboard back to the reader).
    const click = await session.pointerClick('[data-testid="epub-next"]')
    assert.equal(click.detail, 1, 'a pointer click')
    const turned = await session.waitFor(withState('return s.cfi !== arg ? s : null'), { what: 'a page turn' }, opened.cfi)
    assert.ok(turned.cfi)
    await session.pressKeys('\uE014')
    await session.waitFor(withState('return s.cfi !== arg ? s : null'), { timeout: 30_000, what: '→ after a click on the next button' }, turned.cfi)

    // Contents: the tree lists the chapters with the nested entry; a jump lands in the chapter.
    for (const chapter of [EPUB_CHAPTERS[1], EPUB_CHAPTERS[2]]) {
      // On a loaded machine a click can land while the contents bar is still settling and be lost: the jump is
      // tried again (at most three times) rather than waited for in vain.
      for (let attempt = 1; ; attempt++) {
        if (!(await session.execute(() => !!document.querySelector('[data-testid="epub-toc"]')))) await session.click('[data-testid="epub-toc-button"]')
        const labels = await session.waitFor(() => [...document.querySelectorAll('[data-testid="epub-toc"] .epub-toc__label')].map((b) => b.textContent.trim()), { what: 'the contents bar' })
        assert.deepEqual(labels, [EPUB_CHAPTERS[0], EPUB_CHAPTERS[1], `${EPUB_CHAPTERS[1]} · 下`, EPUB_CHAPTERS[2], EPUB_CHAPTERS[3]])
        await session.execute((t) => [...document.querySelectorAll('[data-testid="epub-toc"] .epub-toc__label')].find((b) => b.textContent.trim() === t).click(), chapter)
        try {
          await session.waitFor(withState('return s.footer.includes(arg) && !document.querySelector(\'[data-testid="epub-toc"]\')'), { what: `the jump to ${chapter}` }, chapter)
          break
        } catch (e) {
          if (attempt >= 3) throw e
        }
      }
    }
    // The hostile section was shown: none of its scripts, handlers or links ran.
    assert.equal(await session.execute(() => window.__bookScriptRan ?? null), null)

    // Font size 100 → 120, and the page stays in the same chapter.
    await session.click('[data-testid="epub-font-up"]')
    await session.click('[data-testid="epub-font-up"]')
    await session.waitFor(withState("return s.font === '120'"), { what: 'font size 120' })
    assert.match(await session.execute(() => document.querySelector('[data-testid="epub-font-size"]').textContent), /120%/)

    // Read-aloud through the stub voice; a rate change restarts at the current word with the new rate.
    await session.click('[data-testid="epub-speak"]')
    const spoken = await session.waitFor(() => window.__spoken.length ? window.__spoken : null, { what: 'the first spoken chunk' })
    assert.ok(spoken[0].length > 0 && spoken[0].length <= 8000)
    assert.equal((await session.execute(readerState)).speaking, 'true')
    await session.click('[data-testid="epub-speak"] + button')
    await session.waitFor(() => !!document.querySelector('[data-testid="epub-rate"]'), { what: 'the voice popover' })
    await session.execute(() => { const r = document.querySelector('[data-testid="epub-rate"]'); r.value = '1.5'; r.dispatchEvent(new Event('input', { bubbles: true })) })
    const afterRate = await session.waitFor(() => window.__spoken.length >= 2 ? window.__spoken : null, { what: 'speech restarted at the new rate' })
    assert.equal(afterRate.at(-1).rate, 1.5)
    await session.execute(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })))
    await session.waitFor(() => !document.querySelector('[data-testid="epub-rate"]') && !!document.querySelector('[data-testid="epub-reader"]'), { what: 'Escape closing only the popover' })
    await session.click('[data-testid="epub-speak"]')
    await session.waitFor(withState("return s.speaking === 'false'"), { what: 'speech stopped' })

    // Scrolled flow; a step forward moves the position.
    await session.click('[data-testid="epub-flow"]')
    const scrolled = await session.waitFor(withState("return s.flow === 'scrolled' && s.cfi ? s : null"), { what: 'scrolled flow' })
    assert.equal(await session.execute(() => !!document.querySelector('[data-testid="epub-columns"]')), false)
    await new Promise((r) => setTimeout(r, 800))
    await studio.shot('scrolled')
    await session.click('[data-testid="epub-next"]')
    const stepped = await session.waitFor(withState('return s.cfi !== arg ? s : null'), { timeout: 10_000, what: 'a scrolled step' }, scrolled.cfi)

    assert.ok(stepped.cfi)

    // Back to paginated flow at 100 %, one page on; closing saves that position and reopening lands on it.
    await session.click('[data-testid="epub-flow"]')
    await session.waitFor(withState("return s.flow === 'paginated'"), { what: 'paginated flow' })
    await session.clickDelivered('[data-testid="epub-font-down"]')
    await session.clickDelivered('[data-testid="epub-font-down"]')
    await session.waitFor(withState("return s.font === '100'"), { what: 'font size 100' })
    await new Promise((r) => setTimeout(r, 1000))
    const before = await session.execute(readerState)
    await session.click('[data-testid="epub-next"]')
    await session.waitFor(withState('return s.cfi !== arg ? s : null'), { what: 'a page turn' }, before.cfi)
    await new Promise((r) => setTimeout(r, 1000))
    const left = await session.execute(readerState)
    await session.click('[data-testid="epub-close"]')
    await session.waitFor(() => !document.querySelector('[data-testid="epub-reader"]'), { what: 'the reader to close' })
    const saved = await session.execute((bookId) => JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1'))[bookId], id)
    assert.equal(saved.kind, 'epub')
    assert.equal(saved.position, left.cfi)
    await studio.exposed(`app.openBook(${JSON.stringify(id)})`)
    const reopened = await session.waitFor(withState('return s && s.cfi ? s : null'), { timeout: 60_000, what: 'the reopened EPUB' })
    assert.equal(reopened.cfi, saved.position)
    assert.equal(reopened.footer, left.footer)
    await studio.shot('reopened')

    // The text novel opens in the same reader with its chapters.
    await session.click('[data-testid="epub-close"]')
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['山城夜话'].id)})`)
    const novel = await session.waitFor(withState('return s && s.cfi ? s : null'), { timeout: 60_000, what: 'the text novel' })
    assert.match(novel.footer, /第一章 第1夜/)
    await studio.shot('text-novel')

    // A saved position that no longer resolves (this book's body starts at section 0) is dropped: the book opens at its start.
    await session.click('[data-testid="epub-close"]')
    const novelId = byTitle['山城夜话'].id
    await session.execute((bookId) => {
      const map = JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1') || '{}')
      map[bookId] = { kind: 'epub', position: 'epubcfi(/6/98!/4/2/1:0)', fraction: 0.5, label: '', updatedAt: Date.now() }
      localStorage.setItem('qv-daverazez.readingProgress.v1', JSON.stringify(map))
    }, novelId)
    await studio.exposed(`app.openBook(${JSON.stringify(novelId)})`)
    const healed = await session.waitFor(withState('return s && (s.cfi || s.error) ? s : null'), { timeout: 60_000, what: 'the novel with a stale position' })
    assert.equal(healed.error, '')
    assert.match(healed.footer, /第一章 第1夜/)
    // The reader saves the position it opened at a moment later (a busy page: later still), over the stale one.
    await session.waitFor(
      (bookId) => JSON.parse(localStorage.getItem('qv-daverazez.readingProgress.v1'))[bookId]?.position !== 'epubcfi(/6/98!/4/2/1:0)',
      { what: 'the stale position replaced' },
      novelId,
    )

    // Another reading skin reopens the book where it was, in that skin.
    const skinBefore = await session.execute(() => document.querySelector('[data-testid="epub-reader"]').dataset.skin)
    await session.click('[data-testid="epub-skin"]')
    await session.execute(() => document.querySelectorAll('.epub-popover--list button')[1].click())
    const skinned = await session.waitFor(withState('return s.cfi && document.querySelector(\'[data-testid="epub-reader"]\').dataset.skin !== arg ? s : null'), { timeout: 30_000, what: 'the new skin' }, skinBefore)
    assert.match(skinned.footer, /第一章 第1夜/)
    await studio.shot('skin')

    // Auto-turn every 3 seconds turns a page by itself.
    await session.execute(() => document.querySelector('[title="自动翻页间隔"]').click())
    await session.execute(() => [...document.querySelectorAll('.epub-popover button')].find((b) => b.textContent.trim() === '3 秒').click())
    await session.click('[data-testid="epub-auto-turn"]')
    await session.waitFor(withState('return s.cfi !== arg ? s : null'), { timeout: 10_000, what: 'an automatic page turn' }, skinned.cfi)
    await session.click('[data-testid="epub-auto-turn"]')

    // End goes to the last chapter, also when it lands while the last automatic turn is still under way.
    await session.execute(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true })))
    await session.waitFor(withState("return s.footer.includes('第四章') ? s : null"), { timeout: 8_000, what: 'the last chapter' })
  } catch (e) {
    // What the reader showed when the case failed.
    await studio?.shot('failure').catch(() => {})
    console.error('reader state at failure:', JSON.stringify(await studio?.session.execute(readerState).catch(() => null)))
    throw e
  } finally {
    await studio?.stop()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
