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
import { gradientPng, readmeDocx, readmePptx, testDocx } from './fixtures/ebook-fixtures.mjs'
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

// The cover's share of near-white and of near-black pixels, and whether it has dark text on it.
async function coverTones(dataUrl) {
  return page.evaluate(async (url) => {
    const img = new Image()
    img.src = url
    await img.decode()
    const c = document.createElement('canvas')
    c.width = img.naturalWidth
    c.height = img.naturalHeight
    const ctx = c.getContext('2d')
    ctx.drawImage(img, 0, 0)
    const d = ctx.getImageData(0, 0, c.width, c.height).data
    let light = 0
    let dark = 0
    for (let i = 0; i < d.length; i += 4) {
      const y = 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2]
      if (y > 230) light++
      else if (y < 60) dark++
    }
    const n = d.length / 4
    return { light: light / n, dark: dark / n, width: c.width, height: c.height }
  }, dataUrl)
}

test('covers show what the reader shows: a slide whose white comes from its master and theme, a long page without breaks', async () => {
  const tmp = mkdtempSync(path.join(tmpdir(), 'qv-office-covers-'))
  try {
    for (const [format, file] of [
      ['pptx', await readmePptx(tmp)],
      ['docx', await readmeDocx(tmp)],
    ]) {
      const cover = await page.evaluate(
        async ([b64, f]) => window.__lab.captureOfficeCover(f, window.__lab.base64ToBytes(b64)),
        [readFileSync(file).toString('base64'), format],
      )
      assert.ok(cover, `${format}: photographed, not the text cover`)
      const tones = await coverTones(cover.dataUrl)
      // White paper with dark text, as the reader draws it (before, the slide came out near black).
      assert.ok(tones.light > 0.6 && tones.dark > 0.002 && tones.dark < 0.3, `${format}: ${JSON.stringify(tones)}`)
      if (format === 'pptx') assert.deepEqual([cover.width, cover.height], [960, 540])
      else assert.ok(cover.height < cover.width * 1.5 && cover.height > cover.width, `first page only: ${cover.width}×${cover.height}`)
    }
  } finally {
    await rm(tmp, { recursive: true, force: true })
  }
})

test('a page is trimmed to what lies above its cut; what crosses the cut keeps its upper part', async () => {
  const out = await page.evaluate(() => {
    const root = document.createElement('div')
    root.style.cssText = 'position:absolute;left:0;top:0;width:400px'
    root.innerHTML =
      Array.from({ length: 50 }, (_, i) => `<p style="margin:0;height:20px">line ${i}</p>`).join('') +
      '<div style="position:absolute;left:0;top:0;width:10px;height:0"><span style="position:absolute;top:900px">low</span><span style="position:absolute;top:10px">high</span></div>'
    document.body.appendChild(root)
    const crossing = root.children[9]
    crossing.style.height = '40px'
    const removed = window.__lab.keepFirstPage(root, 200)
    const left = [...root.querySelectorAll('p')].map((p) => p.textContent)
    const spans = [...root.querySelectorAll('span')].map((s) => s.textContent)
    root.remove()
    return { removed, left: left.length, last: left.at(-1), spans }
  })
  // Lines 0–9 start above 200 px (line 9 crosses it); the positioned child below the cut goes too.
  assert.deepEqual(out, { removed: 41, left: 10, last: 'line 9', spans: ['high'] })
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
