// Frame times of the slideshow's steps against a slide at rest, in the same
// Chromium session (software WebGL), and the page-image bytes each WebGL step
// uploads. Not a test: it prints ratios. Run after `npm run build`:
//   node tests/bench/slideshow-steps.mjs
import { openSlideshowBook, showEffect } from './slideshow-book.mjs'

const EFFECTS = ['slide', 'push', 'fade', 'reverse', 'cube', 'carousel', 'star-gate', 'cinema-reel-3d']
const STEPS = 10

const { page, close } = await openSlideshowBook({ title: 'Slideshow bench', pageCount: 30 })

// Frame intervals over `ms` while `run` drives the reader; median and 95th percentile.
const frames = (drive) =>
  page.evaluate(async (drive) => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    const times = []
    let bytes = 0
    let last = performance.now()
    let going = true
    const tick = (now) => {
      times.push(now - last)
      last = now
      if (going) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
    const settle = async () => {
      while (app.isTurnActive()) await new Promise((r) => setTimeout(r, 16))
    }
    if (drive === 'rest') await new Promise((r) => setTimeout(r, 1500))
    else {
      for (let i = 0; i < 10; i += 1) {
        await app.goToDisplayPage(app.currentDisplayPage + 1)
        const card = app.renderer.card
        if (card?.source) bytes += (card.source.naturalWidth ?? card.source.width) * (card.source.naturalHeight ?? card.source.height) * 4
        await settle()
      }
    }
    going = false
    times.sort((a, b) => a - b)
    const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))]
    return { median: q(0.5), p95: q(0.95), count: times.length, bytes }
  }, drive)

const rest = await frames('rest')
console.log(`at rest: median ${rest.median.toFixed(1)} ms, p95 ${rest.p95.toFixed(1)} ms (${rest.count} frames)`)
for (const effect of EFFECTS) {
  await showEffect(page, effect, 400)
  const r = await frames('steps')
  const upload = r.bytes ? `, ${(r.bytes / STEPS / 1e6).toFixed(2)} MB of page image per step` : ''
  console.log(
    `${effect.padEnd(15)} ${STEPS} steps: median ${r.median.toFixed(1)} ms (×${(r.median / rest.median).toFixed(2)} of rest), p95 ${r.p95.toFixed(1)} ms (×${(r.p95 / rest.p95).toFixed(2)})${upload}`,
  )
}
await close()
