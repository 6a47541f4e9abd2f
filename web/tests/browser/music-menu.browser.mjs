import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser, serveStatic } from './harness.mjs'

let server
let browser
before(async () => {
  server = await serveStatic()
  // Nothing here looks at the drawn shelf; without WebGL the 3D view draws nothing and the page stays quick.
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
})

// A mono 8 kHz 16-bit WAV of a quiet tone whose LIST/INFO chunk names it.
function toneWav(title, seconds) {
  const rate = 8000
  const samples = rate * seconds
  const name = Buffer.from(title + '\0', 'latin1')
  const nameSize = name.length + (name.length % 2)
  const list = Buffer.alloc(8 + 4 + 8 + nameSize)
  list.write('LIST', 0, 'latin1')
  list.writeUInt32LE(4 + 8 + nameSize, 4)
  list.write('INFO', 8, 'latin1')
  list.write('INAM', 12, 'latin1')
  list.writeUInt32LE(name.length, 16)
  name.copy(list, 20)
  const fmt = Buffer.alloc(24)
  fmt.write('fmt ', 0, 'latin1')
  fmt.writeUInt32LE(16, 4)
  fmt.writeUInt16LE(1, 8)
  fmt.writeUInt16LE(1, 10)
  fmt.writeUInt32LE(rate, 12)
  fmt.writeUInt32LE(rate * 2, 16)
  fmt.writeUInt16LE(2, 20)
  fmt.writeUInt16LE(16, 22)
  const data = Buffer.alloc(8 + samples * 2)
  data.write('data', 0, 'latin1')
  data.writeUInt32LE(samples * 2, 4)
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin(i / 8) * 2000), 8 + i * 2)
  const head = Buffer.alloc(12)
  head.write('RIFF', 0, 'latin1')
  head.writeUInt32LE(4 + fmt.length + list.length + data.length, 4)
  head.write('WAVE', 8, 'latin1')
  return Buffer.concat([head, fmt, list, data])
}

const text = (page, id) => page.locator(`[data-testid="${id}"]`).innerText()
const trackNames = (page) => page.locator('[data-testid="music-track-name"]').allInnerTexts()

test('music added through the menu plays, pauses and keeps a dragged order', async () => {
  const context = await browser.newContext({ locale: 'zh-CN' })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(`${server.url}/index.html`)
    await page.waitForSelector('[data-testid="app-root"]')
    await page.click('[data-testid="toolbar"] [title="背景音乐设置"]')
    const menu = page.locator('[data-testid="music-menu"]')
    await menu.getByText('暂无音乐').waitFor()
    assert.equal(await text(page, 'music-status'), '等待添加')
    assert.equal(await text(page, 'music-current'), '还没有音乐')

    await page.setInputFiles('[data-testid="music-input"]', [
      { name: 'tone-a.wav', mimeType: 'audio/wav', buffer: toneWav('Morning Tone', 3) },
    ])
    await page.locator('[data-testid="music-track"]').first().waitFor()
    assert.deepEqual(await trackNames(page), ['Morning Tone'])
    assert.equal(await page.locator('[data-testid="music-track"] .music-menu__num').innerText(), '01')
    assert.equal(await text(page, 'music-status'), '已暂停')

    await menu.getByRole('button', { name: '播放背景音乐' }).click()
    await page.waitForFunction(() => Number(document.querySelector('[data-testid="music-position"]')?.value) > 1)
    assert.equal(await text(page, 'music-status'), '正在播放')
    assert.notEqual(await text(page, 'music-elapsed'), '0:00')
    assert.equal(await text(page, 'music-duration'), '0:03')
    assert.equal(await page.locator('[data-testid="music-position"]').isDisabled(), false)

    await menu.getByRole('button', { name: '暂停播放' }).click()
    assert.equal(await text(page, 'music-status'), '已暂停')
    const held = await page.locator('[data-testid="music-position"]').inputValue()
    await page.waitForTimeout(300) // paused: the position may not move in this span
    assert.equal(await page.locator('[data-testid="music-position"]').inputValue(), held)

    await page.setInputFiles('[data-testid="music-input"]', [
      { name: 'tone-b.wav', mimeType: 'audio/wav', buffer: toneWav('Evening Tone', 1) },
    ])
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="music-track"]').length === 2)
    assert.equal(await menu.getByText('2 首歌曲').count(), 1)
    const storedOrder = () => page.evaluate(() => JSON.parse(localStorage.getItem('qv-daverazez.musicOrder') ?? '[]'))
    const before = await storedOrder()
    assert.equal(before.length, 2)

    await page.locator('[data-testid="music-grip"]').nth(1).dragTo(page.locator('[data-testid="music-track"]').first())
    assert.deepEqual(await trackNames(page), ['Evening Tone', 'Morning Tone'])
    assert.deepEqual(await storedOrder(), [before[1], before[0]])
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
