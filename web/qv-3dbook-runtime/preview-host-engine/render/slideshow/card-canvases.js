// The canvases page cards are drawn from besides the page images: the
// loading/failure placeholder, the corner mask and small copies of pages.
import { payloadReady } from './slideshow-transitions.js'

const THUMB_LONG_EDGE = 320

export function placeholderCanvas(aspect, text, failed) {
  const canvas = document.createElement('canvas')
  canvas.height = 768
  canvas.width = Math.max(64, Math.round(768 * aspect))
  const ctx = canvas.getContext('2d')
  if (!ctx) return canvas
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, canvas.width, canvas.height)
  ctx.fillStyle = failed ? 'rgba(170, 54, 54, 0.9)' : 'rgba(78, 98, 132, 0.72)'
  ctx.fillRect(canvas.width * 0.38, canvas.height * 0.46, canvas.width * 0.24, 4)
  ctx.fillStyle = failed ? 'rgba(150, 34, 34, 0.82)' : 'rgba(44, 58, 78, 0.72)'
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
 * A small copy of a page (of a payload, or of a card's image) for track
 * cards, made once per image and kept in `cache`; a page not ready comes
 * back unchanged.
 */
export function pageThumbnail(of, cache) {
  const src = of?.mesh ? of.source : payloadReady(of) ? (of.canvas ?? of.image) : null
  if (!src) return of?.mesh ? null : of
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
  return { actualPage: of.actualPage, status: 'ready', role: 'thumb', canvas, annotations: of.annotations ?? [] }
}
