// A far jump in the 3D runtime read in WebKitGTK (Debian's MiniBrowser on the
// built runtime, software GL under Xvfb), on a local book of 28 pages that look
// and weigh like real ones (small text and a photograph, 1350 × 1908): jumping
// ten spreads through the page field lands with the target pages drawn, not
// their loading placeholders. The frame drawn at landing is kept as a screenshot.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import path from 'node:path'
import { miniBrowserMissing, startMiniBrowser } from '../lib/minibrowser.mjs'
import { shotDir } from '../lib/studio.mjs'
import { decodePng, meanBrightness } from '../lib/png.mjs'
import { ENTRY, bookPagePng, serveRuntime } from '../../../web/tests/browser/runtime-fixtures.mjs'
import { ceiling } from '../../../web/tests/time-scale.mjs'

const PAGES = 28
const skip = miniBrowserMissing() || false

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: 1350, baseHeight: 1908 }))
  return {
    title: 'Jump test',
    backgroundMode: 'static',
    backgroundColor: '#1b2230',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount: PAGES, pages },
  }
}

// What the book shows the moment a turn lands: the frame drawn then, and whether a placeholder is on it.
const CONFIG_SCRIPT = `window.__landings = []
;(function watch() {
  const app = window.__QV_PREVIEW_ENGINE_APP__
  const r = app && app.renderer
  if (r && r.handlers && !r.__landingWatch) {
    r.__landingWatch = true
    const original = r.handlers.onAnimationComplete
    r.handlers.onAnimationComplete = (...args) => {
      r.renderFrame()
      const gl = r.renderer.domElement
      const copy = document.createElement('canvas')
      copy.width = gl.width
      copy.height = gl.height
      copy.getContext('2d').drawImage(gl, 0, 0)
      window.__landings.push({
        page: app.currentDisplayPage,
        placeholder: r.faceTextures.loadingVisible(),
        at: Math.round(performance.now()),
        pages: [22, 23].map((p) => app.pageSource.getRecord(p).status),
        frames: r.getVisiblePageFrames().map((f) => ({ page: f.actualPage, rect: f.rect })),
        scale: gl.width / gl.clientWidth,
        png: copy.toDataURL('image/png'),
      })
      return original && original(...args)
    }
  }
  requestAnimationFrame(watch)
})()
window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}`

let server
let mb
let session

before(async () => {
  if (skip) return
  const extra = { '/book/config.js': { body: CONFIG_SCRIPT } }
  for (let i = 1; i <= PAGES; i += 1) extra[`/book/p${i}.png`] = { body: bookPagePng(i) }
  server = await serveRuntime({ extra })
  mb = await startMiniBrowser({ name: 'runtime-webkit-jump', width: 1280, height: 800 })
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

test('a jump of ten spreads lands with the target pages drawn, not placeholders', { skip }, async () => {
  await session.click('[data-button-id="next"].qv-engine-toolbar-button')
  await session.waitFor(
    () => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      return window.__qvGetCurrentDisplayPage() === 2 && !app.isTurnActive() && !app.renderer.faceTextures.loadingVisible()
    },
    { timeout: 30_000, interval: 100, what: 'pages 2-3 drawn at rest' },
  )
  // The wait a jump allows its pages (900 ms by default) is stretched so that the landing shows whether
  // the turn waits for its pages and picks them up, however busy the machine is.
  await session.execute((ms) => (window.__QV_PREVIEW_ENGINE_APP__.jumpLandingWaitMs = ms), ceiling(5000))
  const before = await session.execute(() => window.__landings.length)
  await session.click('.qv-engine-page-input')
  await session.execute(() => (document.querySelector('.qv-engine-page-input').value = ''))
  const asked = await session.execute(() => performance.now())
  await session.pressKeys('22\uE007')
  const landing = await session.waitFor(
    (n) => (window.__landings.length > n && !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() ? window.__landings.at(-1) : null),
    { timeout: 30_000, interval: 100, what: 'the jump to land' },
    before,
  )
  const png = Buffer.from(landing.png.split(',')[1], 'base64')
  writeFileSync(path.join(shotDir(), 'runtime-webkit-jump-landing.png'), png)
  await mb.shot('after-landing')
  assert.equal(landing.page, 22)
  const took = `landed ${landing.at - Math.round(asked)} ms after the jump, target pages ${landing.pages}`
  assert.equal(landing.placeholder, false, `a loading placeholder on the book as the jump lands (${took})`)
  // Both photographs are on the landing frame: a placeholder is near white where they stand.
  const frame = decodePng(png)
  for (const p of [22, 23]) {
    const rect = landing.frames.find((f) => f.page === p)?.rect
    assert.ok(rect, `page ${p} on screen at landing`)
    const s = landing.scale
    const box = {
      x: Math.round((rect.left + rect.width * 0.3) * s),
      y: Math.round((rect.top + rect.height * 0.18) * s),
      width: Math.round(rect.width * 0.4 * s),
      height: Math.round(rect.height * 0.12 * s),
    }
    const brightness = meanBrightness(frame, box)
    assert.ok(brightness < 200, `page ${p} shows its photograph at landing (brightness ${brightness})`)
  }
})

test('no page errors', { skip }, async () => {
  assert.deepEqual(await session.execute(() => window.__pageErrors ?? []), [])
})
