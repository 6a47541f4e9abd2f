// The canvases page cards are drawn from besides the page images: the
// loading/failure placeholder, the corner mask and small copies of pages.
// (The paper back is the book's own, see page-textures.js.)
import { createLoadingPlaceholderCanvas, drawLoadingPlaceholder } from '../page-textures.js'
import { payloadReady } from './slideshow-transitions.js'

const THUMB_LONG_EDGE = 320
// The page source's thumbnails are 420 px; image books may hand a larger one.
const THUMB_USE_AS_IS = 480

const longEdge = (src) => Math.max(src.naturalWidth || src.width, src.naturalHeight || src.height)

/** Colours of the card placeholder while a page loads and after it failed. */
export const PLACEHOLDER_LOOK = Object.freeze({
  loading: { accent: 'rgba(78, 98, 132, 0.72)', text: 'rgba(44, 58, 78, 0.72)' },
  failed: { accent: 'rgba(170, 54, 54, 0.9)', text: 'rgba(150, 34, 34, 0.82)' },
})

/** The book's loading placeholder (paper and spinner) in the card's colours, with the text below. */
export function placeholderCanvas(aspect, text, failed) {
  const look = failed ? PLACEHOLDER_LOOK.failed : PLACEHOLDER_LOOK.loading
  const canvas = drawLoadingPlaceholder(createLoadingPlaceholderCanvas(aspect), { accent: look.accent })
  const ctx = canvas.getContext('2d')
  if (!ctx) return canvas
  ctx.fillStyle = look.text
  ctx.font = `${Math.max(24, Math.round(0.026 * canvas.height))}px "Microsoft YaHei", "Segoe UI", sans-serif`
  ctx.textAlign = 'center'
  ctx.fillText(text, canvas.width / 2, canvas.height * 0.64)
  return canvas
}

/** The white rounded rectangle that cuts a card's corners (alpha test 0.5). */
export function cornerMaskCanvas(plan) {
  const canvas = document.createElement('canvas')
  canvas.width = plan.width
  canvas.height = plan.height
  const ctx = canvas.getContext('2d')
  if (!ctx) return canvas
  ctx.fillStyle = '#000000'
  ctx.fillRect(0, 0, plan.width, plan.height)
  ctx.fillStyle = '#ffffff'
  ctx.beginPath()
  ctx.roundRect(2, 2, plan.width - 4, plan.height - 4, plan.radius)
  ctx.fill()
  return canvas
}

/**
 * What a track card shows of a page. The page source's own thumbnail (role
 * "thumb") is used as it is when it is small; a full page (a payload, or a
 * card's image) is copied once per image into a small canvas kept in
 * `cache`; a page not ready comes back unchanged.
 */
export function pageThumbnail(of, cache) {
  const src = of?.mesh ? of.source : payloadReady(of) ? (of.canvas ?? of.image) : null
  if (!src) return of?.mesh ? null : of
  if (of.textureRole === 'thumb' && longEdge(src) <= THUMB_USE_AS_IS) return of
  let canvas = cache.get(src)
  if (!canvas) {
    const w = src.naturalWidth || src.width
    const h = src.naturalHeight || src.height
    const k = Math.min(1, THUMB_LONG_EDGE / Math.max(w, h))
    canvas = document.createElement('canvas')
    canvas.width = Math.max(1, Math.round(w * k))
    canvas.height = Math.max(1, Math.round(h * k))
    canvas.getContext('2d')?.drawImage(src, 0, 0, canvas.width, canvas.height)
    cache.set(src, canvas)
  }
  return { actualPage: of.actualPage, status: 'ready', textureRole: 'thumb', canvas, annotations: of.annotations ?? [] }
}
