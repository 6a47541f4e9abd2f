// A link book's landing page, opened from disk in Chromium: in a browser it
// opens the address in a new window at once; inside a book program it asks the
// reader stub to open it in place and, when the page is still there after
// 2.6 s, to open it externally.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { pathToFileURL } from 'node:url'
import { launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'

const ADDRESS = 'https://books.example.org/b/1?q=</script>'
let labDir
let server
let browser
let work
let landing
before(async () => {
  labDir = await buildLab(['app-lab'])
  server = await serveStatic(labDir)
  browser = await launchBrowser({ webgl: false })
  work = await mkdtemp(path.join(tmpdir(), 'qv-landing-'))
  const page = await browser.newPage()
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  const html = await page.evaluate((url) => window.__exporting.buildLinkLandingHtml({ title: '线上书 </script>', url }), ADDRESS)
  await page.close()
  landing = path.join(work, 'landing.html')
  await writeFile(landing, html)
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
  await page.waitForFunction(() => getComputedStyle(document.getElementById('hint')).opacity === '1', null, { timeout: 5000 })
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
  await page.waitForFunction(() => window.__posted.length === 2, null, { timeout: 6000 })
  assert.deepEqual(await page.evaluate(() => window.__posted[1]), { type: 'zeft-open-external', url: ADDRESS })
  assert.equal(await page.evaluate(() => !!window.__windowOpened), false)
  assert.equal(page.url(), pathToFileURL(landing).href)
  await page.close()
})
