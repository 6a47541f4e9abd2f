import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'
import { ceiling } from '../time-scale.mjs'

const lab = useLab(['shelf3d-lab'])

test('ten seeded books page by dots and wheel; a lost WebGL context is reported and recovered', async () => {
  const context = await lab.browser.newContext({ viewport: { width: 1100, height: 700 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(`${lab.url}/shelf3d-lab.html`)
    const dots = page.locator('.shelf3d-page-dot')
    await page.waitForFunction(() => document.querySelectorAll('.shelf3d-page-dot').length === 3)
    assert.equal(await dots.nth(0).getAttribute('aria-label'), '切换到第 1 页书架')
    assert.equal(await dots.nth(0).getAttribute('aria-current'), 'page')
    assert.equal(await page.locator('.shelf3d-page-navigation').getAttribute('aria-label'), '书架页面导航')

    // A flick of 150 px moves exactly one page, and the view settles on it.
    await page.mouse.move(550, 300)
    await page.mouse.wheel(0, 100)
    await page.mouse.wheel(0, 50)
    await page.waitForFunction(() => document.querySelectorAll('.shelf3d-page-dot')[1].classList.contains('active'))
    await page.waitForFunction(() => {
      const s = document.querySelector('.shelf3d-shell')
      return Math.abs(s.scrollLeft - s.clientWidth) < 2
    })
    await page.waitForFunction(() => document.querySelectorAll('.shelf3d-page-dot')[1].getAttribute('aria-current') === 'page', null, {
      timeout: ceiling(5000),
    })
    assert.equal(await dots.nth(1).getAttribute('aria-current'), 'page')
    assert.equal(await dots.nth(2).getAttribute('aria-current'), null)

    const lose = await page.evaluateHandle(() =>
      document.querySelector('.shelf3d-canvas').getContext('webgl2').getExtension('WEBGL_lose_context'),
    )
    await lose.evaluate((ext) => ext.loseContext())
    await page.waitForFunction(() => document.querySelector('.shelf3d-page-added-toast').textContent === '渲染异常，正在恢复…')
    await lose.evaluate((ext) => ext.restoreContext())
    await page.waitForFunction(() => document.querySelector('.shelf3d-page-added-toast').textContent === '书架渲染已恢复')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('dragging a book onto another row reports placements that placeBooks turns into unique slots', async () => {
  const context = await lab.browser.newContext({ viewport: { width: 880, height: 560 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  try {
    await page.goto(`${lab.url}/shelf3d-lab.html?live`)
    // The page model follows the reported capacity: four books a board, four rows, one page.
    await page.waitForFunction(
      () => window.__capacity?.().pageCapacity === 32 && document.querySelectorAll('.shelf3d-page-dot').length === 1,
    )
    // Find the leftmost book of the top-left board by probing along it, once the
    // books have stopped gliding from the first layout (two equal probes in a row).
    const start = await page
      .waitForFunction(
        () => {
          const shelf = window.__shelf.value
          let found = null
          for (let f = 0; f <= 1 && !found; f += 0.01) {
            const p = window.__rowPoint(0, f)
            if (shelf?.isBookAt(p.x, p.y) && shelf.isBookAt(p.x + 12, p.y)) found = { x: p.x + 12, y: p.y }
          }
          const previous = window.__probe
          window.__probe = found
          return found && previous && previous.x === found.x ? found : null
        },
        null,
        { polling: 500, timeout: ceiling(30000) },
      )
      .then((h) => h.jsonValue())
    // Reading order: top-left board, top-right board, then the second left board (slot row 2).
    const target = await page.evaluate(() => window.__rowPoint(2, 0.5))
    await page.mouse.move(start.x, start.y)
    await page.mouse.down()
    for (const f of [0.5, 1]) await page.mouse.move(start.x + (target.x - start.x) * f, start.y + (target.y - start.y) * f)
    await page.mouse.up()
    const report = await page
      .waitForFunction(() => window.__placed.find((p) => p.anchor === 'b0'), null, { timeout: ceiling(10000) })
      .then((h) => h.jsonValue())
    assert.equal(report.placements.length, 10)
    const dragged = report.placements.find((p) => p.bookId === 'b0')
    assert.deepEqual([dragged.columnIndex, dragged.rowIndex], [0, 2])
    const orders = Object.values(report.orders)
    assert.equal(new Set(orders).size, 10, 'every book has its own slot')
    assert.equal(Math.floor((report.orders.b0 % 32) / 4), 2, 'the dragged book stands on the target row')
    assert.deepEqual(await page.evaluate(() => window.__selected), [], 'a drag is no click')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
