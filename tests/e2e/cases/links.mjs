// Online links: a page on a loopback server becomes a link book (title and
// cover read from its head), "刷新书架" picks up the page's new title, and a QR
// image picked through the file input fills the link dialog with its address.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { createRequire } from 'node:module'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, readStore, repoRoot, withStudio } from '../lib/studio.mjs'
import { realPdf } from '../lib/fixtures.mjs'
import { packageText } from '../../../web/tests/browser/fixtures/vyl-fixtures.mjs'

const qrcode = createRequire(path.join(repoRoot, 'web/package.json'))('qrcode-generator')

/** A GIF of a QR code that holds `text` (also serves as a plain cover image). */
function qrGif(text, cell = 8) {
  const qr = qrcode(0, 'M')
  qr.addData(text)
  qr.make()
  return Buffer.from(qr.createDataURL(cell, 4).split(',')[1], 'base64')
}

function startSite() {
  const site = { title: 'Loopback Atlas', cover: qrGif('cover', 6), pdf: null }
  const server = createServer((req, res) => {
    if (req.url === '/book.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
      res.end(`<!doctype html><html><head><title>${site.title}</title>
        <meta name="author" content="Lane Author"><meta property="og:description" content="A page served to the lane">
        <meta property="og:image" content="img/cover.gif"></head><body><h1>${site.title}</h1></body></html>`)
    } else if (req.url === '/img/cover.gif') {
      // The 3D shelf draws covers as WebGL textures, which needs a cross-origin grant.
      res.writeHead(200, { 'content-type': 'image/gif', 'access-control-allow-origin': '*' })
      res.end(site.cover)
    } else if (req.url === '/books/lane-package.vyl') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' })
      res.end(packageText('Lane Package', 2))
    } else if (req.url === '/get/lane-report' && site.pdf) {
      // A PDF under an address without an extension: only its content type tells.
      res.writeHead(200, { 'content-type': 'application/pdf' })
      res.end(site.pdf)
    } else {
      res.writeHead(404, { 'content-type': 'text/plain' })
      res.end('not here')
    }
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ site, server, base: `http://127.0.0.1:${server.address().port}` })))
}

const clickMenuItem = (label) =>
  `function () { const b = [...document.querySelectorAll('[data-testid="import-menu"] button')].find((x) => x.textContent.includes(${JSON.stringify(label)})); b.click(); return !!b }`

const storedLinks = async (studio) =>
  (await readStore(studio, 'books')).map((b) => ({ id: b.id, title: b.title, author: b.author, pkg: JSON.parse(b.packageText || b.packageHead) }))

test('a loopback page becomes a link book, refreshes, and a QR image yields its address', async () => {
  const { site, server, base } = await startSite()
  const address = `${base}/book.html`
  try {
    await withStudio('links', {}, async (studio, home) => {
      const { session } = studio
      await session.click('[data-testid="import-menu-button"]')
      await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
      await studio.shot('import-menu')
      assert.ok(await session.execute(clickMenuItem('导入自定义网址')))
      await session.waitFor(() => !!document.querySelector('[data-testid="link-input"]'), { what: 'the link dialog' })
      await session.sendKeys('[data-testid="link-input"]', address)
      await session.waitFor((a) => document.querySelector('[data-testid="link-input"]').value === a, {}, address)
      await studio.shot('link-dialog')
      await session.click('[data-testid="link-submit"]')
      await session.waitFor(() => !document.querySelector('[data-testid="link-dialog"]'), { timeout: 60_000, what: 'the link import' })
      // The new book's hop is not what this case looks at.
      await endNewBookFlash(session)

      const first = await storedLinks(studio)
      assert.equal(first.length, 1)
      assert.deepEqual(
        { title: first[0].title, author: first[0].author, url: first[0].pkg.url, cover: first[0].pkg.coverUrl, kind: first[0].pkg.sourceType },
        { title: 'Loopback Atlas', author: 'Lane Author', url: address, cover: `${base}/img/cover.gif`, kind: 'custom-url' },
      )
      const shown = await session.waitFor(() => {
        const titles = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().map((b) => b.title)
        return titles.length ? titles : null
      })
      assert.deepEqual(shown, ['Loopback Atlas'])
      await studio.shot('on-shelf')

      // The page changes its title; the refresh reads it again.
      site.title = 'Loopback Atlas, Second Edition'
      await session.click('[data-testid="settings-button"]')
      await session.waitFor(() => !!document.querySelector('[data-testid="refresh-link-books"]:not([disabled])'))
      await session.click('[data-testid="refresh-link-books"]')
      const status = await session.waitFor(() => {
        const t = document.querySelector('[data-testid="refresh-status"]')?.textContent ?? ''
        return t.startsWith('已刷新') ? t : null
      }, { timeout: 60_000, what: 'the refresh' })
      assert.equal(status, '已刷新 1 本在线书刊。')
      const refreshed = await storedLinks(studio)
      assert.deepEqual(refreshed.map((b) => [b.id, b.title, b.pkg.title, b.pkg.version]), [[first[0].id, 'Loopback Atlas, Second Edition', 'Loopback Atlas, Second Edition', 2]])
      await studio.shot('refreshed')
      await session.click('[data-testid="settings-button"]')

      // A QR image picked through the file input: its address waits in the dialog for confirmation.
      const qrFile = path.join(home.files, 'book-qr.gif')
      writeFileSync(qrFile, qrGif(address))
      await session.sendKeys('[data-testid="qr-input"]', qrFile)
      const decoded = await session.waitFor(() => {
        const error = document.querySelector('[data-testid="import-error"] p')
        if (error) return { error: error.textContent }
        const input = document.querySelector('[data-testid="link-input"]')
        return input?.value ? { value: input.value } : null
      }, { timeout: 30_000, what: 'the decoded QR code' })
      assert.deepEqual(decoded, { value: address })
      await studio.shot('qr-dialog')
      // Nothing was fetched or stored before the confirmation.
      assert.equal((await storedLinks(studio)).length, 1)
      await session.click('[data-testid="link-submit"]')
      await session.waitFor(() => !document.querySelector('[data-testid="link-dialog"]'), { timeout: 60_000, what: 'the QR import' })
      await endNewBookFlash(session)
      // The same address on the same shelf updates its one record.
      assert.deepEqual((await storedLinks(studio)).map((b) => b.id), [first[0].id])

      // A missing PDF: the message stays in the dialog and nothing is stored.
      const openCustom = async (text) => {
        await session.click('[data-testid="import-menu-button"]')
        await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
        await session.execute(clickMenuItem('导入自定义网址'))
        await session.waitFor(() => !!document.querySelector('[data-testid="link-input"]'))
        await session.sendKeys('[data-testid="link-input"]', text)
        await session.click('[data-testid="link-submit"]')
      }
      await openCustom(`${base}/missing/report.pdf`)
      const missing = await session.waitFor(() => document.querySelector('[data-testid="link-error"]')?.textContent, { timeout: 60_000, what: 'the 404 message' })
      assert.equal(missing, '无法访问在线文件：HTTP 404')
      await studio.shot('pdf-404')
      assert.equal((await readStore(studio, 'books')).length, 1)
      await session.click('[data-testid="link-dialog-close"]')

      // A PDF by address goes through the PDF import.
      site.pdf = readFileSync(realPdf(home.files))
      await openCustom(`${base}/get/lane-report`)
      await session.waitFor(() => !document.querySelector('[data-testid="link-dialog"]'), { timeout: 240_000, what: 'the PDF import' })
      await endNewBookFlash(session)
      const books = await readStore(studio, 'books')
      assert.deepEqual(books.map((b) => b.fileName).sort(), ['lane-report.pdf', address].sort())
      await studio.shot('pdf-by-address')

      // A studio package by address goes through the .vyl import.
      await openCustom(`${base}/books/lane-package.vyl`)
      await session.waitFor(() => !document.querySelector('[data-testid="link-dialog"]'), { timeout: 120_000, what: 'the package import' })
      const withPackage = await readStore(studio, 'books')
      assert.deepEqual(withPackage.filter((b) => b.fileName === 'lane-package.vyl').map((b) => b.title), ['Lane Package'])
    })
  } finally {
    server.close()
  }
})

// A fake service on 127.0.0.1: a shelf page with its configuration, its list API and covers.
function startService() {
  const covers = { a: qrGif('cover a', 5), b: qrGif('cover b', 5) }
  const server = createServer((req, res) => {
    if (req.url === '/broken/shelf/8') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
      res.end(`<html><script>var $OP = $.extend(JSON.parse('{"id":"8","journal":"Broken Shelf"}'), {})</script></html>`)
    } else if (req.url === '/shelf/7') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
      res.end(`<!doctype html><html><head><title>Lane Service Shelf</title></head><body>
        <script>var $OP = $.extend(JSON.parse('{"id":"7","booktype":0,"journal":"Lane Service Shelf"}'), {})</script></body></html>`)
    } else if (req.url === '/api/' && req.method === 'POST') {
      let body = ''
      req.on('data', (c) => (body += c))
      req.on('end', () => {
        const form = new URLSearchParams(body)
        const ok = form.get('type') === 'init' && form.get('ascription') === '7'
        if (form.get('ascription') === '8') {
          res.writeHead(200, { 'content-type': 'text/html' })
          res.end('<html>maintenance</html>')
          return
        }
        res.writeHead(200, { 'content-type': 'application/json' })
        res.end(JSON.stringify(ok
          ? { code: 1, data: { list: [
              { randid: 'book-a', journal: 'Service Book A', publisher: 'Lane Press', thumbnail: { src: `http://127.0.0.1:${server.address().port}/img/cover-a.gif` } },
              { randid: 'book-b', journal: 'Service Book B', thumbnail: { src: `http://127.0.0.1:${server.address().port}/img/cover-b.gif` } },
            ] } }
          : { code: 0, message: 'bad request' }))
      })
    } else if (req.url === '/img/cover-a.gif' || req.url === '/img/cover-b.gif') {
      res.writeHead(200, { 'content-type': 'image/gif' })
      res.end(req.url.endsWith('a.gif') ? covers.a : covers.b)
    } else {
      res.writeHead(404).end()
    }
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, base: `http://127.0.0.1:${server.address().port}` })))
}

test('a shelf of the service becomes a new local shelf of link books with local covers', async () => {
  const { server, base } = await startService()
  try {
    await withStudio('links-shelf', {}, async (studio) => {
      const { session } = studio
      // The service's domain is a setting: pointed at the loopback server.
      await session.execute(() => { window.__qvAppConfig.vyleaf_domain = '127.0.0.1'; return true })
      await session.click('[data-testid="import-menu-button"]')
      await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
      assert.ok(await session.execute(clickMenuItem('导入VYLEAF书架')))
      await session.waitFor(() => !!document.querySelector('[data-testid="link-input"]'))
      await session.sendKeys('[data-testid="link-input"]', `${base}/shelf/7`)
      await session.waitFor((a) => document.querySelector('[data-testid="link-input"]').value === a, {}, `${base}/shelf/7`)
      await studio.shot('shelf-dialog')
      // The mode radios are drawn by the page (the toolkit draws an unchecked one as a white dot), with
      // the dot only in the chosen one: pick the other mode for a shot of both states, then come back.
      const modes = () =>
        [...document.querySelectorAll('[data-testid="link-dialog"] input[type="radio"]')].map((r) => [
          r.value,
          r.checked,
          getComputedStyle(r).getPropertyValue('appearance') || getComputedStyle(r).getPropertyValue('-webkit-appearance'),
          Math.round(r.getBoundingClientRect().width),
          getComputedStyle(r, '::before').transform.startsWith('matrix(1,'),
        ])
      assert.deepEqual(await session.execute(modes), [
        ['new-shelf', true, 'none', 16, true],
        ['current-shelf', false, 'none', 16, false],
      ])
      await session.click('[data-testid="link-dialog"] input[value="current-shelf"]')
      await session.waitFor(() => document.querySelector('[data-testid="link-dialog"] input[value="current-shelf"]').checked)
      assert.deepEqual(await session.execute(modes), [
        ['new-shelf', false, 'none', 16, false],
        ['current-shelf', true, 'none', 16, true],
      ])
      // The web view's snapshot lags the change by a frame or more.
      await session.settled(undefined, { what: 'the radios drawn' })
      await studio.shot('shelf-dialog-modes')
      await session.click('[data-testid="link-dialog"] input[value="new-shelf"]')
      await session.waitFor(() => document.querySelector('[data-testid="link-dialog"] input[value="new-shelf"]').checked)
      await session.click('[data-testid="link-submit"]')
      await session.waitFor(() => !document.querySelector('[data-testid="link-dialog"]'), { timeout: 90_000, what: 'the shelf import' })
      const shelves = await readStore(studio, 'shelves')
      const made = shelves.find((s) => s.name === 'Lane Service Shelf')
      assert.ok(made, `a shelf named after the service shelf (have ${shelves.map((s) => s.name)})`)
      const books = (await storedLinks(studio)).filter((b) => b.pkg.url.includes('/c/'))
      assert.deepEqual(books.map((b) => [b.title, b.pkg.version, b.pkg.sourceType, b.pkg.coverUrl.slice(0, 15), b.pkg.coverWidth > 0]).sort(), [
        ['Service Book A', 1, 'vyleaf-url', 'data:image/gif;', true],
        ['Service Book B', 1, 'vyleaf-url', 'data:image/gif;', true],
      ])
      const state = await session.waitFor((id) => {
        const s = document.getElementById('app')._vnode.component.exposed.shelfState()
        return s.activeShelfId === id && s.pages.flat().length === 2 ? s.pages.flat().map((b) => b.title) : null
      }, { timeout: 30_000, what: 'the new shelf on screen' }, made.id)
      await endNewBookFlash(session)
      assert.deepEqual(state.sort(), ['Service Book A', 'Service Book B'])
      await new Promise((r) => setTimeout(r, 1500))
      await studio.shot('service-shelf')

      // A list API answering garbage: the message under the input, no shelf added, nothing stored.
      const before = (await readStore(studio, 'shelves')).length
      await session.click('[data-testid="import-menu-button"]')
      await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
      await session.execute(clickMenuItem('导入VYLEAF书架'))
      await session.waitFor(() => !!document.querySelector('[data-testid="link-input"]'))
      await session.sendKeys('[data-testid="link-input"]', `${base}/broken/shelf/8`)
      await session.click('[data-testid="link-submit"]')
      const failure = await session.waitFor(() => document.querySelector('[data-testid="link-error"]')?.textContent, { timeout: 60_000, what: 'the list failure' })
      assert.equal(failure, 'VYLEAF 返回的书刊列表格式无效。')
      await studio.shot('shelf-garbage')
      assert.equal((await readStore(studio, 'shelves')).length, before)
      assert.equal((await readStore(studio, 'books')).length, 2)
    })
  } finally {
    server.close()
  }
})
