// Downloads from a book's page: an HTML folder book whose script clicks
// `<a download>` links while it loads (a blob, a data: address, its own files
// named like start-up files) writes nothing into the home or the download
// folder and leaves an existing file of the same name as it was; a download
// link the user clicks goes through the studio's save dialog and lands where
// the user chose.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, makeHome, startStudio } from '../lib/studio.mjs'
import { until } from '../lib/until.mjs'

const MARK = 'BOOK-PAYLOAD'

function writeBook(dir) {
  mkdirSync(path.join(dir, 'files'), { recursive: true })
  for (const name of ['bash_aliases', 'run-me.desktop', 'manual.txt']) writeFileSync(path.join(dir, 'files', name), `${MARK} ${name}\n`)
  writeFileSync(
    path.join(dir, 'index.html'),
    `<!doctype html><html><head><meta charset="utf-8"><title>下载书</title></head>
<body><h1>下载书</h1><p><a id="manual" href="files/manual.txt" download="manual.txt">说明书</a></p><pre id="probe">…</pre><script>
const links = [
  [URL.createObjectURL(new Blob(['${MARK} plain'], { type: 'text/plain' })), 'plain.txt'],
  ['data:text/plain,${MARK}%20profile', '.profile'],
  ['files/bash_aliases', '.bash_aliases'],
  ['files/run-me.desktop', 'run-me.desktop'],
  [URL.createObjectURL(new Blob(['${MARK} existing'], { type: 'text/plain' })), 'existing.txt'],
]
for (const [href, name] of links) {
  const a = document.createElement('a')
  a.href = href
  a.download = name
  document.body.appendChild(a)
  a.click()
}
// The link the user clicks later: the book's own bytes as a blob.
document.getElementById('manual').href = URL.createObjectURL(new Blob(['${MARK} manual.txt\\n'], { type: 'text/plain' }))
const probe = document.getElementById('probe')
probe.textContent = 'clicked ' + links.length
probe.dataset.done = '1'
</script></body></html>`,
  )
}

const shelfOf = (n) => {
  const error = document.querySelector('[data-testid="import-error"] p')?.textContent
  if (error) return { error }
  const list = document
    .getElementById('app')
    ._vnode.component.exposed.shelfState()
    .pages.flat()
    .map((b) => ({ id: b.id, title: b.title }))
  return list.length === n ? list : null
}

const listing = (dir) => readdirSync(dir).sort()

test("a book's page cannot write into the user's folders; a download the user clicks asks where", async () => {
  const home = makeHome('book-downloads')
  const userHome = path.join(home.root, 'home')
  const downloads = path.join(userHome, 'Downloads')
  const chosen = path.join(home.files, 'chosen')
  for (const d of [downloads, chosen]) mkdirSync(d, { recursive: true })
  writeFileSync(path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
  for (const d of [userHome, downloads]) writeFileSync(path.join(d, 'existing.txt'), 'KEEP ME\n')
  const before = { home: listing(userHome), downloads: listing(downloads) }
  writeBook(path.join(home.files, '下载书'))
  home.env.HOME = userHome
  home.env.QV_TEST_DIALOG_LOG = path.join(home.root, 'dialogs.log')
  home.env.QV_TEST_OPEN_PATH = path.join(home.files, '下载书')
  home.env.QV_TEST_SAVE_PATH = chosen
  const dialogs = () => (existsSync(home.env.QV_TEST_DIALOG_LOG) ? readFileSync(home.env.QV_TEST_DIALOG_LOG, 'utf8') : '')

  let studio
  try {
    studio = await startStudio(home, { name: 'book-downloads' })
    const { session } = studio
    await session.click('[data-testid="import-menu-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
    await session.execute(() =>
      [...document.querySelectorAll('[data-testid="import-menu"] button')]
        .find((b) => b.textContent.includes('选择 HTML 源码文件夹'))
        .click(),
    )
    const books = await session.waitFor(shelfOf, { timeout: 60_000, what: 'the folder import' }, 1)
    await endNewBookFlash(session)
    assert.ok(Array.isArray(books), JSON.stringify(books))

    await studio.exposed(`app.openBook(${JSON.stringify(books[0].id)})`)
    await session.waitFor(() => !!document.querySelector('[data-testid="html-reader"] iframe.html-reader-frame'), {
      timeout: 60_000,
      what: 'the HTML reader',
    })
    await session.switchToFrame('iframe.html-reader-frame')
    try {
      assert.equal(
        await session.waitFor(
          () => document.getElementById('probe')?.dataset.done === '1' && document.getElementById('probe').textContent,
          { timeout: 30_000, what: 'the book script' },
        ),
        'clicked 5',
      )
      // The user's own click: the engine's downloads are decided in order, so
      // once this one reached the dialog the five of the script were decided.
      await session.click('#manual')
    } finally {
      await session.parentFrame()
    }
    const saved = path.join(chosen, 'manual.txt')
    await until(() => existsSync(saved) && statSync(saved).size > 0, { timeout: 60_000 })
    assert.equal(readFileSync(saved, 'utf8'), `${MARK} manual.txt\n`)
    assert.deepEqual(
      dialogs()
        .split('\n')
        .filter((l) => l.startsWith('save-dialog')),
      ['save-dialog\t保存下载的文件\tmanual.txt'],
      'only the clicked download reached the save dialog',
    )
    await studio.shot('book-downloads')
  } finally {
    await studio?.stop()
  }
  try {
    assert.deepEqual(listing(userHome), before.home)
    assert.deepEqual(listing(downloads), before.downloads)
    for (const d of [userHome, downloads]) assert.equal(readFileSync(path.join(d, 'existing.txt'), 'utf8'), 'KEEP ME\n')
    assert.deepEqual(listing(chosen), ['manual.txt'])
  } finally {
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
