import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'

const lab = useLab(['look-lab'])

test('the shelf look delivers covers, re-themes, dims for the spotlight and releases everything', async () => {
  const context = await lab.browser.newContext({ viewport: { width: 640, height: 420 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(`${lab.url}/look-lab.html`)
    await page.waitForFunction(() => window.__labReady)
    // Image covers arrive through the queue; a missing image keeps its loading cover; others are drawn.
    await page.waitForFunction(() => window.__look.kinds().filter((k) => k === 'loaded').length === 4)
    const kinds = await page.evaluate(() => window.__look.kinds())
    assert.deepEqual(kinds, ['drawn', 'loaded', 'loaded', 'drawn', 'drawn', 'loaded', 'loaded', 'loading'])

    const before = await page.evaluate(() => window.__look.info())
    assert.ok(Math.abs(before.exposure - 0.78) < 1e-6, `exposure ${before.exposure}`)
    await page.evaluate(() => window.__look.spotlight(1))
    await page.waitForFunction(() => Math.abs(window.__look.info().exposure - 0.78 * 0.82) < 0.002)

    await page.evaluate(() => window.__look.setTheme('paper-vault'))
    await page.evaluate(() => window.__look.setView({ backgroundMode: 'gradient' }))
    await page.waitForTimeout(1200)
    await page.evaluate(() => window.__look.prune())
    const after = await page.evaluate(() => window.__look.dispose())
    assert.deepEqual(after, { geometries: 0, textures: 0 })
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
