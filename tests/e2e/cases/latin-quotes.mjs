// English text in books is set with a Latin font: in the Word reader and the e-book reader of the
// real studio (Chinese locale), the apostrophe and the curly quotes of an English line are measured as
// drawn and must be narrow. A CJK font in front would draw them full-width ("library’ s"); the Chinese
// line beside them still gets its full-width ideographs.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { importBookFile, makeHome, startStudio } from '../lib/studio.mjs'
import { ELEMENT_KEY } from '../lib/webdriver.mjs'
import { latinDocx, latinEpub } from '../lib/latin-text-fixtures.mjs'


// Runs in the book's document: the drawn width of the first ’ “ ” and of one ideograph, in px and in
// em of their own text, with the font the engine was asked for.
function measureGlyphs(root) {
  const doc = root.ownerDocument
  const out = {}
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node; (node = walker.nextNode()); ) {
    for (const [label, ch] of [['apostrophe', '’'], ['open', '“'], ['close', '”'], ['ideograph', '书']]) {
      const at = node.data.indexOf(ch)
      if (at < 0 || out[label]) continue
      const range = doc.createRange()
      range.setStart(node, at)
      range.setEnd(node, at + 1)
      const parent = node.parentElement
      const style = getComputedStyle(parent)
      // The Word view scales its pages to the width: the em is taken at the same scale as the drawn width.
      const scale = parent.getBoundingClientRect().width / parent.offsetWidth
      const width = range.getBoundingClientRect().width
      const em = parseFloat(style.fontSize) * scale
      out[label] = { width: +width.toFixed(2), em: +em.toFixed(2), ratio: +(width / em).toFixed(3), family: style.fontFamily }
    }
  }
  return out
}

function assertNarrowQuotes(where, m) {
  console.log(where, JSON.stringify(m))
  for (const label of ['apostrophe', 'open', 'close', 'ideograph']) assert.ok(m[label], `${where}: no ${label} found`)
  // The ideograph shows the measure works: a full em.
  assert.ok(m.ideograph.ratio > 0.8, `${where}: ideograph ${JSON.stringify(m.ideograph)}`)
  // A Latin font draws ’ at about a third of an em and “ ” at about half of one; a CJK font draws each a
  // full em, as wide as the ideograph.
  for (const label of ['apostrophe', 'open', 'close']) {
    assert.ok(m[label].ratio < 0.6 && m[label].width < 0.6 * m.ideograph.width, `${where}: ${label} ${JSON.stringify(m[label])}`)
  }
  assert.ok(m.apostrophe.ratio < 0.45, `${where}: apostrophe ${JSON.stringify(m.apostrophe)}`)
}

test('curly quotes and apostrophes in English text are narrow in the Word and e-book readers', async () => {
  const home = makeHome('latin-quotes')
  let studio
  try {
    studio = await startStudio(home, { name: 'latin-quotes' })
    const { session } = studio
    const docx = await latinDocx(home.files)
    const epub = await latinEpub(home.files)
    let outcome = await importBookFile(session, docx, 1)
    assert.equal(outcome.error, undefined, outcome.error)
    outcome = await importBookFile(session, epub, 2)
    assert.equal(outcome.error, undefined, outcome.error)
    const byTitle = Object.fromEntries(outcome.books.map((b) => [b.title, b.id]))
    assert.ok(byTitle['latin-quotes'] && byTitle['Latin Quotes'], JSON.stringify(outcome.books))

    // Word: the document is drawn in a frame of its own.
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['latin-quotes'])})`)
    const state = await session.waitFor(() => {
      const r = document.querySelector('[data-testid="document-reader"]')
      return r && r.dataset.loading === 'false' ? { error: r.querySelector('[data-testid="document-error"]')?.textContent ?? '' } : null
    }, { timeout: 60_000, what: 'the Word document to open' })
    assert.equal(state.error, '')
    const frame = await session.find('[data-testid="document-frame"]')
    await session.cmd('POST', '/frame', { id: { [ELEMENT_KEY]: frame } })
    let word
    try {
      word = await session.waitFor(`function () {
        const w = document.getElementById('word')
        return w && w.textContent.includes('twice') ? (${measureGlyphs})(w) : null
      }`, { timeout: 30_000, what: 'the English line in the Word view' })
    } finally {
      await session.cmd('POST', '/frame/parent', {})
    }
    await studio.shot('word')
    assertNarrowQuotes('word', word)
    await session.click('.document-reader-close')
    await session.waitFor(() => !document.querySelector('[data-testid="document-reader"]'), { what: 'the Word reader to close' })

    // E-book: the section's document is the reader's own (foliate-js shows it in a frame of the page's origin).
    await studio.exposed(`app.openBook(${JSON.stringify(byTitle['Latin Quotes'])})`)
    const book = await session.waitFor(`function () {
      const r = document.querySelector('[data-testid="epub-reader"]')
      if (!r) return null
      const error = r.querySelector('[data-testid="epub-error"]')?.textContent
      if (error) return { error }
      const doc = document.querySelector('foliate-view')?.renderer?.getContents?.()[0]?.doc
      return doc && r.dataset.cfi && doc.body.textContent.includes('twice') ? (${measureGlyphs})(doc.body) : null
    }`, { timeout: 60_000, what: 'the English line in the e-book reader' })
    assert.equal(book.error, undefined, book.error)
    await studio.shot('epub')
    assertNarrowQuotes('epub', book)
  } finally {
    await studio?.stop()
    home.dispose()
  }
})
