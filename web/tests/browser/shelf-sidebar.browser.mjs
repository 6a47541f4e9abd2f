import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'
import { packageText } from './fixtures/vyl-fixtures.mjs'

// Nothing here looks at the drawn shelf; without WebGL the 3D view draws nothing and the page stays quick.
const lab = useLab(['app-lab'], { webgl: false })

async function openApp() {
  const context = await lab.browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(() => {
    window.__qvFake = { fileBase: '' }
  })
  await page.goto(`${lab.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  return { context, page, errors }
}

test('creating a shelf with a theme sets the theme attributes and colours; deleting it moves its books', async () => {
  const { context, page, errors } = await openApp()
  try {
    const root = page.getByTestId('app-root')
    assert.equal(await root.getAttribute('data-theme-id'), 'ember-oak')

    await page.getByTestId('shelves-button').click()
    await page.getByTestId('new-shelf').click()
    assert.equal(await page.getByTestId('shelf-name').inputValue(), '书架 2')
    await page.getByTestId('shelf-name').fill('  ')
    await page.getByTestId('shelf-theme').selectOption('paper-vault')
    await page.getByTestId('shelf-save').click()
    await page.waitForFunction(() => document.querySelector('[data-testid="app-root"]').dataset.themeId === 'paper-vault')
    assert.equal(await root.getAttribute('data-scheme'), 'light')
    const vars = await root.evaluate((el) => ({
      text: el.style.getPropertyValue('--text-color'),
      bg: el.style.getPropertyValue('--chrome-bg'),
    }))
    assert.deepEqual(vars, { text: '#3b322a', bg: 'rgba(221, 215, 206, 0.96)' })
    const shelfId = await page.evaluate(() => localStorage.getItem('qv-daverazez.activeShelfId'))
    assert.notEqual(shelfId, 'default-shelf')
    assert.equal(await page.locator(`[data-shelf-id="${shelfId}"] .name`).textContent(), '书架 2')

    await page.evaluate(
      async ({ id, text }) => {
        await window.__putBooks(
          [1, 2].map((n) => ({ id: `book-${n}`, shelfId: id, title: `书 ${n}`, fileName: `b${n}.vyl`, packageText: text, order: n })),
        )
        await window.__app.reloadLibrary()
      },
      { id: shelfId, text: packageText('书', 1) },
    )
    await page.waitForFunction((id) => document.querySelector(`[data-shelf-id="${id}"] .count`)?.textContent === '2', shelfId)

    await page.locator('[data-shelf-id="default-shelf"]').click({ button: 'right' })
    await page.waitForFunction(() => document.querySelector('[data-testid="delete-shelf"]')?.disabled === true)
    // Scrolling the list closes the menu.
    await page.locator('.shelf-sidebar__list').dispatchEvent('scroll')
    assert.equal(await page.getByTestId('shelf-menu').count(), 0)
    await page.locator(`[data-shelf-id="${shelfId}"]`).click({ button: 'right' })
    await page.waitForFunction(() => document.querySelector('[data-testid="delete-shelf"]')?.disabled === false)
    await page.evaluate(() => document.querySelector('[data-testid="delete-shelf"]').click())
    await page.waitForFunction((id) => !document.querySelector(`[data-shelf-id="${id}"]`), shelfId)
    assert.equal(await page.locator('[data-shelf-id="default-shelf"] .count').textContent(), '2')
    await page.waitForFunction(() => document.querySelector('[data-testid="app-root"]').dataset.themeId === 'ember-oak')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('searching the active shelf ranks its books and focuses the chosen one', async () => {
  const { context, page, errors } = await openApp()
  try {
    await page.evaluate(
      async (text) => {
        const base = { shelfId: 'default-shelf', packageText: text }
        await window.__putBooks([
          { ...base, id: 'by-author', title: '别的书', author: 'ab', fileName: 'x.vyl', order: 1 },
          { ...base, id: 'by-title', title: 'ab', author: '', category: '', fileName: 'y.vyl', order: 2 },
          { ...base, id: 'unrelated', title: '无关', author: '某人', category: '小说', fileName: 'z.vyl', order: 0 },
        ])
        await window.__app.reloadLibrary()
      },
      packageText('书', 1),
    )
    await page.waitForFunction(() => window.__shelfReady() && window.__app.shelfState().pages.flat().length === 3)

    await page.getByTestId('search-button').click()
    await page.waitForFunction(() => document.activeElement?.dataset.testid === 'search-input')
    assert.equal(await page.getByTestId('search-input').getAttribute('placeholder'), '搜索当前书架')
    await page.keyboard.type('ab')
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="search-result"]').length === 2)
    const found = await page.$$eval('[data-testid="search-result"]', (els) =>
      els.map((e) => [e.dataset.bookId, e.querySelector('small').textContent]),
    )
    assert.deepEqual(
      found.map(([id]) => id),
      ['by-title', 'by-author'],
    )
    assert.equal(found[1][1], 'ab · 未分类')

    // A second word that matches nothing leaves no result.
    await page.getByTestId('search-input').fill('ab 不存在')
    assert.equal(await page.getByTestId('search-empty').textContent(), '当前书架没有匹配结果')

    await page.getByTestId('search-input').fill('ab')
    await page.getByTestId('search-input').press('Enter')
    await page.waitForFunction(() => !document.querySelector('[data-testid="search-panel"]'))
    const shown = await page.evaluate(() => window.__app.shelfState())
    assert.equal(shown.selectedBookId, 'by-title')
    assert.equal(shown.spotlightBookId, 'by-title', 'the chosen result is lit on the shelf')

    // Reopening starts empty; Escape closes.
    await page.getByTestId('search-button').click()
    assert.equal(await page.getByTestId('search-input').inputValue(), '')
    await page.getByTestId('search-input').press('Escape')
    assert.equal(await page.getByTestId('search-panel').count(), 0)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('the toolbar skin menu re-skins the active shelf and stores it', async () => {
  const { context, page, errors } = await openApp()
  try {
    await page.getByTestId('theme-button').click()
    const chips = await page.$$eval('[data-theme-choice]', (els) => els.map((e) => [e.dataset.themeChoice, e.getAttribute('aria-pressed')]))
    assert.equal(chips.length, 8)
    assert.deepEqual(chips[0], ['ember-oak', 'true'])
    await page.locator('[data-theme-choice="paper-vault"]').click()
    assert.equal(await page.getByTestId('theme-menu').count(), 0)
    await page.waitForFunction(() => document.querySelector('[data-testid="app-root"]').dataset.themeId === 'paper-vault')
    assert.equal(await page.evaluate(() => localStorage.getItem('qv-daverazez.theme')), 'paper-vault')
    // The skin is kept with the shelf: a reload of the library shows it again.
    await page.evaluate(() => window.__app.reloadLibrary())
    await page.getByTestId('theme-button').click()
    assert.equal(await page.locator('[data-theme-choice="paper-vault"]').getAttribute('aria-pressed'), 'true')
    // Choosing the marked skin only closes the menu.
    await page.locator('[data-theme-choice="paper-vault"]').click()
    assert.equal(await page.getByTestId('theme-menu').count(), 0)
    assert.equal(await page.getByTestId('app-root').getAttribute('data-theme-id'), 'paper-vault')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
