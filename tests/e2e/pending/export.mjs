// Export in the real studio: a real PDF imported, its export flyout and the
// book-program dialog in WebKitGTK, the book program written through the
// native save dialog and packed, verified by zeft-packer; and a staged export
// cancelled midway leaves no session folder behind.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { readStore, studioBinary, withStudio } from '../lib/studio.mjs'
import { realPdf } from '../lib/fixtures.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// Every folder below `root` whose name starts with `prefix`.
function foldersNamed(root, prefix) {
  const out = []
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (!e.isDirectory()) continue
      if (e.name.startsWith(prefix)) out.push(path.join(dir, e.name))
      walk(path.join(dir, e.name))
    }
  }
  if (existsSync(root)) walk(root)
  return out
}

test('a real PDF exports as a book program that zeft-packer verifies; a cancelled export leaves nothing', async () => {
  await withStudio('export', {}, async (studio, home) => {
    const { session } = studio
    const pdf = realPdf(home.files)
    await session.click('[data-testid="import-menu-button"]')
    await session.sendKeys('[data-testid="book-file-input"]', pdf)
    await session.waitFor(() => {
      const app = document.getElementById('app')._vnode.component.exposed
      return app.shelfState().pages.flat().length > 0
    }, { timeout: 240_000, what: 'the import to finish' })
    const [book] = await readStore(studio, 'books')

    // The export flyout: the packer beside the studio is found, EXE is offered.
    await session.execute(`function (id) {
      const app = document.getElementById('app')._vnode.component.exposed
      const shelf = app.shelf3d && 'value' in app.shelf3d ? app.shelf3d.value : app.shelf3d
      shelf.$emit('book-contextmenu', { bookId: id, clientX: 320, clientY: 240 })
    }`, book.id)
    await session.hover('[data-testid="book-menu-export"]')
    await session.waitFor(() => {
      const exe = document.querySelector('[data-testid="book-menu-export-exe"]')
      return !!exe && !exe.disabled
    }, { timeout: 30_000, what: 'the EXE entry to be offered' })
    assert.equal(await session.execute('function () { return document.querySelector(\'[data-testid="book-menu-export-tag"]\').textContent }'), 'PDF')
    await studio.shot('export-menu')
    await session.click('[data-testid="book-menu-export-exe"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="export-dialog"]'))
    await studio.shot('export-dialog')

    // Confirm; the native save dialog takes the path typed into its name field.
    const output = path.join(home.files, 'lane-book.exe')
    await session.click('[data-testid="export-confirm"]')
    await sleep(2500)
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a'], { env: home.env })
    execFileSync('xdotool', ['type', '--delay', '10', output], { env: home.env })
    execFileSync('xdotool', ['key', 'Return'], { env: home.env })
    const notice = await session.waitFor(() => {
      const n = document.querySelector('[data-testid="export-notice"]')
      return n ? { title: n.querySelector('strong').textContent, detail: n.querySelector('p').textContent } : null
    }, { timeout: 600_000, what: 'the book program to be packed' })
    await studio.shot('export-done')
    assert.deepEqual(notice, { title: '已导出EXE', detail: output })
    const packer = path.join(path.dirname(studioBinary()), 'resources/zeft/zeft-packer')
    execFileSync(packer, ['verify', '--book', output])
    assert.deepEqual(foldersNamed(home.root, 'qv-bookshelf-zeft').flatMap((d) => readdirSync(d)), [])

    // A staged export cancelled midway: its session folder is gone.
    const left = await session.executeAsync(`function () {
      const post = (cmd, args) => window.__qvShell.post({ kind: 'invoke', cmd, args })
      return (async () => {
        const id = await post('zeft_export_start', { title: 'cancel me' })
        await post('zeft_export_write', { session: id, path: 'index.html', dataBase64: btoa('<p>x</p>') })
        await post('zeft_export_cancel', { session: id })
        try { await post('zeft_export_write', { session: id, path: 'a', dataBase64: '' }); return 'still there' } catch (e) { return String(e && e.message || e) }
      })()
    }`)
    assert.equal(left, '导出会话已失效，请重新发起导出。')
    assert.deepEqual(foldersNamed(home.root, 'cancel_me'), [])
  })
})
