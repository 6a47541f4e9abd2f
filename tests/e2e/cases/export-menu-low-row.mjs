// The book menu's export submenu beside a book on the lowest shelf row: right-
// clicked there for real, the submenu opens upwards and every export entry
// stays inside the window.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { withStudio } from '../lib/studio.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { importFirstBook } from '../lib/flipbook.mjs'
import { ceiling } from '../../../web/tests/time-scale.mjs'

test('the export submenu of a book on the lowest shelf row opens upwards inside the window', async () => {
  await withStudio('export-menu-low-row', {}, async (studio, home) => {
    const { session } = studio
    const id = await importFirstBook(session, realPdfPages(home.files, 1))

    // The book's order is its slot: the last slot of the first page is on its lowest row. A cover of the
    // user's own adds "清除自定义封面" above "导出", which leaves too little room below for the submenu.
    const slot = (await studio.exposed('return app.shelfState().capacity')) - 1
    assert.ok(slot > 0, `a shelf page of more than one slot (${slot + 1})`)
    await session.executeAsync(`function (id, slot) {
      return new Promise((resolve, reject) => {
        const open = indexedDB.open('qv-bookshelf')
        open.onerror = () => reject(open.error)
        open.onsuccess = () => {
          const tx = open.result.transaction('books', 'readwrite')
          const store = tx.objectStore('books')
          const get = store.get(id)
          const canvas = Object.assign(document.createElement('canvas'), { width: 120, height: 160 })
          const g = canvas.getContext('2d')
          g.fillStyle = '#2f6f9f'
          g.fillRect(0, 0, 120, 160)
          const cover = { customCoverDataUrl: canvas.toDataURL('image/png'), customCoverWidth: 120, customCoverHeight: 160 }
          get.onsuccess = () => store.put({ ...get.result, ...cover, order: slot })
          tx.oncomplete = () => { open.result.close(); resolve(true) }
          tx.onerror = () => reject(tx.error)
        }
      })
    }`, id, slot)
    await studio.exposed('return app.reloadLibrary()')
    await session.waitFor((s) => document.getElementById('app')._vnode.component.exposed.shelfState().pages[0]?.[0]?.order === s,
      { timeout: 60_000, what: 'the book to move to the last slot' }, slot)

    // Where the book is drawn: the lowest point of the canvas that is over it, once the shelf has moved it
    // to the lower half of the window.
    const findBook = () => {
      const app = document.getElementById('app')._vnode.component.exposed
      const shelf = app.shelf3d?.value ?? app.shelf3d
      const canvas = document.querySelector('canvas')
      if (!shelf?.isBookAt || !canvas) return null
      const r = canvas.getBoundingClientRect()
      for (let y = Math.floor(r.bottom) - 4; y > r.top; y -= 6)
        for (let x = Math.ceil(r.left) + 4; x < r.right; x += 8) if (shelf.isBookAt(x, y)) return { x, y: y - 20, height: window.innerHeight }
      return null
    }
    // The book glides to its new place: the spot counts once two looks a second apart (nearly) agree. The
    // glide advances per shelf frame, and under software GL on a loaded machine a frame takes seconds: the
    // ceiling is scaled as every other wait's.
    let spot = null
    let last = null
    const seen = []
    for (const deadline = Date.now() + ceiling(120_000); Date.now() < deadline; ) {
      const now = await session.execute(findBook)
      seen.push(now && [now.x, now.y])
      if (now && now.y > now.height / 2 && last && Math.abs(now.x - last.x) <= 16 && Math.abs(now.y - last.y) <= 12) {
        spot = now
        break
      }
      last = now
      await new Promise((r) => setTimeout(r, 1000))
    }
    if (!spot) {
      await studio.shot('export-menu-low-row-not-moved')
      assert.fail(`the book never came to rest on a low row: ${JSON.stringify(seen.slice(-8))}`)
    }
    // A real right-click on the book, with the display's own pointer.
    const [sx, sy] = await session.execute(() => [window.screenX, window.screenY])
    const click = spawnSync('xdotool', ['mousemove', String(sx + spot.x), String(sy + spot.y), 'click', '3'], { encoding: 'utf8' })
    assert.equal(click.status, 0, `xdotool: ${click.stderr}`)
    try {
      await session.waitFor(() => !!document.querySelector('[data-testid="book-menu-export"]'), { what: 'the book menu' })
    } catch (e) {
      await studio.screenShot('no-menu')
      throw new Error(`${e.message}; spot ${JSON.stringify(spot)} at ${sx},${sy}; still over the book: ${await session.execute(`function () { const app = document.getElementById('app')._vnode.component.exposed; const shelf = app.shelf3d?.value ?? app.shelf3d; return shelf.isBookAt(${spot.x}, ${spot.y}) }`)}`)
    }
    // The arrow key opens the submenu and keeps it open whatever the pointer does.
    await session.sendKeys('[data-testid="book-menu-export"]', '\uE014')
    const placed = await session.waitFor(() => {
      window.__qvLaneSub = (() => {
        const sub = document.querySelector('[data-testid="book-menu-export-sub"]')
        const flyout = document.querySelector('[data-testid="book-menu-export-flyout"]')
        return { sub: sub?.getBoundingClientRect().toJSON(), flyout: flyout?.getBoundingClientRect().toJSON(), cls: flyout?.className, h: window.innerHeight }
      })()
      const sub = document.querySelector('[data-testid="book-menu-export-sub"]')
      const html = document.querySelector('[data-testid="book-menu-export-html"]')
      if (!sub || !html) return null
      const flyout = document.querySelector('[data-testid="book-menu-export-flyout"]')
      if (!flyout.classList.contains('sub-up')) return null
      const r = sub.getBoundingClientRect()
      const entry = flyout.getBoundingClientRect()
      return { top: r.top, bottom: r.bottom, entryBottom: entry.bottom, height: window.innerHeight }
    }, { timeout: 30_000, what: 'the export submenu to open upwards' }).catch(async (e) => {
      await studio.shot('export-submenu-not-up')
      throw new Error(`${e.message}; ${JSON.stringify(await session.execute(() => window.__qvLaneSub))}`)
    })
    await studio.shot('export-submenu-low-row')
    assert.ok(placed.bottom <= placed.height, `the submenu ends inside the window: ${JSON.stringify(placed)}`)
    assert.ok(placed.top >= 0, `the submenu starts inside the window: ${JSON.stringify(placed)}`)
    assert.ok(Math.abs(placed.bottom - placed.entryBottom) < 1, `the submenu ends at its entry: ${JSON.stringify(placed)}`)
    const entries = await session.execute(() =>
      [...document.querySelectorAll('[data-testid="book-menu-export-sub"] button')].map((b) => {
        const r = b.getBoundingClientRect()
        return { text: b.textContent.trim(), inside: r.top >= 0 && r.bottom <= window.innerHeight }
      }),
    )
    assert.ok(entries.length >= 3, JSON.stringify(entries))
    assert.deepEqual(entries.filter((e) => !e.inside), [], 'every export entry is inside the window')
  })
})
