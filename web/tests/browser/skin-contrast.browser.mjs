// Every skin keeps the studio's own texts readable: the toolbar, its menus and panels, the settings panel and
// the import notice reach WCAG AA contrast (4.5:1, 3:1 for large text), measured from the rendered styles. The
// real-studio lane runs the same audit in WebKitGTK (tests/e2e/cases/skin-contrast.mjs).
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { rm } from 'node:fs/promises'
import { launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { packageText } from './fixtures/vyl-fixtures.mjs'
import { textContrastFailures } from '../../../tests/e2e/lib/contrast.mjs'
import { SKIN_SURFACES } from '../../../tests/e2e/lib/skinSurfaces.mjs'

let server
let labDir
let browser
before(async () => {
  labDir = await buildLab(['app-lab'])
  server = await serveStatic(labDir)
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (labDir) await rm(labDir, { recursive: true, force: true })
})

const audit = (page, check) =>
  page.evaluate(({ source, check }) => new Function(`return (${source})`)()(check), { source: String(textContrastFailures), check })

test('every skin: the toolbar, its menus, the settings panel and the import notice reach AA contrast', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  try {
    await page.addInitScript(() => {
      if (window === window.top) window.__qvFake = { fileBase: '' }
    })
    await page.goto(`${server.url}/app-lab.html`)
    await page.waitForFunction(() => window.__labReady === true)
    await page.evaluate(
      async (records) => {
        await window.__putBooks(records)
        await window.__app.reloadLibrary()
      },
      [{ id: 'b1', fileName: 'a.vyl', title: '山水画册', author: '测试', packageText: packageText('山水画册', 1) }],
    )
    const failures = []
    let skins = 0
    for (let skin = 0; skin === 0 || skin < skins; skin++) {
      await page.click('[data-testid="theme-button"]')
      const chips = await page.$$('[data-testid="theme-menu"] button')
      skins = chips.length
      const name = (await chips[skin].textContent()).trim()
      await chips[skin].click()
      await page.waitForFunction(() => !document.querySelector('[data-testid="theme-menu"]'))
      for (const surface of SKIN_SURFACES) {
        for (const css of [surface.open ?? []].flat()) await page.click(css)
        if (surface.file)
          await page.setInputFiles('[data-testid="book-file-input"]', {
            name: surface.file,
            mimeType: 'application/pdf',
            buffer: Buffer.from('not a pdf'),
          })
        if (surface.type) await page.fill(surface.type.into, surface.type.text)
        await page.waitForSelector(surface.check[0])
        for (const f of await audit(page, surface.check)) failures.push({ skin: name, surface: surface.name, ...f })
        if (surface.close) {
          await page.click(surface.close)
          await page.waitForFunction((css) => !document.querySelector(css), surface.check[0])
        }
      }
    }
    assert.ok(skins >= 8, `skins: ${skins}`)
    if (process.env.QV_CONTRAST_DUMP)
      (await import('node:fs')).writeFileSync(process.env.QV_CONTRAST_DUMP, JSON.stringify(failures, null, 1))
    assert.deepEqual(failures, [])
  } finally {
    await context.close()
  }
})
