// The stand-alone reader pages of e-book and PDF reader packages, opened from
// package folders through a local server as a reader of a package would.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser, serveStatic } from './harness.mjs'
import { EPUB_CHAPTERS, testEpub, xmlChapterEpub } from './fixtures/ebook-fixtures.mjs'
import { readerFixtures } from './fixtures/reader-fixtures.mjs'
import { makePdf } from './fixtures/pdf-fixtures.mjs'
import { epubShellFolder, pdfShellFolder, tempRoot } from './fixtures/reader-shell-folders.mjs'
import { ceiling } from '../time-scale.mjs'

const shots = process.env.QV_SHELL_SHOTS || ''
let root, server, browser
before(async () => {
  root = tempRoot()
  const epub = readFileSync(await testEpub(root))
  await epubShellFolder(root, 'ferry', { bytes: epub, title: '渡口的灯', author: '周远', themeId: 'forest-glass' })
  await epubShellFolder(root, 'xmlchapter', { bytes: await xmlChapterEpub(), title: '脚本章' })
  await epubShellFolder(root, 'bare', { bytes: epub, title: '渡口的灯', noBook: true })
  rmSync(path.join(await epubShellFolder(root, 'lost', { bytes: epub, title: '丢了书' }), 'assets/book.epub'))
  // A book outside every package folder that no query may reach.
  const secret = makePdf({ pages: [{ width: 200, height: 200, content: '' }] })
  mkdirSync(path.join(root, 'secret'), { recursive: true })
  writeFileSync(path.join(root, 'secret/secret.epub'), epub)
  writeFileSync(path.join(root, 'secret/secret.pdf'), secret)
  const pdf = readerFixtures().book
  const outline = [
    { title: 'Start', page: 1, depth: 0 },
    { title: 'Middle', page: 4, depth: 0 },
    { title: 'Deep', page: 6, depth: 1 },
  ]
  await pdfShellFolder(root, 'pdf', { bytes: pdf, config: { title: '八页 </script> 书', pageCount: 8, outline, theme: 'no-such-skin' } })
  await pdfShellFolder(root, 'noworker', { bytes: pdf, config: { title: '缺 worker' }, drop: ['pdf-worker-impl.js'] })
  server = await serveStatic(root)
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (root) rmSync(root, { recursive: true, force: true })
})

async function openPage(address, init) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  if (Array.isArray(init)) await context.addInitScript(init[0], init[1])
  else if (init) await context.addInitScript(init)
  const page = await context.newPage()
  const requests = []
  // Addresses without their query: a page's own address carries the crafted query.
  page.on('request', (r) => requests.push(r.url().split('?')[0]))
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.goto(address)
  return { context, page, requests, errors }
}

const epubState = (page) =>
  page.evaluate(() => {
    const r = document.querySelector('[data-testid="epub-reader"]')
    return {
      cfi: r?.dataset.cfi ?? '',
      skin: r?.dataset.skin ?? '',
      heading: document.querySelector('.epub-reader__title strong')?.textContent ?? '',
      footer: document.querySelector('[data-testid="epub-footer"]')?.textContent ?? '',
      close: document.querySelectorAll('[data-testid="epub-close"]').length,
      title: document.title,
      lang: document.documentElement.lang,
    }
  })

test('the e-book shell opens its book at the first section, turns pages and shows its contents', async () => {
  // Progress the studio saved under the shell's book id must not move the start, and nothing is saved.
  const saved = JSON.stringify({ 'qv-export': { kind: 'epub', position: 'epubcfi(/6/8!/4/2)', fraction: 0.7, label: 'x', updatedAt: 1 } })
  const init = (progress) => {
    localStorage.setItem('qv-daverazez.readingProgressEnabled', 'true')
    localStorage.setItem('qv-daverazez.readingProgress.v1', progress)
  }
  const { context, page, errors } = await openPage(`${server.url}/ferry/index.html`, [init, saved])
  try {
    await page.waitForFunction(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi)
    const first = await epubState(page)
    assert.equal(first.heading, '渡口的灯')
    assert.equal(first.title, '渡口的灯')
    assert.equal(first.skin, 'forest-glass')
    assert.equal(first.close, 0, 'no close button on a reader page')
    assert.match(first.footer, new RegExp(EPUB_CHAPTERS[0]))
    await page.keyboard.press('Escape')
    await page.click('[data-testid="epub-next"]')
    await page.waitForFunction((cfi) => document.querySelector('[data-testid="epub-reader"]').dataset.cfi !== cfi, first.cfi)
    assert.equal(await page.locator('[data-testid="epub-reader"]').count(), 1, 'Escape does not close the reader')
    await page.click('[data-testid="epub-toc-button"]')
    const toc = await page.locator('[data-testid="epub-toc"]').innerText()
    for (const chapter of EPUB_CHAPTERS) assert.ok(toc.includes(chapter), `${chapter} in ${toc}`)
    await page.locator('[data-testid="epub-toc"]').getByText(EPUB_CHAPTERS[2], { exact: true }).click()
    await page.waitForFunction((t) => document.querySelector('[data-testid="epub-footer"]').textContent.includes(t), EPUB_CHAPTERS[2])
    if (shots) await page.screenshot({ path: path.join(shots, 'epub-shell.png') })
    await page.waitForTimeout(1500) // past the progress save's delay: nothing may be saved
    assert.equal(await page.evaluate(() => localStorage.getItem('qv-daverazez.readingProgress.v1')), saved)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('a chapter declared text/xml is cleaned like any markup and the shell forbids inline scripts', async () => {
  const { context, page } = await openPage(`${server.url}/xmlchapter/index.html`)
  try {
    await page.waitForFunction(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi)
    const policy = await page.evaluate(
      () => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content') ?? '',
    )
    assert.match(policy, /script-src 'self'/)
    // The chapter is shown, its text readable, and none of its script ran in any form.
    const frame = page.frames().find((f) => f !== page.mainFrame())
    assert.ok(frame, 'the chapter frame')
    await frame.waitForFunction(() => document.body?.textContent?.includes('正文仍然可读'))
    assert.equal(await page.evaluate(() => window.__bookScriptRan ?? null), null)
    assert.equal(await frame.evaluate(() => document.querySelectorAll('script').length), 0)
  } finally {
    await context.close()
  }
})

test('End pressed while a page turn is still under way lands on the last chapter', async () => {
  const { context, page, errors } = await openPage(`${server.url}/ferry/index.html`)
  try {
    await page.waitForFunction(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi)
    for (const turn of ['ArrowRight', 'ArrowLeft']) {
      await page.keyboard.press('Home')
      await page.waitForFunction((t) => document.querySelector('[data-testid="epub-footer"]').textContent.includes(t), EPUB_CHAPTERS[0])
      await page.waitForTimeout(300) // lets the view settle on the first chapter before the two keys
      // Both keys in one task: End arrives while the turn has the view.
      await page.evaluate((key) => {
        for (const k of [key, 'End']) window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }))
      }, turn)
      await page.waitForFunction(
        (t) => document.querySelector('[data-testid="epub-footer"]').textContent.includes(t),
        EPUB_CHAPTERS.at(-1),
        { timeout: ceiling(8000) },
      )
      // Nothing queued behind End moves the page away again (a quiet span shows it).
      await page.waitForTimeout(500)
      assert.match(await page.locator('[data-testid="epub-footer"]').innerText(), new RegExp(EPUB_CHAPTERS.at(-1)), turn)
    }
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('the shortcut list keeps each action on one line beside its keys', async () => {
  const { context, page } = await openPage(`${server.url}/ferry/index.html`)
  try {
    await page.waitForFunction(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi)
    await page.click('button[title="快捷键"]')
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll('.epub-popover__keys')].map((row) => {
        const [label, keys] = [row.querySelector('span'), row.querySelector('kbd')]
        const box = row.closest('.epub-popover').getBoundingClientRect()
        const text = document.createRange()
        text.selectNodeContents(label)
        const lines = new Set([...text.getClientRects()].map((r) => Math.round(r.top))).size
        return { label: label.textContent, lines, keysInside: keys.getBoundingClientRect().right <= box.right + 0.5 }
      }),
    )
    assert.equal(rows.length, 12)
    for (const r of rows) {
      assert.equal(r.lines, 1, `${r.label} on one line`)
      assert.ok(r.keysInside, `${r.label}: keys inside the popover`)
    }
  } finally {
    await context.close()
  }
})

test('a crafted query can neither change the package title and book nor reach a file outside its folder', async () => {
  const outside = [
    '../secret/secret.epub',
    '%2e%2e/secret/secret.epub',
    `${server.url}/secret/secret.epub`,
    `//127.0.0.1:${new URL(server.url).port}/secret/secret.epub`,
  ]
  for (const [folder, book] of [['ferry', outside[0]], ...outside.map((b) => ['bare', b])]) {
    const query = `?book=${encodeURIComponent(book)}&title=${encodeURIComponent('假书名')}`
    const { context, page, requests } = await openPage(`${server.url}/${folder}/index.html${query}`)
    try {
      await page.waitForFunction(() => document.querySelector('[data-testid="epub-reader"]')?.dataset.cfi)
      const state = await epubState(page)
      assert.equal(state.heading, '渡口的灯', `${folder} ${book}`)
      assert.ok(!requests.some((u) => u.includes('/secret/')), `${folder} ${book}: ${requests.join(' ')}`)
      assert.ok(requests.includes(`${server.url}/${folder}/assets/book.epub`), `${folder} ${book} reads its own book`)
    } finally {
      await context.close()
    }
  }
})

test('an e-book package without its book says which file failed and why', async () => {
  const { context, page } = await openPage(`${server.url}/lost/index.html`)
  try {
    const alert = page.locator('[role="alert"]')
    await alert.waitFor()
    assert.equal(
      await alert.innerText(),
      '无法启动电子书阅读器\n读取 assets/book.epub 失败（HTTP 404）。直接以 file:// 打开时浏览器会拦住电子书与模块加载，请双击随附的启动脚本，用本地预览服务打开。',
    )
    assert.equal(await page.title(), '丢了书')
  } finally {
    await context.close()
  }
})

test('the PDF shell shows page 1 in stand-alone mode, passes every start-up step and searches', async () => {
  const init = () => {
    const seen = []
    const record = {}
    Object.defineProperty(record, 'step', {
      enumerable: true,
      get: () => seen[seen.length - 1],
      set: (v) => {
        seen.push(v)
      },
    })
    window.__QV_PDF_SHELL__ = record
    window.__steps = seen
  }
  const { context, page, errors } = await openPage(`${server.url}/pdf/index.html`, init)
  try {
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-testid="pdf-reader"]')
      return r && r.dataset.painted === '1' && r.dataset.page === '1'
    })
    const out = await page.evaluate(() => ({
      steps: window.__steps,
      record: { ...window.__QV_PDF_SHELL__ },
      title: document.title,
      total: document.querySelector('[data-testid="pdf-reader"]').dataset.total,
      back: document.body.innerText.includes('返回书架'),
      build: window.__QV_SHELL_BUILD__,
      height: Math.round(document.querySelector('.pdf-reader-shell').getBoundingClientRect().height),
    }))
    assert.deepEqual(out.steps, ['eval', 'boot', 'pdf-fetch', 'pdf-bytes', 'worker', 'pdfjs-ready', 'mounted'])
    assert.equal(out.record.bookFile, 'assets/book.pdf')
    assert.equal(out.record.worker, `${server.url}/pdf/reader/pdf-worker-impl.js`)
    assert.ok(out.record.bytes > 1000)
    assert.equal(out.title, '八页 </script> 书')
    assert.equal(out.total, '8')
    assert.equal(out.back, false, 'no way back to a shelf on a reader page')
    assert.match(out.build, /^[0-9a-f]{12}$/)
    assert.equal(out.height, 800)
    await page.click('[data-action="find"]')
    await page.fill('[data-testid="pdf-find"] input[placeholder]', 'needle')
    await page.press('[data-testid="pdf-find"] input[placeholder]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="pdf-find-status"]').textContent === '3 处匹配')
    // Matches on pages 2, 5 and 7: stepping on from the first one lands on page 5.
    await page.click('[data-testid="pdf-find"] >> text=下一个')
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-testid="pdf-reader"]')
      return r.dataset.page === '5' && r.dataset.painted === '1'
    })
    if (shots) await page.screenshot({ path: path.join(shots, 'pdf-shell.png') })
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('a missing worker stops the PDF shell with its message, and the diagnostics panel lists the probes', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  await page.clock.install()
  try {
    await page.goto(`${server.url}/noworker/index.html`)
    await page.waitForFunction(() => window.__QV_PDF_SHELL__?.step === 'failed')
    const message = await page.locator('[role="alert"]').innerText()
    assert.match(message, /无法启动 PDF 阅读器/)
    assert.ok(message.includes(`读取 PDF 渲染 worker 失败：${server.url}/noworker/reader/pdf-worker-impl.js（HTTP 404）`), message)
    await page.clock.runFor(17_000)
    assert.equal(await page.locator('.qv-pdf-diag').count(), 0, 'no diagnostics before 18 s')
    await page.clock.runFor(1_500)
    await page.waitForSelector('.qv-pdf-diag')
    const panel = (await page.locator('.qv-pdf-diag').innerText()).split('\n')
    assert.equal(panel[0], 'PDF 阅读器未能启动 · 现场诊断')
    assert.equal(panel[1], '原因：启动卡在 failed，壳没挂到页面上')
    assert.equal(panel[2], `地址：${server.url}/noworker/index.html`)
    assert.equal(panel[3], '阶段：failed')
    assert.match(panel[4], /^错误：读取 PDF 渲染 worker 失败：/)
    assert.match(panel[5], /^PDF：assets\/book\.pdf · 读到字节：\d+$/)
    assert.match(panel[6], /^壳体高度：-1 · canvas：无 · 样式表：\d+$/)
    assert.match(
      panel[7],
      /^ES 模块：支持 · 资源探测：pdf-reader-shell\.js 200\/\d+ \| pdf-reader-shell\.css 200\/\d+ \| pdf-worker-impl\.js 404\/0 \| book\.pdf 200\/\d+$/,
    )
    assert.equal(panel.at(-1), '请把这一屏截图反馈给作者。')
    const title = await page.title()
    assert.match(title, /^DIAG failed js=200\/\d+ css=200\/\d+ worker=404\/0 pdf=200\/\d+ H-1 S\d+$/)
    if (shots) await page.screenshot({ path: path.join(shots, 'pdf-diagnostics.png') })
  } finally {
    await context.close()
  }
})

test('a PDF page opened with a query still reads only its own book', async () => {
  const { context, page, requests } = await openPage(`${server.url}/pdf/index.html?pdf=../secret/secret.pdf&book=../secret/secret.pdf`)
  try {
    await page.waitForFunction(() => window.__QV_PDF_SHELL__?.step === 'mounted')
    assert.ok(!requests.some((u) => u.includes('/secret/')))
  } finally {
    await context.close()
  }
})
