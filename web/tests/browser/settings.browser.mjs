// The settings center in the studio frame under Chromium, over the recording fake shell: the
// panel's English texts, automatic full screen at the next start, and the kiosk close lock on a
// close request from the window manager.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { rm } from 'node:fs/promises'
import { launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { ceiling } from '../time-scale.mjs'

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

async function start(page, language) {
  await page.addInitScript((lang) => {
    window.__qvFake = { shell: true, pending: [] }
    window.__qvInvoke = (command) => (command === 'get_launch_at_startup' ? false : null)
    if (lang) localStorage.setItem('qv-app-language', lang)
  }, language)
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
}
const calls = (page) => page.evaluate(() => window.__shellCalls.map((c) => [c.name, c.args]))
async function openSettings(page) {
  await page.click('[data-testid="app-menu-button"]')
  await page.click('[data-menu-entry="settings"]')
}

test('the panel speaks English of its own in English, and the frame takes the settings at the next start', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await start(page, 'en')
    await openSettings(page)
    await page.waitForSelector('[data-testid="settings-general"]')
    assert.equal(await page.textContent('[data-testid="settings-tab-identity"]'), 'App Identity')
    assert.equal(await page.textContent('[data-testid="settings-tab-kiosk"]'), 'Display Unit')
    await page.click('[data-testid="settings-tab-identity"]')
    assert.equal(await page.textContent('[data-testid="settings-identity-preview"]'), 'QV Rizudeduv')
    // Automatic full screen, a passcode and the close lock.
    await page.click('[data-testid="settings-tab-general"]')
    await page.click('[data-testid="settings-auto-fullscreen"]')
    await page.click('[data-testid="settings-tab-kiosk"]')
    await page.fill('[data-testid="kiosk-passcode-new"]', 'abcd')
    await page.fill('[data-testid="kiosk-passcode-repeat"]', 'abcd')
    await page.press('[data-testid="kiosk-passcode-repeat"]', 'Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="kiosk-passcode-message"]').textContent === 'Password saved.')
    await page.click('[data-testid="kiosk-lockClose"]')

    await page.reload()
    await page.waitForFunction(() => window.__labReady === true)
    await page.waitForFunction(() => window.__shellCalls.some((c) => c.name === 'window:setFullscreen' && c.args === true), null, {
      timeout: ceiling(5000),
    })
    // The window manager's close: the passcode, then closing at once without the exit confirmation.
    assert.equal(await page.evaluate(() => window.__requestWindowClose()), true)
    await page.waitForSelector('[data-testid="kiosk-passcode-dialog"]')
    await page.fill('[data-testid="kiosk-passcode-input"]', ' abcd ')
    await page.press('[data-testid="kiosk-passcode-input"]', 'Enter')
    await page.waitForFunction(() => window.__shellCalls.some((c) => c.name === 'window:close'), null, { timeout: ceiling(10_000) })
    assert.equal(await page.isVisible('text=确定要退出澄页书架吗？'), false)
    assert.ok((await calls(page)).some(([name]) => name === 'window:close'))
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
