// Downscaling page images by repeated halving, which keeps thin text
// strokes that a single large reduction would lose.
import { markCanvasDrawn } from '../shared/drawn-canvases.js'

export function resampleCanvas(source, width, height) {
  const targetW = Math.max(1, Math.round(width))
  const targetH = Math.max(1, Math.round(height))
  let current = source
  let w = source.naturalWidth || source.width
  let h = source.naturalHeight || source.height
  while (w > targetW * 1.6 || h > targetH * 1.6) {
    const nextW = Math.max(targetW, Math.round(w / 2))
    const nextH = Math.max(targetH, Math.round(h / 2))
    if (nextW === w && nextH === h) break
    current = drawInto(current, nextW, nextH)
    w = nextW
    h = nextH
  }
  return markCanvasDrawn(drawInto(current, targetW, targetH))
}

function drawInto(source, width, height) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const ctx = canvas.getContext('2d', { alpha: false })
  if (ctx) {
    ctx.imageSmoothingEnabled = true
    ctx.imageSmoothingQuality = 'high'
    ctx.drawImage(source, 0, 0, width, height)
  }
  return canvas
}
