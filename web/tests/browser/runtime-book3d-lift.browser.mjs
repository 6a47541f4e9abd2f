// The 3D book in Chromium (software WebGL) at 1280 × 800: a drag that starts
// from a lifted corner keeps the turning page in view, the book light's cast
// shadow shows on the facing page and moves with the light, and small text
// on a page at rest keeps its strokes. With
// QV_SHOT_DIR set, the drag and the light pairs are kept as screenshots.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { openBookHarness, TEXT_PAGE_FILE } from './book3d-harness.mjs'
import { animationsDone, launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime } from './runtime-fixtures.mjs'
import { decodePng, pageCropSimilarity, regionDiff } from '../../../tests/e2e/lib/png.mjs'
import { ceiling } from '../time-scale.mjs'

let browser
let server
let page
const shotDir = process.env.QV_SHOT_DIR

before(async () => {
  ;({ browser, server, page } = await openBookHarness('', { width: 1280, height: 800 }))
  if (shotDir) mkdirSync(shotDir, { recursive: true })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const state = () => page.evaluate(() => window.__book.state())
/** A screenshot of the page (kept under QV_SHOT_DIR), decoded. */
async function shot(name) {
  const png = await page.screenshot()
  if (shotDir) writeFileSync(path.join(shotDir, `${name}.png`), png)
  return decodePng(png)
}
const atRest = () => page.waitForFunction(() => !window.__book.renderer.turns.active, null, { timeout: ceiling(10_000) })

/** Red minus blue at a point of the stage: the pages of the harness differ in that sign (page 5 > 0, page 7 < 0). */
async function warmth(point) {
  const [[r, , b]] = await page.evaluate((p) => window.__book.sample([p]), point)
  return r - b
}

test('a drag from a lifted corner turns the page from the lift and keeps it in view at every distance', async () => {
  await page.evaluate(() => window.__book.show(4))
  const rect = await page.evaluate(() => window.__book.pageRect('right'))
  const x0 = rect.left + rect.width * 0.95
  const y0 = rect.top + rect.height * 0.93
  // Before the lift: the right page is page 5.
  const probe = [rect.left + rect.width * 0.3, rect.top + rect.height * 0.5]
  assert.ok((await warmth(probe)) > 8, 'page 5 on the right at rest')
  // A hover while the book still moves or its view still eases into place lifts nothing, and the pointer
  // moves only once: the book must be still first.
  await page.waitForFunction(() => !window.__book.renderer.turns.active && !window.__book.renderer.viewport.busy(), null, {
    timeout: ceiling(10_000),
  })
  await page.mouse.move(x0, y0)
  await page.waitForFunction(
    () => {
      const h = window.__book.renderer.turns.hover.right
      return h.kind === 'corner' && h.current > 0.3 && Math.abs(h.current - h.target) < 0.003
    },
    null,
    { timeout: ceiling(10_000) },
  )
  const lift = await page.evaluate(() => window.__book.renderer.turns.hover.right.current)
  await shot('corner-drag-0')
  await page.mouse.down()
  let moved = 0
  let lastRotation = 0
  for (const distance of [60, 200, 420, 640]) {
    // Real pointer movement in steps of at most 40 px.
    while (moved < distance) {
      moved = Math.min(distance, moved + 40)
      await page.mouse.move(x0 - moved, y0)
    }
    const s = await state()
    const flip = await page.evaluate(() => {
      const f = window.__book.renderer.slots.flip
      return {
        front: f.faces.front.payload?.actualPage ?? null,
        back: f.faces.back.payload?.actualPage ?? null,
        map: !!f.frontSurface.material.map?.image,
        carry: window.__book.renderer.turns.manual?.layout.cornerCarry ?? null,
      }
    })
    await shot(`corner-drag-${distance}`)
    assert.equal(s.manual?.mode, 'drag', `${distance} px: ${JSON.stringify(s.manual)}`)
    assert.equal(s.flip.visible, true, `${distance} px: the turning page is shown`)
    assert.deepEqual([flip.front, flip.back, flip.map], [5, 6, true], `${distance} px: ${JSON.stringify(flip)}`)
    assert.ok(s.flip.rotation < lastRotation, `${distance} px: the page follows the pointer (${s.flip.rotation})`)
    lastRotation = s.flip.rotation
    if (distance === 60) {
      // The lift goes on into the turn: its corner, its amount, no jump back to flat.
      assert.equal(flip.carry?.side, 'bottom')
      assert.ok(Math.abs(flip.carry.amount - lift) < 0.01, `carry ${JSON.stringify(flip.carry)} of a lift ${lift}`)
      assert.ok(s.flip.rotation > -0.35, `rotation ${s.flip.rotation}`)
    }
    // Early in the drag the turning page 5 still covers most of the right side, not page 7 beneath.
    if (distance <= 200) assert.ok((await warmth(probe)) > 8, `${distance} px: page 5 over the right side`)
  }
  await page.mouse.up()
  await atRest()
  assert.equal((await state()).current, 6)
})

test('the turning page casts a shadow on the facing page that the light switch and position change', async () => {
  await page.evaluate(() => window.__book.show(4))
  const rect = await page.evaluate(() => window.__book.pageRect('right'))
  const y = rect.top + rect.height * 0.5
  const x = rect.left + rect.width * 0.8
  await page.mouse.move(x, y)
  await page.mouse.down()
  for (let i = 1; i <= 8; i += 1) await page.mouse.move(x - 45 * i, y)
  const s = await state()
  assert.equal(s.manual?.mode, 'drag')
  const book = { x: rect.left - rect.width, y: rect.top, width: rect.width * 2, height: rect.height }
  const shots = {}
  for (const [name, options] of [
    ['light-right', { bookGlobalLightingEnabled: true, lightPosition: 'right' }],
    ['light-off', { bookGlobalLightingEnabled: false }],
    ['light-left', { bookGlobalLightingEnabled: true, lightPosition: 'left' }],
  ]) {
    await page.evaluate((o) => {
      window.__book.renderer.setLightingOptions(o)
      window.__book.renderer.renderFrame()
    }, options)
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    shots[name] = await shot(name)
  }
  await page.evaluate(() => window.__book.renderer.setLightingOptions({ bookGlobalLightingEnabled: true, lightPosition: 'right' }))
  await page.mouse.up()
  await atRest()
  const onOff = regionDiff(shots['light-right'], shots['light-off'], book)
  const leftRight = regionDiff(shots['light-right'], shots['light-left'], book)
  // A shadow a reader sees: a few percent of the book darker by more than 8 levels, not a faint floor tint.
  assert.ok(onOff.changed > 0.02 && onOff.mean > 0.5, `light on vs off: ${JSON.stringify(onOff)}`)
  assert.ok(leftRight.changed > 0.02 && leftRight.mean > 0.5, `light right vs left: ${JSON.stringify(leftRight)}`)
})

test('text on a page at rest keeps its strokes (a crop against the page image at the same size)', async (t) => {
  // The reader itself, configured as the WebKitGTK lane's case runtime-webkit-pages configures it.
  const image = readFileSync(TEXT_PAGE_FILE)
  const source = decodePng(image)
  const pages = Array.from({ length: 12 }, (_, i) => ({
    page: i + 1,
    base: '/book/text.png',
    baseWidth: source.width,
    baseHeight: source.height,
  }))
  const config = {
    title: 'Text pages',
    flipSpeed: 3,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pageAnisotropy: 12,
    pdfImageManifest: { pageCount: 12, pages },
  }
  const srv = await serveRuntime({
    extra: { '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` }, '/book/text.png': { body: image } },
  })
  const b = await launchBrowser()
  try {
    const p = await b.newPage({ viewport: { width: 1280, height: 800 } })
    await p.goto(`${srv.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}`)
    await p.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true, null, { timeout: ceiling(30000) })
    await p.evaluate(() => window.__qvGoToBookPage(null, 4, { instant: true }))
    await p.waitForFunction(
      () => {
        const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
        return window.__qvGetCurrentDisplayPage() === 4 && !r.isAnimating && !r.faceTextures.loadingVisible()
      },
      null,
      { timeout: ceiling(20000) },
    )
    await animationsDone(p)
    const rect = await p.evaluate(
      () => window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames().find((f) => f.slot === 'right').rect,
    )
    const png = await p.screenshot()
    if (shotDir) writeFileSync(path.join(shotDir, 'text-at-rest.png'), png)
    const similarity = pageCropSimilarity(decodePng(png), rect, source, { fx: 0.2, fy: 0.4, fw: 0.6, fh: 0.4 })
    t.diagnostic(`similarity ${similarity.toFixed(4)}`)
    assert.ok(similarity > 0.9, `the page at rest against its image: ${similarity.toFixed(4)}`)
  } finally {
    await b.close()
    await srv.close()
  }
})
