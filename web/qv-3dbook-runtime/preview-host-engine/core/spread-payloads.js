// What the renderer draws on each page slot of a spread: the page payloads
// (image or canvas, status, covers, quality), their change signatures, the
// visible-frame context, and the fitting of each texture to the size the page
// takes on screen.
import { fitTarget, frameSize, usesSourceDirectly } from './spread-refresh.js'

export const SLOTS = ['left', 'right', 'leftBack', 'rightBack']

/** The pages of a spread's four slots: the two faces and the backs of the pages beside them. */
export function slotPages(spread, total) {
  const left = spread.leftLogicalPage
  const right = spread.rightLogicalPage
  return { left, right, leftBack: left && left > 1 ? left - 1 : null, rightBack: right && right < total ? right + 1 : null }
}

/** A page record's state in one string: a payload is rebuilt only when it changes. */
export function recordSignature(pageSource, page) {
  if (!page) return '-'
  const r = pageSource.getRecord(page)
  const v = r.variants ?? {}
  return [
    r.status,
    r.quality,
    r.pendingQuality,
    r.viewportWidth,
    r.viewportHeight,
    ...['thumb', 'base', 'detail'].map((q) => `${v[q]?.status}:${v[q]?.viewportWidth}`),
  ].join(',')
}

/** The renderer's view of the visible pages: frames on screen and what they depend on. */
export function visibleFrameContext(renderer, zoomLevel) {
  const r = renderer
  const frames = (r?.getVisiblePageFrames?.() ?? []).filter((f) => f.actualPage > 0 && f.rect)
  const pixelRatio = Math.max(1, r?.activePixelRatio || window.devicePixelRatio || 1)
  const zoom = Math.max(1, zoomLevel)
  const round = Math.round
  const signature = [
    r?.lastVisiblePageFramesSignature ?? '',
    r?.currentMode ?? '',
    round(pixelRatio * 1000),
    round(zoom * 1000),
    round((r?.fitScale ?? 1) * 10000),
    r?.viewportWidth ?? 0,
    r?.viewportHeight ?? 0,
    round((r?.panX ?? 0) * 1000),
    round((r?.panY ?? 0) * 1000),
  ].join('|')
  return {
    frames,
    frameMap: new Map(frames.map((f) => [f.actualPage, f])),
    signature,
    pixelRatio,
    zoomLevel: zoom,
    mode: r?.currentMode,
    fitScale: r?.fitScale ?? 1,
    viewportWidth: r?.viewportWidth ?? 0,
    viewportHeight: r?.viewportHeight ?? 0,
  }
}

/**
 * One page's payload. options: preferDetail (use or start the detail image),
 * total, spreadMode, annotate (record → annotations with titles).
 */
export function pagePayload(pageSource, page, { preferDetail = false, total, spreadMode, annotate }) {
  if (!page) return null
  const record = pageSource.getRecord(page)
  let source = record.canvas
  let quality = record.quality ?? 'base'
  if (preferDetail) {
    const detail = record.variants?.detail
    if (detail?.status === 'ready') {
      source = pageSource.ensurePageCanvas?.(page, 'detail') ?? source
      quality = 'detail'
    } else if (detail && detail.status !== 'loading') {
      void pageSource.ensurePage(page, { quality: 'detail' })
    }
  }
  const renderable = !!source && (source.width > 1 || source.naturalWidth > 1)
  return {
    actualPage: record.pageNumber,
    image: source && source.tagName === 'IMG' ? source : null,
    canvas: source && source.tagName === 'CANVAS' ? source : null,
    source,
    annotations: annotate(record),
    status: renderable ? 'ready' : record.status,
    label: String(record.pageNumber),
    isFrontCover: record.pageNumber === 1,
    isBackCover: record.pageNumber === total && (spreadMode === 'single' || total % 2 === 0),
    textureRole: quality === 'detail' ? 'focus' : 'full',
    textureQuality: quality,
    version:
      quality === 'detail'
        ? `detail:${source?.width}x${source?.height}`
        : `${record.quality}:${record.viewportWidth}x${record.viewportHeight}:${record.status}`,
  }
}

/**
 * A page's thumbnail payload for track cards: the page source's own
 * thumb-quality canvas once it is ready (null until then), without links.
 */
export function thumbPayload(pageSource, page, { total, spreadMode }) {
  if (!page) return null
  const record = pageSource.getRecord(page)
  const variant = record.variants?.thumb
  const canvas = variant?.status === 'ready' ? (pageSource.ensurePageCanvas?.(page, 'thumb') ?? null) : null
  const renderable = !!canvas && canvas.width > 1 && canvas.height > 1
  return {
    actualPage: record.pageNumber,
    image: null,
    canvas: renderable ? canvas : null,
    source: renderable ? canvas : null,
    annotations: [],
    status: renderable ? 'ready' : variant?.status === 'error' || variant?.status === 'loading' ? variant.status : 'idle',
    label: String(record.pageNumber),
    isFrontCover: record.pageNumber === 1,
    isBackCover: record.pageNumber === total && (spreadMode === 'single' || total % 2 === 0),
    textureRole: 'thumb',
    textureQuality: 'thumb',
    version: renderable ? `thumb:${canvas.width}x${canvas.height}` : `thumb:${variant?.status}`,
  }
}

/**
 * Fits each ready payload's texture to its size on screen (resampled canvases of
 * exactly that size). While a page turns, or for a slot without a frame, the last
 * settled rectangle of that slot (else the nearest in shape) stands in. Answers the
 * fitted payloads and the rectangles measured now, by slot.
 */
export function fitPayloadsToFrames(payloads, ctx, { turning, settledRects, pageAspect, maxTextureSize, pageSource }) {
  const out = { ...payloads }
  const recorded = {}
  for (const slot of SLOTS) {
    const payload = payloads[slot]
    if (!payload || payload.status !== 'ready' || !payload.source) continue
    const frame = turning ? null : ctx.frameMap?.get(payload.actualPage)
    let size = frame ? frameSize(frame, pageAspect) : settledRects[slot]
    if (!size) {
      // The recorded rectangle whose shape is nearest the page's.
      const aspect = payload.source.width / payload.source.height
      size = Object.values(settledRects).sort((a, b) => Math.abs(a.width / a.height - aspect) - Math.abs(b.width / b.height - aspect))[0]
    }
    if (!size) continue
    if (frame) recorded[slot] = size
    const target = fitTarget(size, { pixelRatio: ctx.pixelRatio, zoom: ctx.zoomLevel, maxTextureSize })
    const targetLong = Math.max(target.width, target.height)
    const src = payload.source
    const sw = src.naturalWidth || src.width
    const sh = src.naturalHeight || src.height
    const visibleFace = slot === 'left' || slot === 'right'
    const direct = usesSourceDirectly({
      sourceLong: Math.max(sw, sh),
      sourceWidth: sw,
      sourceHeight: sh,
      targetLong,
      visibleBookFace: visibleFace,
      zoom: ctx.zoomLevel,
      detailSource: payload.textureQuality === 'detail',
      maxTextureSize,
    })
    const fittedPayload = {
      ...payload,
      runtimeTargetWidth: target.width,
      runtimeTargetHeight: target.height,
      runtimePixelRatio: ctx.pixelRatio,
    }
    if (!direct) {
      const canvas = pageSource.getRuntimeResampledCanvasForQuality?.(
        payload.actualPage,
        payload.textureQuality,
        target.width,
        target.height,
      )
      if (canvas && canvas !== src) {
        Object.assign(fittedPayload, {
          source: canvas,
          canvas,
          image: null,
          runtimeResampled: true,
          version: `${payload.version}@${target.width}x${target.height}`,
        })
      }
    }
    out[slot] = fittedPayload
  }
  return { payloads: out, recorded }
}
