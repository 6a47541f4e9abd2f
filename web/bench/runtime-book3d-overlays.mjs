// Benchmark (not part of the test run): what the page-wide spine-shadow
// overlays cost a static spread in software WebGL: overlays drawn only as
// far as their gradient reaches (what the renderer does) against drawn over
// the whole page, and against no overlays (the baseline). Median of 8 frames,
// each finished with a pixel read, three rounds.
// Run after `npm run build`: node bench/runtime-book3d-overlays.mjs
import { openBookHarness } from '../tests/browser/book3d-harness.mjs'
const { browser, server, page } = await openBookHarness('', { width: 960, height: 600 })
await page.evaluate(() => window.__book.show(4))
const r = await page.evaluate(async () => {
  const rr = window.__book.renderer
  const gl = rr.renderer.getContext()
  const px = new Uint8Array(4)
  const time = (n = 8) => {
    const xs = []
    for (let i = 0; i < n; i++) {
      const t0 = performance.now()
      rr.renderFrame()
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px)
      xs.push(performance.now() - t0)
    }
    xs.sort((a, b) => a - b)
    return xs[Math.floor(n / 2)]
  }
  const out = {}
  const ov = [rr.slots.left, rr.slots.right].flatMap((s) => [s.frontShadow, s.backShadow])
  const ranges = ov.map((m) => ({ ...m.geometry.drawRange }))
  for (let k = 0; k < 3; k++) {
    ov.forEach((m, i) => m.geometry.setDrawRange(ranges[i].start, ranges[i].count))
    out['limited' + k] = time()
    ov.forEach((m) => m.geometry.setDrawRange(0, Infinity))
    out['full' + k] = time()
    ov.forEach((m) => {
      m.userData.v = m.visible
      m.visible = false
    })
    out['none' + k] = time()
    ov.forEach((m) => {
      m.visible = m.userData.v
    })
  }
  out.ranges = ranges
  return out
})
const med = (k) => [0, 1, 2].map((i) => r[k + i]).sort((a, b) => a - b)[1]
console.log(
  `static spread frame (median of rounds): limited ${med('limited').toFixed(1)} ms, whole page ${med('full').toFixed(1)} ms, no overlays ${med('none').toFixed(1)} ms`,
)
console.log(`ratio limited/none ${(med('limited') / med('none')).toFixed(2)}, whole/none ${(med('full') / med('none')).toFixed(2)}`)
await browser.close()
await server.close()
