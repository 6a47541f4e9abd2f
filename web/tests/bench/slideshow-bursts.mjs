// Frame times of a 10-step burst (ten presses of "next" 90 ms apart, then the
// settle) for each WebGL slideshow effect against the same book at rest, in
// one Chromium session (software WebGL), and the texture bytes uploaded per
// step (every texImage2D/texSubImage2D counted at width × height × 4).
// Not a test: it prints ratios. Run after `npm run build`:
//   node tests/bench/slideshow-bursts.mjs
import { openSlideshowBook, showEffect } from './slideshow-book.mjs'

const EFFECTS = ['ring-focus-album', 'timeline-track', 'depth-tunnel-track', 'star-gate', 'cinema-reel-3d']
const STEPS = 10

// Count texture upload bytes in every WebGL context of the page.
const countUploads = () => {
  window.__qvUploadBytes = 0
  const size = (args) => {
    const src = args.find((a) => a && typeof a === 'object' && ('width' in a || 'naturalWidth' in a))
    if (src) return (src.naturalWidth || src.videoWidth || src.width) * (src.naturalHeight || src.videoHeight || src.height) * 4
    const nums = args.filter((a) => typeof a === 'number')
    return nums.length >= 5 ? nums[3] * nums[4] * 4 : 0
  }
  for (const Ctx of [window.WebGLRenderingContext, window.WebGL2RenderingContext].filter(Boolean))
    for (const name of ['texImage2D', 'texSubImage2D']) {
      const original = Ctx.prototype[name]
      Ctx.prototype[name] = function (...args) {
        window.__qvUploadBytes += size(args)
        return original.apply(this, args)
      }
    }
}

const { page, close } = await openSlideshowBook({
  title: 'Slideshow burst bench',
  pageCount: 40,
  effect: 'star-gate',
  initScript: countUploads,
})

const measure = (drive) =>
  page.evaluate(
    async ({ drive, steps }) => {
      const app = window.__QV_PREVIEW_ENGINE_APP__
      const times = []
      let last = performance.now()
      let going = true
      const tick = (now) => {
        times.push(now - last)
        last = now
        if (going) requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
      const startBytes = window.__qvUploadBytes
      const idle = () => !app.isTurnActive() && !app.renderer.multi?.busy && !app.renderer.step
      if (drive === 'rest') await new Promise((r) => setTimeout(r, 1500))
      else {
        for (let i = 0; i < steps; i += 1) {
          void app.requestStepFlip('forward', { source: 'toolbar' })
          await new Promise((r) => setTimeout(r, 90))
        }
        const until = performance.now() + 20000
        while (!idle() && performance.now() < until) await new Promise((r) => setTimeout(r, 16))
      }
      going = false
      times.sort((a, b) => a - b)
      const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))]
      return { median: q(0.5), p95: q(0.95), count: times.length, bytes: window.__qvUploadBytes - startBytes, page: app.currentDisplayPage }
    },
    { drive, steps: STEPS },
  )

const rest = await measure('rest')
console.log(`at rest: median ${rest.median.toFixed(1)} ms, p95 ${rest.p95.toFixed(1)} ms (${rest.count} frames)`)
for (const effect of EFFECTS) {
  await showEffect(page, effect, 800)
  const r = await measure('burst')
  console.log(
    `${effect.padEnd(19)} ${STEPS}-step burst → page ${r.page}: median ${r.median.toFixed(1)} ms (×${(r.median / rest.median).toFixed(2)} of rest), ` +
      `p95 ${r.p95.toFixed(1)} ms (×${(r.p95 / rest.p95).toFixed(2)}), ${(r.bytes / STEPS / 1e6).toFixed(2)} MB uploaded per step`,
  )
}
await close()
