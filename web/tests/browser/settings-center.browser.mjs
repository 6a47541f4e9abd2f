// The settings menu "设置中心" on the built studio page: changes are live at
// once, stored after the quiet period, and "恢复默认" restores the defaults.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser, serveStatic } from './harness.mjs'

let server
let browser
before(async () => {
  server = await serveStatic()
  // The checks here time the settings writes; software-GL frames of the 3D shelf
  // would hold the page's thread for hundreds of ms, so the shelf draws nothing here.
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
})

const LIGHT_KEY = 'qv-daverazez.lightSettings.v2'
const VIEW_KEY = 'qv-daverazez.viewSettings'

async function openStudio() {
  const context = await browser.newContext({ locale: 'zh-CN' })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${server.url}/index.html`)
  await page.waitForSelector('[data-testid="app-root"]')
  await page.click('[data-testid="settings-button"]')
  await page.waitForSelector('[data-testid="settings-center"]')
  return { context, page, errors }
}

// The live settings as the shelf sees them (the root component exposes them).
const liveSettings = () => {
  const exposed = document.getElementById('app')._vnode.component.exposed
  return { view: exposed.shelfSettings.view.value, light: exposed.shelfSettings.light.value, layout: exposed.shelfSettings.layout.value }
}

test('a light slider is live at once and stored only after 140 ms without changes', async () => {
  const { context, page, errors } = await openStudio()
  try {
    assert.equal(await page.textContent('#settings-center-title'), '设置中心')
    await page.click('[data-tab="light"]')
    const timing = await page.evaluate(
      async ({ key, live }) => {
        const settings = eval(`(${live})`)
        const slider = document.querySelector('[data-setting="exposure"]')
        const field = document.querySelector('[data-field="exposure"]')
        const move = (v) => {
          slider.value = String(v)
          slider.dispatchEvent(new Event('input', { bubbles: true }))
        }
        // The store's debounce is what is tested: the spans are the point, not waits.
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
        const seen = []
        move(120)
        seen.push(settings().light.exposure)
        await sleep(90)
        move(185.4)
        seen.push(settings().light.exposure)
        const last = performance.now()
        await sleep(90)
        const early = localStorage.getItem(key)
        while (!localStorage.getItem(key) && performance.now() - last < 2000) await sleep(4)
        await new Promise((r) => requestAnimationFrame(r))
        return { seen, early, after: performance.now() - last, stored: JSON.parse(localStorage.getItem(key)).exposure, field: field.value }
      },
      { key: LIGHT_KEY, live: liveSettings.toString() },
    )
    assert.deepEqual(timing.seen, [1.2, 1.85])
    assert.equal(timing.early, null, 'nothing is written while the slider still moves')
    assert.ok(timing.after >= 130 && timing.after < 600, `written ${timing.after} ms after the last change`)
    assert.equal(timing.stored, 1.85)
    assert.equal(timing.field, '185', 'the number field beside the slider shows the same value')

    // Escape closes the menu.
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-testid="settings-center"]', { state: 'detached' })
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('a solid background colour applies at once and "恢复默认" restores the defaults', async () => {
  const { context, page, errors } = await openStudio()
  try {
    const live = `(${liveSettings.toString()})()`
    await page.click('[data-mode="solid"]')
    await page.evaluate(() => {
      const picker = document.querySelector('[data-setting="backgroundColor"]')
      picker.value = '#336699'
      picker.dispatchEvent(new Event('input', { bubbles: true }))
    })
    assert.equal(await page.inputValue('input[aria-label="背景颜色"]'), '#336699')
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.shell-stage')).backgroundColor), 'rgb(51, 102, 153)')
    // The shelf name switch shows and hides the active shelf's name in the toolbar.
    const shownName = () => page.textContent('.shell-toolbar__shelf')
    assert.equal(await shownName(), '默认书架')
    await page.click('[data-setting="showShelfName"]')
    assert.equal(await shownName(), '')
    await page.click('[data-setting="showShelfName"]')
    assert.equal(await shownName(), '默认书架')
    await page.click('[data-layout="single"]')
    await page.click('[data-preset="large"]')
    await page.fill('input[data-field="rowSpacing"]', '9999')
    await page.press('input[data-field="rowSpacing"]', 'Tab')
    const changed = await page.evaluate(live)
    assert.equal(changed.layout, 'single')
    assert.equal(changed.view.bookSizePreset, 'large')
    assert.equal(changed.view.rowSpacing, 4.8, 'a typed value is clamped to the control range')
    assert.equal(changed.view.backgroundColor, '#336699')

    await page.click('[data-testid="reset-view"]')
    const reset = await page.evaluate(live)
    assert.equal(reset.view.backgroundMode, 'theme')
    assert.equal(reset.view.rowSpacing, 3.05)
    assert.equal(reset.layout, 'double')
    assert.equal(await page.getAttribute('[data-mode="theme"]', 'aria-pressed'), 'true')
    assert.equal(await page.evaluate(() => document.querySelector('.shell-stage').style.background), '')
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key) ?? '{}').backgroundMode === 'theme', VIEW_KEY)

    await page.click('[data-tab="light"]')
    await page.fill('input[data-field="ambientIntensity"]', '20')
    await page.press('input[data-field="ambientIntensity"]', 'Tab')
    assert.equal((await page.evaluate(live)).light.ambientIntensity, 0.2)
    await page.click('[data-testid="reset-light"]')
    const light = (await page.evaluate(live)).light
    assert.deepEqual(light, {
      exposure: 0.6,
      ambientIntensity: 1.6,
      hemisphereIntensity: 1.58,
      keyIntensity: 10,
      keyPositionX: -6,
      keyPositionY: 37.8,
      keyPositionZ: 44,
    })
    assert.equal(await page.inputValue('input[data-field="ambientIntensity"]'), '160')
    // With no online books on the shelf the refresh is unavailable and says why.
    await page.click('[data-tab="shelf"]')
    assert.equal(await page.getAttribute('[data-testid="refresh-link-books"]', 'title'), '当前书架没有在线书刊')
    assert.equal(await page.isDisabled('[data-testid="refresh-link-books"]'), true)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('a chosen background image is shown and "清除" empties it but keeps the image mode', async () => {
  const { context, page, errors } = await openStudio()
  try {
    const live = `(${liveSettings.toString()})()`
    await page.click('[data-mode="image"]')
    assert.equal(await page.textContent('[data-testid="background-image-state"]'), '未选择图片')
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
      'base64',
    )
    await page.setInputFiles('[data-testid="background-image-input"]', { name: 'wall.png', mimeType: 'image/png', buffer: png })
    await page.waitForFunction(() => document.querySelector('[data-testid="background-image-state"]').textContent === '已选择图片')
    const chosen = await page.evaluate(live)
    assert.equal(chosen.view.backgroundMode, 'image')
    assert.match(chosen.view.backgroundImageDataUrl, /^blob:/)
    assert.match(await page.evaluate(() => document.querySelector('.shell-stage').style.background), /url\("blob:/)
    await page.click('button:has-text("清除")')
    await page.waitForFunction(() => document.querySelector('[data-testid="background-image-state"]').textContent === '未选择图片')
    const cleared = await page.evaluate(live)
    assert.equal(cleared.view.backgroundImageDataUrl, '')
    assert.equal(cleared.view.backgroundMode, 'image')
    assert.equal(await page.isDisabled('button:has-text("清除")'), true)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
