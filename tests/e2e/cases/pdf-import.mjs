// Main road: a PDF picked through the import menu's file input becomes a book
// in the library database and on the displayed shelf.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { statSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, readStore, withStudio } from '../lib/studio.mjs'
import { realPdf } from '../lib/fixtures.mjs'

test('a real PDF picked in the import menu is stored and shown on the shelf', async () => {
  await withStudio('pdf-import', {}, async (studio, home) => {
    const { session } = studio
    const pdf = realPdf(home.files)
    const title = path.basename(pdf, '.pdf')

    await session.click('[data-testid="import-menu-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
    await studio.shot('import-menu')
    await session.sendKeys('[data-testid="book-file-input"]', pdf)
    // The notice is short-lived; the shelf's state is what stays.
    const outcome = await session.waitFor(() => {
      const error = document.querySelector('[data-testid="import-error"] p')
      if (error) return { error: error.textContent }
      const titles = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().map((b) => b.title)
      return titles.length ? { titles } : null
    }, { timeout: 240_000, what: 'the import to finish' })
    await studio.shot('imported')
    await endNewBookFlash(session)
    assert.deepEqual(outcome, { titles: [title] })
    const books = await readStore(studio, 'books')
    assert.deepEqual(books.map((b) => b.title), [title])
    const shown = await studio.exposed('return app.shelfState()')
    assert.equal(shown.pages.flat()[0].id, books[0].id)
    // Every byte of the picked file was read into the stored package.
    const packages = await readStore(studio, 'book_packages')
    const text = books[0].packageText || packages.find((p) => p.id === books[0].id)?.packageText
    const pdfEntry = JSON.parse(text).files.find((f) => f.kind === 'pdf')
    assert.equal(Buffer.from(pdfEntry.data, 'base64').length, statSync(pdf).size)
  })
})
