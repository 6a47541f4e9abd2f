// Canvases of ready page variants: the drawn canvas of a variant, the best
// variant for a size, and resampled copies cached on the variant.
import { QUALITIES, resolveRenderQualityName, sourceOf } from './page-variants.js'
import { resampleCanvas } from './resample.js'

export function variantCanvas(src, v) {
  if (!v.canvas && v.image) v.canvas = src.canvasFromImage(v.image, v.viewportWidth, v.viewportHeight)
  return v.canvas
}

export function resampledFor(src, v, width, height, key, limit) {
  const w = Math.max(1, Math.round(width))
  const h = Math.max(1, Math.round(height))
  if (w > v.viewportWidth * 1.02 || h > v.viewportHeight * 1.02) return variantCanvas(src, v)
  const cached = v.runtimeCanvases.get(key)
  if (cached) return cached
  const source = sourceOf(v)
  const canvas = resampleCanvas(source, w, h)
  v.runtimeCanvases.set(key, canvas)
  while (v.runtimeCanvases.size > limit) {
    const oldest = v.runtimeCanvases.keys().next().value
    if (oldest === key) break
    v.runtimeCanvases.delete(oldest)
  }
  src.stamp(v)
  return canvas
}

export function ensurePageCanvas(src, page, quality) {
  const record = src.pageRecord(src.clampPage(page))
  const q = resolveRenderQualityName(quality)
  let v = record.variants[q]
  if (v.status !== 'ready' && q !== 'base' && record.variants.base.status === 'ready') v = record.variants.base
  if (v.status !== 'ready') return null
  if (!v.canvas && v.image) v.canvas = src.canvasFromImage(v.image, v.viewportWidth, v.viewportHeight)
  src.stamp(v)
  return v.canvas
}

export function getBestSourceVariant(src, page, width, height) {
  const record = src.pageRecord(src.clampPage(page))
  const ready = QUALITIES.map((q) => record.variants[q]).filter((v) => v.status === 'ready')
  if (!ready.length) return null
  const target = Math.max(width, height)
  const covering = ready
    .filter((v) => Math.max(v.viewportWidth, v.viewportHeight) >= target)
    .sort((a, b) => Math.max(a.viewportWidth, a.viewportHeight) - Math.max(b.viewportWidth, b.viewportHeight))
  return covering[0] ?? ready.sort((a, b) => Math.max(b.viewportWidth, b.viewportHeight) - Math.max(a.viewportWidth, a.viewportHeight))[0]
}

export function getRuntimeResampledCanvas(src, page, width, height) {
  const v = src.getBestSourceVariant(page, width, height)
  if (!v) return null
  return resampledFor(src, v, width, height, `${Math.round(width)}x${Math.round(height)}`, 6)
}

export function getRuntimeResampledCanvasForQuality(src, page, quality, width, height) {
  const v = src.pageRecord(src.clampPage(page)).variants[resolveRenderQualityName(quality)]
  if (v.status !== 'ready') return null
  return resampledFor(src, v, width, height, `${Math.round(width)}x${Math.round(height)}`, 6)
}

export function getScaledVariantCanvasForQuality(src, page, quality, scale) {
  const q = resolveRenderQualityName(quality)
  if (q === 'thumb') return null
  const v = src.pageRecord(src.clampPage(page)).variants[q]
  if (v.status !== 'ready') return null
  let s = Number(scale)
  if (!Number.isFinite(s) || s <= 0) s = 1
  if (s > 1.5) s /= 100
  s = Math.min(1, Math.max(0.25, s))
  if (s >= 0.995) return variantCanvas(src, v)
  const w = Math.round(v.viewportWidth * s)
  const h = Math.round(v.viewportHeight * s)
  return resampledFor(src, v, w, h, `scale:${Math.round(s * 1000)}:${w}x${h}`, 8)
}

export function getVariantDimensions(src, page, quality) {
  const record = src.pageRecord(src.clampPage(page))
  const q = resolveRenderQualityName(quality)
  const v = record.variants[q]
  if (v.viewportWidth > 0 && v.viewportHeight > 0)
    return { width: v.viewportWidth, height: v.viewportHeight, longEdge: Math.max(v.viewportWidth, v.viewportHeight) }
  const entry = src.manifestEntry(record.pageNumber)
  const width = (q === 'detail' ? entry?.detailWidth : entry?.baseWidth) || record.metadataViewportWidth
  const height = (q === 'detail' ? entry?.detailHeight : entry?.baseHeight) || record.metadataViewportHeight
  return { width, height, longEdge: Math.max(width, height) }
}
