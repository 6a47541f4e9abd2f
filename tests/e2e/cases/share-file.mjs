// A share file (.vylx) handed over on the command line is read through the
// qv-asset scheme and imported as a book.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, makeHome, readStore, startStudio } from '../lib/studio.mjs'
import { shareFile } from '../lib/fixtures.mjs'

test('a .vylx named on the command line opens as a book on the shelf', async () => {
  const home = makeHome('share-file')
  let studio
  try {
    // The file is written before the studio starts, so it must be given on the command line.
    const dir = path.join(home.files, '分享 文件')
    mkdirSync(dir)
    const vylx = await shareFile(dir, '车道分享.vylx', '车道分享的书')
    studio = await startStudio(home, { name: 'share-file', args: [vylx] })
    const { session } = studio
    // The notice is short-lived; the shelf's state is what stays.
    const outcome = await session.waitFor(() => {
      const error = document.querySelector('[data-testid="import-error"] p')
      if (error) return { error: error.textContent }
      const titles = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().map((b) => b.title)
      return titles.length ? { titles } : null
    }, { timeout: 90_000, what: 'the share file to be imported' })
    await endNewBookFlash(session)
    await studio.shot('opened')
    assert.deepEqual(outcome, { titles: ['车道分享的书'] })
    const books = await readStore(studio, 'books')
    assert.deepEqual(books.map((b) => b.title), ['车道分享的书'])
  } finally {
    await studio?.stop()
    home.dispose()
  }
})
