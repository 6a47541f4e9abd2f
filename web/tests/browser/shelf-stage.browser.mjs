// The studio frame feeding and answering the 3D shelf: pages of the displayed
// shelf, drops, added and deleted pages, reported capacities, shelf switches
// and the cover-size entries of the book menu.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'
import { packageText } from './fixtures/vyl-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

// Like a web view on a machine without GL: the shelf draws nothing (and reports no capacity
// of its own), while the frame's handling of its events is the same and quick.
const lab = useLab(['app-lab'], { webgl: false })

async function openApp() {
  const context = await lab.browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(() => {
    window.__qvFake = { fileBase: '' }
    localStorage.setItem('qv-app-language', 'zh-CN')
  })
  await page.goto(`${lab.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true && window.__shelfReady())
  return { context, page, errors }
}

const state = (page) => page.evaluate(() => window.__app.shelfState())
const pageIds = async (page) => (await state(page)).pages.map((p) => p.map((b) => b.id))
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key)
const seedBooks = (page, books) =>
  page.evaluate(
    async ({ books, text }) => {
      await window.__putBooks(books.map((b) => ({ packageText: text, fileName: `${b.id}.vyl`, shelfId: 'default-shelf', ...b })))
      await window.__app.reloadLibrary()
    },
    { books, text: packageText('书', 1) },
  )
const storedBooks = (page) => page.evaluate(async () => Object.fromEntries((await window.__loadBooks()).map((b) => [b.id, b])))
// Store writes finish on their own; polls from here until `check` holds.
async function eventually(check, what, ms = 15000) {
  const until = Date.now() + ceiling(ms)
  while (!(await check())) {
    if (Date.now() > until) assert.fail(`never: ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

test('pages of the shelf: a drop lands after a frame and 340 ms and is stored; pages are added and deleted with confirmation', async () => {
  const { context, page, errors } = await openApp()
  try {
    // The shelf reports 2 books per row and 2 rows: double pages hold 8; ten books make pages of 8 and 2.
    await page.evaluate(() => {
      window.__shelfEmit('row-capacity', 2)
      window.__shelfEmit('row-count', 2)
    })
    const C = (await state(page)).capacity
    assert.equal(C, 8)
    const books = Array.from({ length: C + 2 }, (_, i) => ({ id: `b${String(i).padStart(3, '0')}`, title: `书 ${i}`, order: i }))
    await seedBooks(page, books)
    assert.deepEqual(
      (await pageIds(page)).map((p) => p.length),
      [C, 2],
    )

    // A drop: nothing changes in the same task; then the list changes and the store follows.
    const first = books[0].id
    const before = await page.evaluate((id) => {
      window.__shelfEmit('place-books', [{ bookId: id, columnIndex: 1, rowIndex: 0, xRatio: 0.1, slotIndex: 0 }], id)
      return window.__app.shelfState().pages.map((p) => p.length)
    }, first)
    assert.deepEqual(before, [C, 2])
    await page.waitForFunction((id) => window.__app.shelfState().pages[1][0]?.id === id, first)
    assert.deepEqual(
      (await pageIds(page)).map((p) => p.length),
      [C - 1, 3],
    )
    assert.equal((await stored(page, 'qv-daverazez.horizontalPageAssignments'))['default-shelf'][first], 1)
    await eventually(async () => (await storedBooks(page))[first].manualColumnIndex === 1, 'the drop is stored')
    const placed = (await storedBooks(page))[first]
    assert.deepEqual([placed.order, placed.manualLayout, placed.manualRowIndex, placed.manualXRatio], [C, 'double', 0, 0.1])

    // An empty page at the end, then deleted again: the backdrop cancels, the confirmation deletes.
    await page.evaluate(() => window.__shelfEmit('create-horizontal-page'))
    await page.waitForFunction(() => window.__app.shelfState().pages.length === 3)
    assert.deepEqual(await stored(page, 'qv-daverazez.horizontalExtraPages'), { 'default-shelf': 1 })
    await page.evaluate(() => window.__shelfEmit('delete-horizontal-page', 2))
    const dialog = page.getByTestId('delete-page-confirm')
    assert.equal(await dialog.locator('h2').textContent(), '删除书架页面')
    assert.deepEqual(await dialog.locator('p').allTextContents(), ['确定删除第 3 页书架吗？', '当前页面为空，删除后不会影响已有书刊。'])
    await dialog.click({ position: { x: 5, y: 5 } })
    await dialog.waitFor({ state: 'detached' })
    assert.equal((await state(page)).pages.length, 3)
    await page.evaluate(() => window.__shelfEmit('delete-horizontal-page', 2))
    await dialog.getByText('确认删除').click()
    await page.waitForFunction(() => window.__app.shelfState().pages.length === 2)
    assert.deepEqual(await stored(page, 'qv-daverazez.horizontalExtraPages'), {})

    // Deleting the first page: its books move to the start of the next, the overflow onwards; orders are stored.
    await page.evaluate(() => window.__shelfEmit('delete-horizontal-page', 0))
    assert.equal(await dialog.locator('p').nth(1).textContent(), `当前页面有 ${C - 1} 本书刊，删除后将合并到相邻页面。`)
    await dialog.getByText('确认删除').click()
    await page.waitForFunction((c) => window.__app.shelfState().pages[0].length === c, C)
    const shown = await pageIds(page)
    assert.deepEqual(
      shown.map((p) => p.length),
      [C, 2],
    )
    assert.deepEqual(shown[0].slice(0, 2), [books[1].id, books[2].id], "the first page's books come first")
    await eventually(async () => {
      const all = await storedBooks(page)
      return shown.flat().every((id, i) => all[id].order === i)
    }, 'the new orders are stored')
    await page.evaluate(() => window.__app.reloadLibrary())
    assert.deepEqual(await pageIds(page), shown, 'the stored layout reads back the same')

    // Reported capacities: rounded, ignored below 1, stored under the layout key.
    const maps = await page.evaluate(() => {
      window.__shelfEmit('row-capacity', 0.4)
      window.__shelfEmit('row-count', 0)
      const ignored = [
        localStorage.getItem('qv-daverazez.horizontalRowCapacity'),
        localStorage.getItem('qv-daverazez.horizontalVisibleRows'),
      ]
      window.__shelfEmit('row-capacity', 2.6)
      window.__shelfEmit('row-count', 1.2)
      return {
        ignored,
        rowCap: JSON.parse(localStorage.getItem('qv-daverazez.horizontalRowCapacity')),
        rows: JSON.parse(localStorage.getItem('qv-daverazez.horizontalVisibleRows')),
        capacity: window.__app.shelfState().capacity,
      }
    })
    assert.ok(!maps.ignored.some((v) => v && (v.includes(':0') || v.includes('0.4'))))
    assert.equal(maps.rowCap['double@standard'], 3)
    assert.equal(maps.rows['double@standard'], 1)
    assert.equal(maps.capacity, 6)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('switching shelves keeps the old shelf under the overlay, ends on the last choice, and selects its first book', async () => {
  const { context, page, errors } = await openApp()
  try {
    await page.evaluate(async () => {
      await window.__putShelf({ id: 'night', name: '夜读', themeId: 'midnight-archive', createdAt: 1, updatedAt: 1, order: 1 })
    })
    await seedBooks(page, [
      { id: 'd1', title: '默认一', order: 0 },
      { id: 'n1', title: '夜一', order: 0, shelfId: 'night' },
      { id: 'n2', title: '夜二', order: 1, shelfId: 'night' },
    ])
    assert.equal((await state(page)).selectedBookId, 'd1')
    await page.getByTestId('shelves-button').click()

    // What shows while the switch runs: the overlay over the old shelf.
    const during = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = new MutationObserver(() => {
            const overlay = document.querySelector('[data-testid="shelf-switching"]')
            if (!overlay) return
            seen.disconnect()
            resolve({ overlay: overlay.textContent, ...window.__app.shelfState() })
          })
          seen.observe(document.body, { childList: true, subtree: true })
          document.querySelector('[data-shelf-id="night"]').click()
        }),
    )
    assert.equal(during.overlay, '正在切换书架书刊加载中…')
    assert.deepEqual([during.activeShelfId, during.displayedShelfId, during.themeId], ['night', 'default-shelf', 'ember-oak'])
    await page.waitForFunction(() => !document.querySelector('[data-testid="shelf-switching"]'))
    const after = await state(page)
    assert.deepEqual([after.displayedShelfId, after.themeId, after.selectedBookId], ['night', 'midnight-archive', 'n1'])
    assert.deepEqual(
      after.pages.map((p) => p.map((b) => b.id)),
      [['n1', 'n2']],
    )

    // Two switches at once: the last one wins and the overlay goes.
    await page.evaluate(() => {
      document.querySelector('[data-shelf-id="default-shelf"]').click()
      document.querySelector('[data-shelf-id="night"]').click()
      document.querySelector('[data-shelf-id="default-shelf"]').click()
    })
    await page.waitForFunction(() => !document.querySelector('[data-testid="shelf-switching"]'))
    const last = await state(page)
    assert.deepEqual(
      [last.activeShelfId, last.displayedShelfId, last.themeId, last.selectedBookId],
      ['default-shelf', 'default-shelf', 'ember-oak', 'd1'],
    )
    assert.equal(await page.evaluate(() => localStorage.getItem('qv-daverazez.activeShelfId')), 'default-shelf')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('the book menu steps the cover size within the allowed stops and stores it', async () => {
  const { context, page, errors } = await openApp()
  try {
    await seedBooks(page, [{ id: 'c1', title: '封面', order: 0, coverScale: 1 }])
    const openMenu = () => page.evaluate(() => window.__shelfEmit('book-contextmenu', { bookId: 'c1', clientX: 300, clientY: 300 }))
    await openMenu()
    const grow = page.getByTestId('book-menu-cover-grow')
    const shrink = page.getByTestId('book-menu-cover-shrink')
    assert.deepEqual(
      await page
        .getByTestId('book-menu')
        .locator('button span')
        .allTextContents()
        .then((t) => t.slice(0, 3)),
      ['放大封面', '缩小封面', '自定义封面'],
    )
    assert.equal(await grow.isEnabled(), true)
    await grow.click()
    await page.getByTestId('book-menu').waitFor({ state: 'detached' })
    assert.equal((await state(page)).pages[0][0].coverScale, 1.08)

    // 1.08 is the largest stop for the default row height: growing is off, shrinking goes back.
    await openMenu()
    assert.equal(await grow.isDisabled(), true)
    await shrink.click()
    await openMenu()
    await shrink.click()
    await page.waitForFunction(() => window.__app.shelfState().pages[0][0].coverScale === 0.92)
    await eventually(async () => (await storedBooks(page)).c1.coverScale === 0.92, 'the cover size is stored')
    assert.ok((await storedBooks(page)).c1.updatedAt > 0)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('without WebGL the frame still starts, feeds the shelf and keeps its page navigation', async () => {
  const { context, page, errors } = await openApp()
  try {
    assert.equal(await page.evaluate(() => !!document.createElement('canvas').getContext('webgl2')), false)
    await seedBooks(page, [{ id: 'g1', title: '无 GL', order: 0 }])
    await page.evaluate(() => window.__shelfEmit('create-horizontal-page'))
    await page.waitForFunction(() => document.querySelectorAll('.shelf3d-page-dot').length === 2)
    await page.locator('.shelf3d-page-dot').nth(1).click()
    await page.waitForFunction(() => document.querySelectorAll('.shelf3d-page-dot')[1].getAttribute('aria-current') === 'page')
    assert.equal((await state(page)).selectedBookId, 'g1')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('the open sidebar closes on a leftward swipe and on a click on the stage', async () => {
  const { context, page, errors } = await openApp()
  try {
    const open = () => page.evaluate(() => !!document.querySelector('[data-testid="shelf-sidebar"]'))
    const sidebarBox = async () => {
      await page.click('[data-testid="shelves-button"]')
      await page.waitForSelector('[data-testid="shelf-sidebar"]')
      return page.locator('[data-testid="shelf-sidebar"]').boundingBox()
    }
    // A steep drag leaves it open; a flat one of 80 px to the left closes it.
    let box = await sidebarBox()
    // Below the shelf list: its items are drag sources of their own (reordering).
    const x = box.x + box.width - 30,
      y = box.y + box.height - 40
    await page.mouse.move(x, y)
    await page.mouse.down()
    await page.mouse.move(x - 60, y - 90, { steps: 4 })
    await page.mouse.up()
    assert.equal(await open(), true)
    await page.mouse.move(x, y)
    await page.mouse.down()
    await page.mouse.move(x - 80, y + 10, { steps: 4 })
    await page.mouse.up()
    await page.waitForFunction(() => !document.querySelector('[data-testid="shelf-sidebar"]'))

    // A stage click within 450 ms of the swipe's release still belongs to the swipe.
    await page.waitForTimeout(500)
    box = await sidebarBox()
    await page.mouse.click(box.x + box.width + 300, box.y + 300)
    await page.waitForFunction(() => !document.querySelector('[data-testid="shelf-sidebar"]'))
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
