// Text, e-book and Office import in Chromium: the EPUB made from a text opens
// with foliate-js; an Office first page is photographed in the sandboxed
// frame, and nothing the document carries reaches the page.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { rm } from 'node:fs/promises'
import { zipSync } from 'fflate'
import { buildLab } from './lab/build-lab.mjs'
import { launchBrowser, serveStatic, webRoot } from './harness.mjs'
import { build as buildOfficeCover } from '../../office-cover/build.mjs'
import { gradientPng, testDocx } from './fixtures/ebook-fixtures.mjs'
import { huffBombMobi, makeMobi } from './fixtures/mobi-fixtures.mjs'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

let dir, server, browser, page
before(async () => {
  dir = await buildLab(['ebooks-lab'])
  // The sandboxed cover page sits where the studio serves it.
  await buildOfficeCover({ webRoot, dist: dir })
  server = await serveStatic(dir)
  browser = await launchBrowser({ webgl: false })
  page = await browser.newPage()
  await page.goto(`${server.url}/ebooks-lab.html`)
  await page.waitForFunction(() => window.__lab)
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (dir) await rm(dir, { recursive: true, force: true })
})

test('a text file becomes an EPUB that foliate-js opens with its title, author and chapters', async () => {
  const out = await page.evaluate(async () => {
    const lab = window.__lab
    const text = '书名：月下\n作者：某人\n\n第一章 风起\n一段。\n\n第二章 云涌\n两段。'
    const rec = await lab.convertTxtToEpub({ file: new File([text], 'moon.txt'), shelfId: 's', order: 0, reportProgress: () => {} })
    const pkg = JSON.parse(rec.packageText)
    const epub = pkg.files.find((f) => f.kind === 'epub')
    const file = new File([lab.base64ToBytes(epub.data)], 'moon.epub', { type: 'application/epub+zip' })
    const meta = await lab.readEbookMetadata(file, 'fallback')
    return {
      title: meta.title,
      author: meta.author,
      sections: meta.sectionCount,
      toc: meta.toc.map((t) => t.label),
      cover: meta.coverMimeType,
    }
  })
  assert.deepEqual(out, { title: '月下', author: '某人', sections: 2, toc: ['第一章 风起', '第二章 云涌'], cover: 'image/png' })
})

test('a comic archive without a title of its own is named after its file without the extension', async () => {
  const png = gradientPng(60, 80, [200, 80, 40], [20, 40, 60])
  const cbz = Buffer.from(zipSync({ 'p01.png': png, 'p02.png': png }, { level: 0 })).toString('base64')
  const out = await page.evaluate(async (data) => {
    const lab = window.__lab
    const file = new File([lab.base64ToBytes(data)], '漫画.cbz', { type: 'application/vnd.comicbook+zip' })
    const meta = await lab.readEbookMetadata(file, '漫画')
    return { title: meta.title, sections: meta.sectionCount, cover: meta.coverBase64.length > 0 }
  }, cbz)
  assert.deepEqual(out, { title: '漫画', sections: 2, cover: true })
})

test('a MOBI opens through the bounded text decoders; a MOBI text bomb is refused with its message', async () => {
  const html = '<html><body><p>One</p><mbp:pagebreak/><p>Two</p></body></html>'
  const sound = Buffer.from(makeMobi({ title: '小书', compression: 2, text: [new TextEncoder().encode(html)] })).toString('base64')
  const bomb = Buffer.from(huffBombMobi(30)).toString('base64')
  const out = await page.evaluate(
    async ({ sound, bomb }) => {
      const lab = window.__lab
      const meta = await lab.readEbookMetadata(new File([lab.base64ToBytes(sound)], 'small.mobi'), 'fallback')
      const refused = await lab.readEbookMetadata(new File([lab.base64ToBytes(bomb)], 'bomb.mobi'), 'fallback').then(
        () => 'imported',
        (e) => e.message,
      )
      return { title: meta.title, sections: meta.sectionCount, refused }
    },
    { sound, bomb },
  )
  assert.deepEqual(out, { title: '小书', sections: 2, refused: '书中的“TEXT”解压后超过安全上限（32 MB），已拒绝打开。' })
})

test('a Word first page is photographed in a sandboxed frame; its content reaches nothing', async () => {
  const tmp = mkdtempSync(path.join(tmpdir(), 'qv-docx-'))
  const docx = readFileSync(await testDocx(tmp)).toString('base64')
  const out = await page.evaluate(async (b64) => {
    const lab = window.__lab
    const cover = await lab.captureOfficeCover('docx', lab.base64ToBytes(b64))
    const frames = document.querySelectorAll('iframe').length
    return {
      ok: !!cover?.dataUrl?.startsWith('data:image/png;base64,'),
      width: cover?.width,
      height: cover?.height,
      frames,
      ran: window.__bookScriptRan ?? null,
    }
  }, docx)
  await rm(tmp, { recursive: true, force: true })
  assert.equal(out.ok, true)
  assert.ok(out.width > 600 && out.height > out.width, JSON.stringify(out))
  assert.equal(out.frames, 0)
  assert.equal(out.ran, null)
})

test('the frame answers only a PNG data URL with sane sizes', async () => {
  const out = await page.evaluate(() => {
    const { acceptCover } = window.__lab
    return [
      acceptCover({ dataUrl: 'data:image/png;base64,AAAA', width: 10, height: 20 }),
      acceptCover({ dataUrl: 'javascript:alert(1)', width: 10, height: 20 }),
      acceptCover({ dataUrl: 'data:image/png;base64,AAAA', width: 0, height: 20 }),
      acceptCover({ dataUrl: 'data:text/html;base64,AAAA', width: 10, height: 20 }),
    ]
  })
  assert.deepEqual(out, [{ dataUrl: 'data:image/png;base64,AAAA', width: 10, height: 20 }, null, null, null])
})
