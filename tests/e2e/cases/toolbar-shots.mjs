// Screenshots of the toolbar's menus in the real studio (the search popover
// with typed text, the skin menu, the new-shelf dialog, a native tooltip over
// an open menu), with the geometry that the eye checks logged beside them.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { withStudio } from '../lib/studio.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const box = (css) => `function () { const e = document.querySelector(${JSON.stringify(css)}); if (!e) return null;
  const r = e.getBoundingClientRect(); return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) } }`

test('the toolbar menus as the real studio draws them', async () => {
  await withStudio('toolbar-shots', {}, async (studio) => {
    const { session } = studio
    const log = {}
    // A native tooltip is a window of its own, placed at the display's pointer: the whole screen is captured.
    // The display's own click does not reliably reach a window without a window manager, so the
    // menu opens by WebDriver and only the pointer is moved for the tooltip.
    await session.clickDelivered('[data-testid="import-menu-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
    await studio.pointTo('[data-testid="import-menu-button"]')
    log.importMenu = await session.execute(box('[data-testid="import-menu"]'))
    await sleep(2000)
    log.menuOpenAtTooltip = await session.execute(() => !!document.querySelector('[data-testid="import-menu"]'))
    await studio.screenShot('tooltip-over-import-menu')
    if (log.menuOpenAtTooltip) await session.click('[data-testid="import-menu-button"]')

    await session.clickDelivered('[data-testid="search-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="search-input"]'))
    await session.sendKeys('[data-testid="search-input"]', '车道搜索')
    log.searchPanel = await session.execute(box('[data-testid="search-panel"]'))
    assert.equal(await session.execute(() => document.querySelector('[data-testid="search-input"]').value), '车道搜索')
    await session.settled(undefined, { what: 'the search-popover drawn' })
    await studio.shot('search-popover')
    await session.click('[data-testid="search-button"]')

    await session.clickDelivered('[data-testid="theme-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="theme-menu"]'))
    log.themeMenu = await session.execute(box('[data-testid="theme-menu"]'))
    await session.settled(undefined, { what: 'the skin-menu drawn' })
    await studio.shot('skin-menu')
    await session.click('[data-testid="theme-button"]')

    await session.clickDelivered('[data-testid="shelves-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="new-shelf"]'))
    await session.clickDelivered('[data-testid="new-shelf"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="shelf-dialog"]'))
    log.skinSelect = await session.execute(() => {
      const s = getComputedStyle(document.querySelector('[data-testid="shelf-theme"]'))
      return { color: s.color, background: s.backgroundColor }
    })
    await session.settled(undefined, { what: 'the new-shelf-dialog drawn' })
    await studio.shot('new-shelf-dialog')
    await session.execute(() => [...document.querySelectorAll('[data-testid="shelf-dialog"] button')].find((b) => b.textContent.trim() === '取消').click())
    await session.click('[data-testid="shelves-button"]')

    console.log(JSON.stringify(log))
  })
})
