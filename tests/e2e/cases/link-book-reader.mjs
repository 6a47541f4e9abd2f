// A link book in the real studio: its page opens in one child web view under
// the reader's header, even when the book is opened twice quickly; closing the
// reader closes the view.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { endNewBookFlash, makeHome, startStudio } from '../lib/studio.mjs'
import { until } from '../lib/until.mjs'
import { shareFileBytes } from '../../../web/tests/browser/fixtures/vyl-fixtures.mjs'

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>在线书</title></head>
<body style="margin:0;background:#1d3557;color:#f1faee;font:28px sans-serif;display:grid;place-items:center;height:100vh">
<div><h1>在线翻页电子书</h1><p>由车道的本地服务提供</p></div></body></html>`

// The child web views of the window, through the shell's own bridge.
const onlineViews = async () => {
  const answer = JSON.parse(await window.__qvShell.post({ kind: 'op', op: 'webview.list', args: {} }))
  return answer.value.map((v) => v.label).filter((l) => l.startsWith('online-reader-'))
}

test('a link book opens one child web view, even when opened twice quickly', async () => {
  const server = http.createServer((_req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
    res.end(PAGE)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const url = `http://127.0.0.1:${server.address().port}/book.html`
  const home = makeHome('link-book-reader')
  let studio
  try {
    const link = JSON.stringify({ magic: 'qv-link-book', version: 1, url, title: '车道在线书', author: '车道' })
    const vylx = path.join(home.files, '车道在线书.vylx')
    writeFileSync(vylx, await shareFileBytes({ title: '车道在线书', fileName: '车道在线书.vylx', packageText: link }, ''))
    studio = await startStudio(home, { name: 'link-book-reader', args: [vylx] })
    const { session } = studio
    const id = await session.waitFor(() => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat()[0]?.id ?? null, {
      timeout: 60_000,
      what: 'the link book on the shelf',
    })
    // The new book's hop is not what this case looks at.
    await endNewBookFlash(session)

    // Twice in a row: the second opening starts while the first one's view is being made.
    await studio.exposed(`app.openBook(${JSON.stringify(id)})`)
    await session.waitFor(() => !!document.querySelector('[data-testid="link-reader"]'), { what: 'the link reader' })
    await studio.exposed(`app.openBook(${JSON.stringify(id)})`)
    await session.waitFor(() => document.querySelector('[data-testid="link-reader"]')?.dataset.loading === '0', {
      timeout: 30_000,
      what: 'the online book to load',
    })
    await new Promise((r) => setTimeout(r, 1500))
    const views = await session.executeAsync(onlineViews)
    assert.equal(views.length, 1, JSON.stringify(views))
    assert.match(views[0], /^online-reader-[0-9a-f]{32}$/)
    assert.equal(await session.execute(() => document.querySelector('[data-testid="link-reader-error"]')), null)
    await studio.screenShot('link-book')
    // The studio's page beneath: its header bar above the view.
    await studio.shot('link-book-page')

    await session.click('[data-testid="link-reader"] .reader-header__back')
    await session.waitFor(() => !document.querySelector('[data-testid="link-reader"]'), { what: 'the reader to close' })
    // The shell closes the view after the page has let the reader go (later on a busy machine).
    const left = await until(async () => {
      const now = await session.executeAsync(onlineViews)
      return now.length === 0 ? now : null
    }) ?? (await session.executeAsync(onlineViews))
    assert.deepEqual(left, [])
  } finally {
    await studio?.stop()
    server.close()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
})
