// Loading one page variant: a page image from the manifest, or a PDF page drawn
// by pdf.js (text and links first), and the small thumbnail made from it.
import { codedError } from '../shared/coded-error.js'
import { markCanvasDrawn } from '../shared/drawn-canvases.js'
import { adjustLegacyAssetPath, getRuntimeBaseUrl, resolveRuntimeUrl } from '../shared/runtime-url.js'
import { decodeImage } from './image-decode.js'
import { THUMB_LONG_EDGE, resolveRenderQualityName } from './page-variants.js'

const PDF_LIMITS = {
  detail: { cap: 5.25, budget: 12_500_000 },
  base: { cap: 4, budget: 6_200_000 },
  thumb: { cap: 1.6, budget: 1_100_000 },
}

/** Render scale of a PDF page for a quality (page sizes at scale 1). */
export function pdfRenderScale(quality, longEdgeTarget, pageWidth, pageHeight) {
  const limits = PDF_LIMITS[resolveRenderQualityName(quality)]
  const target = Math.max(640, longEdgeTarget)
  const longEdge = Math.max(pageWidth, pageHeight)
  return Math.max(0.65, Math.min(limits.cap, target / longEdge, Math.sqrt(limits.budget / (pageWidth * pageHeight))))
}

export async function loadImageVariant(src, page, record, variant) {
  const entry = src.manifestEntry(page)
  if (!entry) throw codedError('pageImageMissing', { page })
  const raw = variant.quality === 'detail' ? entry.detail : entry.base
  const url = resolveRuntimeUrl(adjustLegacyAssetPath(raw), getRuntimeBaseUrl())
  const image = await decodeImage(url)
  if (variant.status !== 'loading') return
  variant.image = image
  const manifestW = variant.quality === 'detail' ? entry.detailWidth : entry.baseWidth
  const manifestH = variant.quality === 'detail' ? entry.detailHeight : entry.baseHeight
  variant.viewportWidth = image.naturalWidth || manifestW || entry.width
  variant.viewportHeight = image.naturalHeight || manifestH || entry.height
  if (variant.quality === 'thumb') variant.canvas = src.canvasFromImage(image, variant.viewportWidth, variant.viewportHeight)
  if (!record.thumbUrl || variant.quality === 'thumb' || variant.quality === 'base') {
    record.thumbUrl = resolveRuntimeUrl(adjustLegacyAssetPath(entry.base || entry.detail), getRuntimeBaseUrl())
  }
}

export async function loadPdfVariant(src, page, variant) {
  // Text and links first, so that the page's payload carries its links.
  await src.ensurePageText(page)
  const pdfPage = await src.pdfDocument.getPage(page)
  const unit = pdfPage.getViewport({ scale: 1 })
  if (!(unit.width > 0) || !(unit.height > 0)) throw codedError('pageViewportInvalid')
  const scale = pdfRenderScale(variant.quality, src.getRenderLongEdge(variant.quality), unit.width, unit.height)
  const viewport = pdfPage.getViewport({ scale })
  const canvas = document.createElement('canvas')
  canvas.width = Math.max(1, Math.round(viewport.width))
  canvas.height = Math.max(1, Math.round(viewport.height))
  const ctx = canvas.getContext('2d', { alpha: false })
  if (!ctx) throw codedError('canvasContextUnavailable')
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, canvas.width, canvas.height)
  await pdfPage.render({ canvasContext: ctx, canvas, viewport }).promise
  if (variant.status !== 'loading') return
  variant.canvas = markCanvasDrawn(canvas)
  variant.viewportWidth = canvas.width
  variant.viewportHeight = canvas.height
}

export function makePdfThumbnail(src, page, record, variant) {
  if (record.thumbUrl || record.thumbPending || !variant.canvas) return
  record.thumbPending = true
  const drawn = variant.canvas
  const scale = Math.min(1, THUMB_LONG_EDGE / Math.max(drawn.width, drawn.height))
  const thumb = document.createElement('canvas')
  thumb.width = Math.max(1, Math.round(drawn.width * scale))
  thumb.height = Math.max(1, Math.round(drawn.height * scale))
  const ctx = thumb.getContext('2d')
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, thumb.width, thumb.height)
  ctx.drawImage(drawn, 0, 0, thumb.width, thumb.height)
  const store = (url) => {
    record.thumbPending = false
    if (!url || record.thumbUrl) return
    record.thumbUrl = url
    src.emit({ type: 'page-ready', pageNumber: page, record, quality: variant.quality, thumbnailOnly: true })
  }
  if (typeof thumb.toBlob === 'function') {
    thumb.toBlob(
      (blob) => {
        if (!blob) return store(thumb.toDataURL('image/jpeg', 0.3))
        const reader = new FileReader()
        reader.onload = () => store(String(reader.result))
        reader.onerror = () => store('')
        reader.readAsDataURL(blob)
      },
      'image/jpeg',
      0.3,
    )
  } else {
    store(thumb.toDataURL('image/jpeg', 0.3))
  }
}
