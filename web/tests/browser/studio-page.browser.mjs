import { test } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser, serveStatic } from './harness.mjs'

test('the built studio page loads and mounts its root', async () => {
  const server = await serveStatic()
  const browser = await launchBrowser()
  try {
    const page = await browser.newPage()
    const errors = []
    page.on('pageerror', (e) => errors.push(String(e)))
    await page.goto(`${server.url}/index.html`)
    await page.waitForSelector('[data-testid="app-root"]')
    assert.deepEqual(errors, [])
  } finally {
    await browser.close()
    await server.close()
  }
})
