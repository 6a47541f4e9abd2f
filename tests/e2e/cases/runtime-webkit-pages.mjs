// What a reader sees of the 3D book's pages in WebKitGTK (Debian's MiniBrowser
// on the built runtime, software GL under Xvfb), with a book whose pages are a
// generated page of small text: the text at rest keeps its strokes (a crop of
// the page compared with the page image at the same size), a drag started
// from a lifted corner shows the page following the pointer, and the book
// light's cast shadow changes the picture when switched or moved.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { miniBrowserMissing, startMiniBrowser } from '../lib/minibrowser.mjs'
import { decodePng, pageCropSimilarity, regionDiff } from '../lib/png.mjs'
import { ENTRY, serveRuntime } from '../../../web/tests/browser/runtime-fixtures.mjs'

const PAGES = 12
const here = path.dirname(fileURLToPath(import.meta.url))
const TEXT_PAGE = readFileSync(path.join(here, '../../../web/tests/browser/fixtures/text-page.png'))
const source = decodePng(TEXT_PAGE)
// The text block of the page, away from the spine shade: what the reader reads.
const TEXT_REGION = { fx: 0.2, fy: 0.4, fw: 0.6, fh: 0.4 }
// A crop that keeps every stroke correlates above 0.9 with the image; strokes lost to the filter fall to about 0.86.
const FAITHFUL = 0.9

const skip = miniBrowserMissing() || false

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: '/book/text.png', baseWidth: source.width, baseHeight: source.height }))
  return {
    title: 'Text pages',
    flipSpeed: 3,
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pageAnisotropy: 12,
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

let server
let mb
let session

before(async () => {
  if (skip) return
  server = await serveRuntime({
    extra: {
      '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}` },
      '/book/text.png': { body: TEXT_PAGE },
    },
  })
  mb = await startMiniBrowser({ name: 'runtime-webkit-pages', width: 1280, height: 800 })
  session = mb.session
  await session.cmd('POST', '/url', { url: `${server.url}${ENTRY}?configFile=${encodeURIComponent('/book/config.js')}` })
  await session.waitFor(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true, {
    timeout: 60_000,
    what: 'the reader to start',
  })
})

after(async () => {
  await mb?.stop()
  await server?.close()
})

const settled = () =>
  session.waitFor(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() && !window.__QV_PREVIEW_ENGINE_APP__.renderer.isAnimating, {
    timeout: 15_000,
    interval: 100,
    what: 'the book at rest',
  })
/** Opens the spread of pages 4-5 and waits until both pages are drawn from their images. */
async function openSpread() {
  await session.execute(() => window.__qvGoToBookPage(null, 4, { instant: true }))
  await session.waitFor(() => window.__qvGetCurrentDisplayPage() === 4, { timeout: 15_000, interval: 100, what: 'pages 4-5' })
  await settled()
  await session.waitFor(() => !window.__QV_PREVIEW_ENGINE_APP__.renderer.faceTextures.loadingVisible(), {
    timeout: 15_000,
    interval: 100,
    what: 'the page images',
  })
  await session.executeAsync(() => new Promise((done) => setTimeout(done, 400)))
}
const rightPage = () =>
  session.execute(() => {
    const f = window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames().find((x) => x.slot === 'right')
    return f ? f.rect : null
  })
const shoot = async (label) => decodePng(readFileSync(await mb.shot(label)))

test('text on a page at rest keeps its strokes', { skip }, async (t) => {
  await openSpread()
  const rect = await rightPage()
  const similarity = pageCropSimilarity(await shoot('text-at-rest'), rect, source, TEXT_REGION)
  t.diagnostic(`similarity ${similarity.toFixed(4)}`)
  assert.ok(similarity > FAITHFUL, `the page at rest against its image: ${similarity.toFixed(4)}`)
})

test('a drag from a lifted corner shows the page following the pointer', { skip }, async () => {
  await openSpread()
  const rect = await rightPage()
  const corner = [rect.left + rect.width * 0.96, rect.top + rect.height * 0.94]
  await mb.moveTo(...corner)
  await session.waitFor(
    () => {
      const h = window.__QV_PREVIEW_ENGINE_APP__.renderer.turns.hover.right
      return h.kind === 'corner' && h.current > 0.3 && Math.abs(h.current - h.target) < 0.003
    },
    { timeout: 15_000, interval: 100, what: 'the corner lifted' },
  )
  await mb.shot('corner-lifted')
  await mb.press()
  let last = 0
  for (const distance of [60, 200, 420, 640]) {
    await mb.moveTo(corner[0] - distance, corner[1])
    const s = await session.execute(() => {
      const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
      const flip = r.slots.flip
      return {
        manual: r.turns.manual?.mode ?? null,
        visible: flip.group.visible,
        rotation: flip.group.rotation.y,
        pages: [flip.faces.front.payload?.actualPage ?? null, flip.faces.back.payload?.actualPage ?? null],
      }
    })
    await mb.shot(`corner-drag-${distance}`)
    assert.equal(s.manual, 'drag', `${distance} px: ${JSON.stringify(s)}`)
    assert.ok(s.visible, `${distance} px: the turning page is shown`)
    assert.deepEqual(s.pages, [5, 6], `${distance} px`)
    assert.ok(s.rotation < last, `${distance} px: the page follows (${s.rotation})`)
    last = s.rotation
  }
  await mb.release()
  await session.waitFor(() => window.__qvGetCurrentDisplayPage() === 6, { timeout: 15_000, interval: 100, what: 'pages 6-7' })
  await settled()
})

test('the light casts a shadow of a page held mid-turn that switching and moving the light change', { skip }, async () => {
  await openSpread()
  const rect = await rightPage()
  const y = rect.top + rect.height / 2
  await mb.drag([rect.left + rect.width - 12, y], [rect.left + rect.width * 0.45, y], { hold: true })
  const shots = {}
  for (const [label, options] of [
    ['light-right', { bookGlobalLightingEnabled: true, lightPosition: 'right' }],
    ['light-off', { bookGlobalLightingEnabled: false }],
    ['light-left', { bookGlobalLightingEnabled: true, lightPosition: 'left' }],
  ]) {
    const drawn = await session.execute((o) => {
      const r = window.__QV_PREVIEW_ENGINE_APP__.renderer
      r.setLightingOptions(o)
      return r.stats.frames
    }, options)
    // Two frames drawn after the change (a frame of software GL can take long on a busy machine).
    await session.waitFor((n) => window.__QV_PREVIEW_ENGINE_APP__.renderer.stats.frames >= n + 2, { timeout: 15_000, interval: 100, what: 'frames with the new light' }, drawn)
    shots[label] = await shoot(label)
  }
  await session.execute(() =>
    window.__QV_PREVIEW_ENGINE_APP__.renderer.setLightingOptions({ bookGlobalLightingEnabled: true, lightPosition: 'right' }),
  )
  await mb.release()
  await settled()
  const book = { x: rect.left - rect.width, y: rect.top, width: rect.width * 2, height: rect.height }
  const onOff = regionDiff(shots['light-right'], shots['light-off'], book)
  const sides = regionDiff(shots['light-right'], shots['light-left'], book)
  assert.ok(onOff.changed > 0.02, `light on against off: ${JSON.stringify(onOff)}`)
  assert.ok(sides.changed > 0.02, `light right against left: ${JSON.stringify(sides)}`)
})
