// Test-only page of the 3D book: the built renderer with a page source over
// generated paper-coloured pages (a dark band marks each page number), a
// draw-call counter on every WebGL context, and window.__book to drive it.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchBrowser } from './harness.mjs'
import { RUNTIME, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

export const TOTAL = 12
/** A page of small text, for checks that glyph strokes survive the page's texture sampling. */
export const TEXT_PAGE_FILE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'text-page.png')
const PAPER = [
  [250, 246, 236],
  [236, 244, 250],
  [248, 238, 238],
  [238, 248, 238],
  [250, 250, 232],
  [242, 236, 250],
  [236, 250, 248],
  [250, 240, 226],
  [232, 240, 250],
  [246, 246, 246],
  [250, 236, 246],
  [240, 248, 230],
]

export const BOOK_HARNESS = `<!doctype html><html><head><style>
  html, body { margin: 0; background: #1b2230; }
  #stage { position: absolute; left: 0; top: 0; width: 100vw; height: 100vh; overflow: hidden; }
</style></head><body><div id="stage"></div><script type="module">
  window.__draws = 0
  const original = HTMLCanvasElement.prototype.getContext
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    const ctx = original.call(this, type, attrs)
    if (ctx && /webgl/.test(type) && !ctx.__qvCounted) {
      ctx.__qvCounted = true
      for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced']) {
        const fn = ctx[name]
        if (typeof fn === 'function') ctx[name] = function (...args) { window.__draws += 1; return fn.apply(this, args) }
      }
    }
    return ctx
  }
  const params = new URLSearchParams(location.search)
  const base = '${RUNTIME}/preview-host-engine/'
  const { PreviewBookRenderer } = await import(base + 'render/book-renderer.js')
  const { ImagePageSource } = await import(base + 'data/pdf-page-source.js')
  const { BookModel } = await import(base + 'core/book-model.js')
  const THREE = await import(base + 'shared/three.js')
  const total = ${TOTAL}
  const pages = Array.from({ length: total }, (_, i) => ({ page: i + 1, base: '/fixtures/paper-' + (i + 1) + '.png', baseWidth: 140, baseHeight: 198 }))
  const source = new ImagePageSource({ pdfImageManifest: { pageCount: total, pages } })
  await source.open()
  const rtl = params.get('rtl') === '1'
  const model = new BookModel({ totalPages: total, rtl })
  const stage = document.getElementById('stage')
  const events = []
  let current = 4
  const payload = (page) => {
    if (!page || page < 1 || page > total) return null
    const r = source.getRecord(page)
    return { actualPage: page, status: r.status, image: r.canvas, version: r.status + ':' + r.quality, isFrontCover: page === 1, isBackCover: page === total }
  }
  const payloads = (s) => ({ left: payload(s.leftLogicalPage), right: payload(s.rightLogicalPage), leftBack: payload(s.leftLogicalPage && s.leftLogicalPage - 1), rightBack: payload(s.rightLogicalPage && s.rightLogicalPage + 1) })
  const target = (page, direction) => {
    const spread = model.getSpread(page)
    return { direction, displayPage: spread.displayPage, spread, payloads: payloads(spread), navigationKind: 'spread-flip' }
  }
  const renderer = new PreviewBookRenderer({
    container: stage, pageAspect: 140 / 198, totalPages: total, preserveDrawingBuffer: true, pageSharpen: 0, spineShadow: 240,
    bookBindingStyle: params.get('binding') || 'saddle-stitch', renderTilt: Number(params.get('tilt') || 0), rtl,
    interactionHandlers: {
      onDragFlipCommit: (t) => { events.push(['commit', t.displayPage, renderer.turns.manual ? renderer.turns.manual.mode : 'none']); current = t.displayPage },
      onAnimationComplete: (s) => { events.push(['complete', s.displayPage]); setTargets() },
      onViewportChange: (e) => events.push(['viewport', e.reason ?? 'pixel-ratio']),
      onTapLeft: () => events.push(['tap', 'left']),
      onTapRight: () => events.push(['tap', 'right']),
      onDoubleTapPage: (e) => events.push(['double-tap', Math.round(e.x), Math.round(e.y)]),
    },
  })
  function setTargets() {
    const prev = model.getPrevDisplayPage(current)
    const next = model.getNextDisplayPage(current)
    renderer.setDragTargets({ prev: prev !== current ? target(prev, 'backward') : null, next: next !== current ? target(next, 'forward') : null })
  }
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()))
  window.__book = {
    renderer,
    events,
    async show(page) {
      current = model.normalizeDisplayPage(page)
      const spread = model.getSpread(current)
      const around = [spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean).flatMap((p) => [p - 2, p - 1, p, p + 1, p + 2, p + 3]).filter((p) => p >= 1 && p <= total)
      await source.primePages(around)
      renderer.setSpread(spread, payloads(spread))
      setTargets()
      await nextFrame(); await nextFrame()
      return spread
    },
    async turn(direction, duration) {
      const from = model.getSpread(current)
      current = direction === 'forward' ? model.getNextDisplayPage(current) : model.getPrevDisplayPage(current)
      const to = model.getSpread(current)
      void source.primePages([to.leftLogicalPage, to.rightLogicalPage].filter(Boolean).flatMap((p) => [p - 1, p, p + 1]).filter((p) => p >= 1 && p <= total))
      return renderer.animateToSpread(from, to, payloads(to), { duration })
    },
    state() {
      const slot = (s) => ({ visible: s.group.visible, rotation: s.group.rotation.y, x: s.group.position.x, holed: !!s.holedGeometries && s.frontSurface.geometry === s.holedGeometries.front,
        accent: s.frontAccent.visible ? s.frontAccent.material.map?.image?.width ?? 0 : 0, accentBack: s.backAccent.visible ? 1 : 0,
        overlay: [s.frontShadow.visible ? s.frontShadow.material.opacity : 0, s.backShadow.visible ? s.backShadow.material.opacity : 0] })
      return {
        current, mode: renderer.currentMode, modeOffset: renderer.modeOffset, binding: renderer.binding, rings: renderer.rings.group.visible,
        left: slot(renderer.slots.left), right: slot(renderer.slots.right), flip: slot(renderer.slots.flip),
        manual: renderer.turns.manual ? { mode: renderer.turns.manual.mode, progress: renderer.turns.manual.progress } : null,
        zoom: renderer.getZoom(), pool: renderer.turns.pool.running.length, pixelRatio: renderer.activePixelRatio, maxPixelRatio: renderer.maxPixelRatio,
        canvasWidth: renderer.renderer.domElement.width, canvasTransform: renderer.renderer.domElement.style.transform,
        compositor: !!renderer.compositor.zoomState, transition: !!renderer.viewport.transition, primed: renderer.viewport.primed,
      }
    },
    /** Screen position (stage pixels) of a point in a card's own coordinates. */
    project(slotName, x, y) {
      const slot = renderer.slots[slotName]
      renderer.scene.updateMatrixWorld(true)
      const v = slot.group.localToWorld(new THREE.Vector3(x, y, 0.03)).project(renderer.camera)
      return [((v.x + 1) / 2) * stage.clientWidth, ((1 - v.y) / 2) * stage.clientHeight]
    },
    pageRect(slotName) {
      const f = renderer.getVisiblePageFrames().find((x) => x.slot === slotName)
      return f ? f.rect : null
    },
    async sample(points) {
      await nextFrame()
      renderer.renderFrame()
      const c = document.createElement('canvas')
      const gl = renderer.renderer.domElement
      c.width = stage.clientWidth
      c.height = stage.clientHeight
      const ctx = c.getContext('2d')
      ctx.drawImage(gl, 0, 0, c.width, c.height)
      return points.map(([x, y]) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data))
    },
    ring: () => ({ ...renderer.ring }),
  }
  window.__ready = true
</script></body></html>`

/** Serves the harness and opens it in Chromium (software WebGL) at width × height. */
export async function openBookHarness(query = '', { width = 640, height = 400 } = {}) {
  const extra = { '/harness/book3d.html': { body: BOOK_HARNESS, type: 'text/html; charset=utf-8' } }
  PAPER.forEach((color, i) => {
    extra[`/fixtures/paper-${i + 1}.png`] = { body: solidPng(140, 198, color, { band: i + 1 }) }
  })
  const srv = await serveRuntime({ extra })
  const b = await launchBrowser()
  const p = await b.newPage({ viewport: { width, height } })
  const errors = []
  p.on('pageerror', (e) => errors.push(String(e)))
  await p.goto(`${srv.url}/harness/book3d.html${query}`)
  await p
    .waitForFunction(() => window.__ready === true, null, { timeout: ceiling(20000) })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
  return { browser: b, server: srv, page: p, errors }
}
