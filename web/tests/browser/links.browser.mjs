// The link import in Chromium against a local HTTP server on 127.0.0.1: page
// heads read through the page's own fetch (redirects followed, relative covers
// against the final address), files by address, and QR images decoded on a canvas.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import qrcode from 'qrcode-generator'
import { useLab } from './lab/build-lab.mjs'

const lab = useLab(['links-lab', 'app-lab'], { webgl: false })
let site
const siteHits = []

function qrGif(text) {
  const qr = qrcode(0, 'M')
  qr.addData(text)
  qr.make()
  return [...Buffer.from(qr.createDataURL(6, 4).split(',')[1], 'base64')]
}

before(async () => {
  const server = createServer((req, res) => {
    siteHits.push(req.url)
    const cors = { 'access-control-allow-origin': '*' }
    if (req.url === '/old') {
      res.writeHead(302, { ...cors, location: '/shelf/dir/page.html' }).end()
    } else if (req.url === '/shelf/dir/page.html') {
      res.writeHead(200, { ...cors, 'content-type': 'text/html; charset=utf-8' })
      res.end(`<!doctype html><html><head><title>Plain</title><meta property="og:title" content="Redirected Atlas">
        <meta name="author" content="Lab Author"><meta name="twitter:description" content="About it">
        <meta name="twitter:image" content="../covers/a.png"></head></html>`)
    } else if (req.url === '/bare') {
      res.writeHead(200, { ...cors, 'content-type': 'text/html' })
      res.end('<p>no head at all</p>')
    } else if (req.url === '/download/report') {
      res.writeHead(200, { ...cors, 'content-type': 'application/pdf' })
      res.end('%PDF-1.4\n%%EOF\n')
    } else {
      res.writeHead(404, cors).end('missing')
    }
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  site = { server, base: `http://127.0.0.1:${server.address().port}` }
})
after(() => new Promise((r) => site.server.close(r)))

async function labPage() {
  const context = await lab.browser.newContext()
  const page = await context.newPage()
  await page.goto(`${lab.url}/links-lab.html`)
  await page.waitForFunction(() => window.__lab)
  return { context, page }
}

test('page heads are read through the page fetch, after redirects', async () => {
  const { context, page } = await labPage()
  try {
    const meta = await page.evaluate((u) => window.__lab.fetchPageMeta(u), `${site.base}/old`)
    assert.deepEqual(meta, {
      title: 'Redirected Atlas',
      author: 'Lab Author',
      description: 'About it',
      coverUrl: `${site.base}/shelf/covers/a.png`,
    })
  } finally {
    await context.close()
  }
})

test('addresses become link books or files, and failures store nothing', async () => {
  const { context, page } = await labPage()
  try {
    const run = (text) => page.evaluate((t) => window.__lab.importAddress(t, 'custom-url'), text)
    const pageBook = await run(`${site.base}/old`)
    assert.equal(pageBook.records.length, 1)
    assert.equal(pageBook.records[0].title, 'Redirected Atlas')
    // A page without metadata still becomes a book named after its host.
    const bare = await run(`${site.base}/bare`)
    assert.equal(bare.records[0].title, '127.0.0.1')
    const pdf = await run(`${site.base}/download/report`)
    assert.deepEqual(pdf, { files: [{ name: 'report.pdf', type: 'application/pdf', size: 15 }], records: [] })
    // A missing PDF falls back to the native fetch (refused in the lab) and keeps nothing.
    const missing = await run(`${site.base}/gone.pdf`)
    assert.deepEqual(missing, { error: 'native fetch not available in the lab', files: [], records: [] })
    const scheme = await run('file:///etc/passwd')
    assert.deepEqual(scheme, { error: '请输入有效的网址。', files: [], records: [] })
  } finally {
    await context.close()
  }
})

test('QR images: a generated code is read; other files get their own messages', async () => {
  const { context, page } = await labPage()
  try {
    const decode = (bytes, name, type) => page.evaluate(([b, n, t]) => window.__lab.decodeBytes(b, n, t), [bytes, name, type])
    assert.deepEqual(await decode(qrGif(`${site.base}/old`), 'code.gif', 'image/gif'), { text: `${site.base}/old` })
    assert.deepEqual(await decode([1, 2, 3], 'notes.txt', 'text/plain'), { error: '请拖入 PNG、JPG、WebP 等二维码图片。' })
    assert.deepEqual(await decode([1, 2, 3], 'broken.png', 'image/png'), { error: '无法加载二维码图片' })
    // A picture without any code: a 1×1 white GIF.
    const white = [...Buffer.from('R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=', 'base64')]
    assert.deepEqual(await decode(white, 'white.gif', 'image/gif'), { error: '没有识别到二维码内容，请确认图片清晰且二维码完整。' })
  } finally {
    await context.close()
  }
})

test('a dropped QR image fills the link dialog and fetches nothing until confirmed; a picture without a code says so', async () => {
  const context = await lab.browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  try {
    await page.addInitScript(() => localStorage.setItem('qv-app-language', 'zh-CN'))
    await page.goto(`${lab.url}/app-lab.html`)
    await page.waitForFunction(() => window.__labReady === true)
    const drop = (name, bytes) =>
      page.evaluate(
        ([n, b]) => {
          const dt = new DataTransfer()
          dt.items.add(new File([new Uint8Array(b)], n, { type: 'image/gif' }))
          const target = document.querySelector('.app-shell')
          target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }))
          target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }))
        },
        [name, bytes],
      )
    const address = `${site.base}/shelf/dir/page.html`
    siteHits.length = 0
    await drop('code.gif', qrGif(address))
    await page.waitForFunction((a) => document.querySelector('[data-testid="link-input"]')?.value === a, address)
    assert.equal(await page.textContent('[data-testid="link-dialog"] h2'), '导入二维码')
    assert.deepEqual(siteHits, [])
    await page.click('[data-testid="link-dialog-close"]')
    const white = [...Buffer.from('R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=', 'base64')]
    await drop('white.gif', white)
    await page.waitForSelector('[data-testid="import-error"]')
    assert.match(await page.textContent('[data-testid="import-error"]'), /white\.gif：没有识别到二维码内容/)
    assert.equal(await page.$('[data-testid="link-dialog"]'), null)
  } finally {
    await context.close()
  }
})
