// Pages of the HTML export, opened from disk in Chromium. A link book's landing
// page: in a browser it opens the address in a new window at once; inside a
// book program it asks the reader stub to open it in place and, when the page
// is still there after 2.6 s, to open it externally. The lite reader: its
// buttons and keys move through the pages.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { pathToFileURL } from 'node:url'
import { launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const ADDRESS = 'https://books.example.org/b/1?q=</script>'
let labDir
let server
let browser
let work
let landing
let lite
before(async () => {
  labDir = await buildLab(['app-lab'])
  server = await serveStatic(labDir)
  browser = await launchBrowser({ webgl: false })
  work = await mkdtemp(path.join(tmpdir(), 'qv-landing-'))
  const page = await browser.newPage()
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  const html = await page.evaluate((url) => window.__exporting.buildLinkLandingHtml({ title: '线上书 </script>', url }), ADDRESS)
  const pages = [0, 1, 2].map((i) => ({ src: `assets/pages/page-000${i + 1}.png`, w: 300, h: 420 }))
  const liteHtml = await page.evaluate((list) => window.__exporting.buildLiteReaderHtml('三页画册', { author: '作者' }, list), pages)
  await page.close()
  landing = path.join(work, 'landing.html')
  await writeFile(landing, html)
  lite = path.join(work, 'lite', 'index.html')
  await mkdir(path.join(work, 'lite', 'assets', 'pages'), { recursive: true })
  await writeFile(lite, liteHtml)
  const colors = [
    [200, 40, 40],
    [40, 160, 60],
    [40, 80, 210],
  ]
  for (const [i, c] of colors.entries()) await writeFile(path.join(work, 'lite', pages[i].src), solidPng(300, 420, c))
})
after(async () => {
  await browser?.close()
  await server?.close()
  for (const dir of [labDir, work]) if (dir) await rm(dir, { recursive: true, force: true })
})

test('in a browser the landing page opens the address in a new window at once', async () => {
  const page = await browser.newPage()
  await page.addInitScript(() => {
    window.open = (url, target, features) => {
      window.__opened = [url, target, features]
      return null
    }
  })
  await page.goto(pathToFileURL(landing).href)
  assert.deepEqual(await page.evaluate(() => window.__opened), [ADDRESS, '_blank', 'noopener,noreferrer'])
  assert.equal(await page.title(), '线上书 </script>')
  await page.waitForFunction(() => getComputedStyle(document.getElementById('hint')).opacity === '1', null, { timeout: ceiling(5000) })
  assert.equal(await page.textContent('#hint'), '线上书 </script>')
  assert.equal(await page.getAttribute('#go', 'href'), ADDRESS)
  await page.close()
})

test('inside a book program it asks to open in place, then externally when the page is still there', async () => {
  const page = await browser.newPage()
  await page.addInitScript(() => {
    window.__posted = []
    window.ipc = { postMessage: (text) => window.__posted.push(JSON.parse(text)) }
    window.open = () => {
      window.__windowOpened = true
      return null
    }
  })
  await page.goto(pathToFileURL(landing).href)
  assert.deepEqual(await page.evaluate(() => window.__posted), [{ type: 'zeft-open-online', url: ADDRESS }])
  assert.equal(await page.textContent('#s'), '正在本程序内打开…')
  // A click while the first request is pending sends nothing more and is not followed.
  await page.click('#go')
  assert.equal(await page.evaluate(() => window.__posted.length), 1)
  await page.waitForFunction(() => window.__posted.length === 2, null, { timeout: ceiling(6000) })
  assert.deepEqual(await page.evaluate(() => window.__posted[1]), { type: 'zeft-open-external', url: ADDRESS })
  assert.equal(await page.evaluate(() => !!window.__windowOpened), false)
  assert.equal(page.url(), pathToFileURL(landing).href)
  await page.close()
})

test('the lite reader opens from disk and moves through its pages by buttons and keys', async () => {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(pathToFileURL(lite).href)
  assert.equal(await page.title(), '三页画册')
  assert.equal(await page.textContent('#pos'), '1 / 3')
  assert.equal(await page.isDisabled('#prev'), true)
  // A smooth scroll moves there; the position follows it and settles on the page asked for.
  const settlesOn = (text) =>
    page.waitForFunction((t) => document.getElementById('pos').textContent === t, text, { timeout: ceiling(5000) })
  await page.click('#next')
  await settlesOn('2 / 3')
  await page.keyboard.press('End')
  await settlesOn('3 / 3')
  // The stage scrolls to its end, where the last page is the one nearest the centre.
  await page.waitForFunction(
    () => {
      const stage = document.getElementById('stage')
      return stage.scrollTop > 0 && stage.scrollTop + stage.clientHeight >= stage.scrollHeight - 2
    },
    null,
    { timeout: ceiling(5000) },
  )
  await settlesOn('3 / 3')
  assert.equal(await page.isDisabled('#next'), true)
  await page.keyboard.press('Home')
  await settlesOn('1 / 3')
  await page.click('#toggle')
  assert.equal(await page.evaluate(() => document.body.classList.contains('no-chrome')), true)
  await page.click('#toggle', { force: true }).catch(() => page.evaluate(() => document.getElementById('toggle').click()))
  await page.keyboard.press('F11')
  assert.equal(await page.evaluate(() => document.body.classList.contains('no-chrome')), false)
  assert.deepEqual(errors, [])
  await page.close()
})
