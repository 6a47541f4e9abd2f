// The toolbar's menus in the real studio: the search panel opens inside the window with the typed
// text visible, the skin menu is styled and marks the current skin, a menu button drops its tooltip
// while its menu is open (no native tooltip window over the music or import menu while the display's
// pointer rests on the button), and the new-shelf dialog's skin select is readable.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { withStudio } from '../lib/studio.mjs'
import { until } from '../lib/until.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' }).stdout ?? ''

// GTK shows a native tooltip as a mapped top-level window of the tooltip type; the page never sees it.
function nativeTooltips() {
  const ids = [...run('xwininfo', ['-root', '-children']).matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1])
  return ids.flatMap((id) => {
    if (!run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).includes('_NET_WM_WINDOW_TYPE_TOOLTIP')) return []
    const info = run('xwininfo', ['-id', id])
    if (!/Map State: IsViewable/.test(info)) return []
    const n = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1])
    return [{ id, x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') }]
  })
}

// Whatever carries a title under the display's pointer (the element there and its ancestors).
const titlesAt = (x, y) => {
  const out = []
  for (let e = document.elementFromPoint(x - window.screenX, y - window.screenY); e; e = e.parentElement) if (e.hasAttribute('title')) out.push(e.getAttribute('title'))
  return out
}

test('toolbar menus open inside the window, styled, without their own tooltips over them', async () => {
  await withStudio('toolbar-menus', {}, async (studio) => {
    const s = studio.session
    // Music and import: the pointer first rests on the closed menu's button until its tooltip shows (the
    // proof that this display shows native tooltips at all), then the menu opens by WebDriver (the display's own
    // click does not reliably reach a window without a window manager) and the pointer stays on the button.
    for (const [name, button, menu] of [
      ['music', '[data-testid="music-button"]', '[data-testid="music-menu"]'],
      ['import', '[data-testid="import-menu-button"]', '[data-testid="import-menu"]'],
    ]) {
      const at = await studio.pointTo(button)
      // Under automation WebKit hands the tooltip to GTK only once it paints a frame: a page screenshot makes it paint.
      const shown = await until(async () => (await s.screenshot(), nativeTooltips().length > 0), { timeout: 15_000 })
      assert.ok(shown, `${name}: no native tooltip over the closed menu's button`)
      await s.click(button)
      await s.waitFor((css) => !!document.querySelector(css), { what: `the ${name} menu` }, menu)
      // A small move on the button: GTK asks the page for its tooltip again, as a hand on the mouse would.
      spawnSync('xdotool', ['mousemove_relative', '--', '2', '1'])
      const titles = await s.execute(titlesAt, at[0] + 2, at[1] + 1)
      // Past GTK's tooltip delay (half a second), and again as long on a loaded machine.
      await s.screenshot()
      await sleep(1500)
      await s.screenshot()
      const menuBox = await s.execute((css) => { const r = document.querySelector(css).getBoundingClientRect(); return { left: Math.round(r.left + window.screenX), top: Math.round(r.top + window.screenY), right: Math.round(r.right + window.screenX), bottom: Math.round(r.bottom + window.screenY) } }, menu)
      const tips = nativeTooltips()
      console.log(name, 'menu', JSON.stringify(menuBox), 'native tooltips while open', JSON.stringify(tips))
      await studio.screenShot(`${name}-menu-pointer-on-button`)
      assert.deepEqual(tips, [], `${name}: a native tooltip over the open menu`)
      assert.deepEqual(titles, [], `${name}: a title under the pointer`)
      assert.ok(await s.execute((css) => !!document.querySelector(css), menu), `${name}: the menu closed`)
      await s.click(button)
      await s.waitFor((css) => !document.querySelector(css), { what: `the ${name} menu to close` }, menu)
    }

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
