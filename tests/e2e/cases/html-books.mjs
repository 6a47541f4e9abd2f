// HTML books in the real studio: a folder picked in the native folder dialog
// and a zip picked in the import menu become books; each opens in the HTML
// reader from its unpacked folder, where the book's own script reads its own
// files and nothing outside its folder; deleting a book removes its folder.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { spawnSync } from 'node:child_process'
import { endNewBookFlash, makeHome, startStudio } from '../lib/studio.mjs'
import { until } from '../lib/until.mjs'

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
)
const hostOf = (folder) => 'f' + Buffer.from(folder).toString('hex')

// A book whose script tries its own style sheet and four ways out of its folder.
function writeBook(dir, title, secrets) {
  mkdirSync(path.join(dir, 'css'), { recursive: true })
  mkdirSync(path.join(dir, 'img'), { recursive: true })
  writeFileSync(path.join(dir, 'css', 'book.css'), 'body{background:#f4ecdc;color:#3a2412;font:20px serif;padding:40px}h1{color:#8a3b12}')
  writeFileSync(path.join(dir, 'img', 'cover.png'), PNG)
  writeFileSync(path.join(dir, 'empty.js'), '')
  const targets = {
    own: 'css/book.css',
    climb: '../book-sibling/secret.txt',
    encoded: '%2e%2e/book-sibling/secret.txt',
    sibling: `qv-asset://${hostOf('book-sibling')}/secret.txt`,
    studioScheme: `qv-asset://localhost/${encodeURIComponent(secrets.cache)}`,
    studioSibling: `qv-asset://localhost/${encodeURIComponent(secrets.sibling)}`,
  }
  writeFileSync(
    path.join(dir, 'index.html'),
    `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title><link rel="stylesheet" href="css/book.css"></head>
<body><h1>${title}</h1><p>这是一本用来试读的 HTML 电子书。</p><img src="img/cover.png" width="64" height="64"><script src="empty.js"></script>
<pre id="probe">…</pre><script>
const targets = ${JSON.stringify(targets)}
Promise.all(Object.entries(targets).map(async ([k, u]) => {
  try { const r = await fetch(u); return [k, r.ok ? 'read:' + (await r.text()).slice(0, 24) : 'status:' + r.status] }
  catch (e) { return [k, 'blocked'] }
})).then((all) => { const p = document.getElementById('probe'); p.textContent = JSON.stringify(Object.fromEntries(all), null, 1); p.dataset.done = '1' })
</script></body></html>`,
  )
}

// The shelf's books once there are `n`, or the import's error.
const shelfOf = (n) => {
  const error = document.querySelector('[data-testid="import-error"] p')?.textContent
  if (error) return { error }
  const list = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().map((b) => ({ id: b.id, title: b.title }))
  return list.length === n ? list : null
}

async function readBook(studio, id, label) {
  const { session } = studio
  await studio.exposed(`app.openBook(${JSON.stringify(id)})`)
  await session.waitFor(() => !!document.querySelector('[data-testid="html-reader"] iframe.html-reader-frame'), {
    timeout: 60_000,
    what: 'the HTML reader',
  })
  const src = await session.execute(() => document.querySelector('iframe.html-reader-frame').src)
  await session.switchToFrame('iframe.html-reader-frame')
  let probe
  try {
    probe = await session.waitFor(() => document.getElementById('probe')?.dataset.done === '1' && document.getElementById('probe').textContent, {
      timeout: 30_000,
      what: 'the book script',
    })
    // The book's page has drawn its probe's text before the shot.
    await session.settled(undefined, { what: 'the book page drawn' })
  } finally {
    await session.parentFrame()
  }
  await session.settled(undefined, { what: 'the reader drawn' })
  await studio.shot(label)
  await session.click('[data-testid="html-reader-close"]')
  await session.waitFor(() => !document.querySelector('[data-testid="html-reader"]'), { what: 'the reader to close' })
  return { src, probe: JSON.parse(probe) }
}

test('HTML folders and zips import, read only their own files, and leave with their book', async () => {
  const home = makeHome('html-books')
  const appData = path.join(home.env.XDG_DATA_HOME, 'rur.av.aduvaziri')
  const secrets = { cache: path.join(appData, 'open-cache', 'secret.txt'), sibling: path.join(appData, 'html-resources', 'book-sibling', 'secret.txt') }
  mkdirSync(path.dirname(secrets.cache), { recursive: true })
  mkdirSync(path.dirname(secrets.sibling), { recursive: true })
  writeFileSync(secrets.cache, 'CACHE-SECRET')
  writeFileSync(secrets.sibling, 'SIBLING-SECRET')
  writeBook(path.join(home.files, '折页书'), '折页书', secrets)
  const zipSource = path.join(home.files, 'zipped', 'site')
  writeBook(zipSource, '压缩包书', secrets)
  const zip = path.join(home.files, '压缩包书.zip')
  assert.equal(spawnSync('zip', ['-qr', zip, 'site'], { cwd: path.join(home.files, 'zipped') }).status, 0)
  home.env.QV_TEST_DIALOG_LOG = path.join(home.root, 'dialogs.log')
  home.env.QV_TEST_OPEN_PATH = path.join(home.files, '折页书')

  let studio
  try {
    studio = await startStudio(home, { name: 'html-books' })
    const { session } = studio

    // The folder, through the native folder dialog.
    await session.click('[data-testid="import-menu-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
    await studio.shot('import-menu')
    await session.execute(() => [...document.querySelectorAll('[data-testid="import-menu"] button')].find((b) => b.textContent.includes('选择 HTML 源码文件夹')).click())
    const first = await session.waitFor(shelfOf, { timeout: 60_000, what: 'the folder import' }, 1)
    // The new books' hop is not what this case looks at.
    await endNewBookFlash(session)
    assert.ok(Array.isArray(first), JSON.stringify(first))
    const [folderBook] = first
    assert.equal(folderBook.title, '折页书')
    assert.match(readFileSync(home.env.QV_TEST_DIALOG_LOG, 'utf8'), /folder-dialog\t选择电子书文件夹/)

    // The zip, through the zip item's file input.
    await session.sendKeys('[data-testid="html-zip-input"]', zip)
    const all = await session.waitFor(shelfOf, { timeout: 60_000, what: 'the zip import' }, 2)
    await endNewBookFlash(session)
    assert.ok(Array.isArray(all), JSON.stringify(all))
    const zipBook = all.find((b) => b.id !== folderBook.id)
    assert.equal(zipBook.title, '压缩包书')

    for (const [book, label] of [
      [folderBook, 'folder-book'],
      [zipBook, 'zip-book'],
    ]) {
      const { src, probe } = await readBook(studio, book.id, label)
      const folder = `book-${book.id.replace(/[^A-Za-z0-9_-]/g, '')}`
      assert.equal(src, `qv-asset://${hostOf(folder)}/index.html`)
      assert.match(probe.own, /^read:body\{background/)
      for (const k of ['climb', 'encoded', 'sibling', 'studioScheme', 'studioSibling']) assert.doesNotMatch(probe[k], /^read:/, `${k}: ${probe[k]}`)
      assert.ok(existsSync(path.join(appData, 'html-resources', folder, 'css', 'book.css')))
      assert.equal(readFileSync(path.join(appData, 'html-resources', folder, 'empty.js')).length, 0)
    }

    // Deleting the folder book removes its unpacked folder, and only that.
    const gone = `book-${folderBook.id.replace(/[^A-Za-z0-9_-]/g, '')}`
    await session.execute((id) => {
      const app = document.getElementById('app')._vnode.component.exposed
      const shelf = app.shelf3d && 'value' in app.shelf3d ? app.shelf3d.value : app.shelf3d
      shelf.$emit('book-contextmenu', { bookId: id, clientX: 320, clientY: 240 })
    }, folderBook.id)
    await session.click('[data-testid="book-menu-delete"]')
    // The confirmation names the book and shows its cover.
    const summary = await session.waitFor(() => {
      const box = document.querySelector('[data-testid="delete-confirm"] [data-testid="delete-book-summary"]')
      return box ? { title: box.querySelector('strong').textContent, cover: !!box.querySelector('img, svg') } : null
    }, { what: 'the book in the delete confirmation' })
    assert.deepEqual(summary, { title: folderBook.title, cover: true })
    await studio.shot('delete-confirm')
    await session.click('[data-testid="delete-confirm"] [data-testid="confirm-accept"]')
    await session.waitFor(shelfOf, { what: 'the book to go' }, 1)
    await until(() => !existsSync(path.join(appData, 'html-resources', gone)), { timeout: 10_000 })
    assert.deepEqual(readdirSync(path.join(appData, 'html-resources')).sort(), [`book-${zipBook.id.replace(/[^A-Za-z0-9_-]/g, '')}`, 'book-sibling'].sort())
  } finally {
    await studio?.stop()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
