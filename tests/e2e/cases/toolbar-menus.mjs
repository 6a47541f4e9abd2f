// The toolbar's menus in the real studio: the search panel opens inside the window with the typed
// text visible, the skin menu is styled and marks the current skin, a menu button drops its tooltip
// while its menu is open, and the new-shelf dialog's skin select is readable.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { withStudio } from '../lib/studio.mjs'

test('toolbar menus open inside the window, styled, without their own tooltips over them', async () => {
  await withStudio('toolbar-menus', {}, async (studio) => {
    const s = studio.session
    // The panel focuses its field at once; WebKitWebDriver may answer that click with an error.
    await s.click('[data-testid="search-button"]').catch(() => {})
    await s.waitFor(() => !!document.querySelector('[data-testid="search-panel"] input'))
    await s.sendKeys('[data-testid="search-panel"] input', '书刊搜索')
    const search = await s.execute(() => {
      const r = document.querySelector('[data-testid="search-panel"]').getBoundingClientRect()
      return { left: r.left, right: r.right, width: innerWidth, value: document.querySelector('[data-testid="search-panel"] input').value,
        title: document.querySelector('[data-testid="search-button"]').getAttribute('title') }
    })
    assert.ok(search.left >= 0 && search.right <= search.width, JSON.stringify(search))
    assert.equal(search.value, '书刊搜索')
    assert.equal(search.title, null)
    await s.hover('[data-testid="search-button"]')
    await studio.screenShot('search-open')

    await s.click('[data-testid="theme-button"]')
    await s.waitFor(() => !!document.querySelector('[data-testid="theme-menu"]'))
    const theme = await s.execute(() => {
      const chips = [...document.querySelectorAll('[data-testid="theme-menu"] button')]
      const on = chips.filter((b) => b.classList.contains('on'))
      const style = getComputedStyle(chips[0])
      return { count: chips.length, marked: on.length, pressed: on[0]?.getAttribute('aria-pressed'), border: style.borderTopWidth,
        background: style.backgroundColor, mark: on[0] ? getComputedStyle(on[0], '::after').content : '' }
    })
    assert.equal(theme.count, 8)
    assert.equal(theme.marked, 1)
    assert.equal(theme.pressed, 'true')
    assert.equal(theme.border, '0px')
    assert.equal(theme.mark, '"✓"')
    await studio.screenShot('skin-menu')
    await s.click('[data-testid="theme-button"]')

    await s.click('[data-testid="shelves-button"]')
    await s.click('[data-testid="new-shelf"]')
    await s.waitFor(() => !!document.querySelector('[data-testid="shelf-theme"]'))
    const select = await s.execute(() => {
      const st = getComputedStyle(document.querySelector('[data-testid="shelf-theme"]'))
      return { appearance: st.appearance || st.webkitAppearance, color: st.color, background: st.backgroundColor }
    })
    assert.equal(select.appearance, 'none', JSON.stringify(select))
    await studio.screenShot('new-shelf-dialog')
  })
})
