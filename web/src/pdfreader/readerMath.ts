// Page numbers, page layout and zoom of the PDF reader: plain numbers in and
// out, so that every rule here is checked without a document.

export const ZOOM_MIN = 0.25
export const ZOOM_MAX = 8
export const FIT_MIN = 0.05
export const FIT_MAX = 8
export const ZOOM_STEP = 0.1
export const STAGE_INSET = 16
export const FIT_MARGIN = 8
export const FALLBACK_STAGE = { width: 800, height: 960 }
export const MIN_STAGE = 120
export const CANVAS_BUDGET = 48_000_000
export const CANVAS_AREA_CAP = 24_000_000
export const MAX_OUTPUT_SCALE = 4
export const ZOOM_PRESETS = [50, 75, 100, 125, 150, 200, 300]

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

/** A requested page as shown: the nearest whole number within 1..total (1 for a non-number or no pages). */
export function clampPage(value: unknown, total: number): number {
  const n = typeof value === 'number' ? value : Number(value)
  const page = Number.isFinite(n) ? Math.round(n) : 1
  if (!(total > 0)) return 1
  return clamp(page, 1, total)
}

/** What the page editor's text goes to; letters and empty text count as page 1. */
export function pageFromEditor(text: string, total: number): number {
  const trimmed = String(text ?? '').trim()
  const n = trimmed === '' ? NaN : Number(trimmed)
  return clampPage(Number.isFinite(n) ? n : 1, total)
}

export function pagePillText(page: number, total: number): string {
  return `${page} / ${total > 0 ? total : '--'}`
}

/** The page to open at: a saved PDF position above 1 (clamped) when saving is on, else 1. */
export function startPageFrom(saved: { kind?: string; position?: string } | null, total: number, savingOn: boolean): number {
  if (!savingOn || !saved || saved.kind !== 'pdf' || typeof saved.position !== 'string') return 1
  if (!/^\s*\d+\s*$/.test(saved.position)) return 1
  const n = Number(saved.position)
  if (!Number.isInteger(n) || n <= 1) return 1
  return clampPage(n, total)
}

export function normalizeRotation(deg: number): number {
  const r = Math.round(deg) % 360
  return r < 0 ? r + 360 : r
}

export interface StageSize {
  width: number
  height: number
}

/** The stage's inner size used for fitting: measured when known, else the fallback, each at least 120. */
export function availableSize(measured: StageSize | null): StageSize {
  const s = measured && measured.width > 0 && measured.height > 0 ? measured : FALLBACK_STAGE
  return { width: Math.max(MIN_STAGE, s.width), height: Math.max(MIN_STAGE, s.height) }
}

export function fitScale(avail: StageSize, pageWidth: number, pageHeight: number): number {
  return Math.min((avail.width - FIT_MARGIN) / Math.max(1e-6, pageWidth), (avail.height - FIT_MARGIN) / Math.max(1e-6, pageHeight))
}

export function layoutScale(fit: boolean, manualScale: number, fitValue: number): number {
  return fit ? clamp(fitValue, FIT_MIN, FIT_MAX) : clamp(manualScale, ZOOM_MIN, ZOOM_MAX)
}

/** Canvas pixels per CSS pixel: sharper when fitted, capped at 4 and at 24,000,000 canvas pixels. */
export function outputPixelScale(fit: boolean, manualScale: number, devicePixelRatio: number, cssWidth: number, cssHeight: number): number {
  const r = Math.max(1, Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1)
  let s = fit ? Math.max(1.45 * r, 2.35) : manualScale <= 1.25 ? Math.max(1.3 * r, 2.1) : Math.max(1.15 * r, 1.8)
  s = Math.min(s, MAX_OUTPUT_SCALE, Math.sqrt(CANVAS_AREA_CAP / Math.max(1, cssWidth * cssHeight)))
  return Math.max(1, s)
}

export interface PageLayout {
  effectiveRotation: number
  scale: number
  cssWidth: number
  cssHeight: number
  outputScale: number
  outputWidth: number
  outputHeight: number
  cacheKey: string
}

export interface LayoutInput {
  page: number
  /** Page size at scale 1 in its effective rotation. */
  unitWidth: number
  unitHeight: number
  effectiveRotation: number
  fit: boolean
  manualScale: number
  stage: StageSize | null
  devicePixelRatio: number
}

export function computePageLayout(input: LayoutInput): PageLayout {
  const avail = availableSize(input.stage)
  const scale = layoutScale(input.fit, input.manualScale, fitScale(avail, input.unitWidth, input.unitHeight))
  const cssWidth = Math.max(1, input.unitWidth * scale)
  const cssHeight = Math.max(1, input.unitHeight * scale)
  const outputScale = outputPixelScale(input.fit, input.manualScale, input.devicePixelRatio, cssWidth, cssHeight)
  return {
    effectiveRotation: input.effectiveRotation,
    scale,
    cssWidth,
    cssHeight,
    outputScale,
    outputWidth: Math.max(1, Math.round(cssWidth * outputScale)),
    outputHeight: Math.max(1, Math.round(cssHeight * outputScale)),
    cacheKey: `${input.page}:${Math.round(cssWidth)}x${Math.round(cssHeight)}:${input.effectiveRotation}`,
  }
}

/** Zoom in or out from what is shown (the fit scale in fit mode). */
export function zoomFrom(effectiveScale: number, direction: 1 | -1): number {
  return clamp(Math.round((effectiveScale + direction * ZOOM_STEP) * 1000) / 1000, ZOOM_MIN, ZOOM_MAX)
}

export function presetScale(percent: number): number {
  return clamp(percent / 100, ZOOM_MIN, ZOOM_MAX)
}

/** The custom zoom field: a positive number is a percentage; anything else gives null. */
export function customZoom(text: string): number | null {
  const n = Number(
    String(text ?? '')
      .trim()
      .replace(/%$/, ''),
  )
  return Number.isFinite(n) && n > 0 ? presetScale(n) : null
}

export const zoomPercent = (scale: number) => `${Math.round(scale * 100)}%`

export function thumbnailWidth(sidebarWidth: number, devicePixelRatio: number): number {
  return clamp(Math.ceil(Math.max(96, sidebarWidth - 38) * Math.min(2, Math.max(0, devicePixelRatio || 1))), 180, 720)
}

/** Progress saved for a page: the position, the share read and the label. */
export function progressEntry(page: number, total: number) {
  return { kind: 'pdf' as const, position: String(page), fraction: total > 0 ? page / total : 0, label: `第 ${page} 页 / 共 ${total} 页` }
}

/** Wheel paging: at most one turn per spacing, only beyond the threshold. */
export function createWheelPager(spacingMs = 250, threshold = 5) {
  let last = -Infinity
  return (deltaY: number, now: number): 1 | -1 | 0 => {
    if (Math.abs(deltaY) <= threshold) return 0
    if (now - last < spacingMs) return 0
    last = now
    return deltaY > 0 ? 1 : -1
  }
}

/**
 * A page's offset from the stage centre, kept within reach of its edges: a page
 * larger than the stage moves until its edge meets the stage's inner edge, and a
 * page that fits stays centred.
 */
export function clampPan(offset: number, pageSize: number, innerSize: number): number {
  const room = Math.max(0, (pageSize - innerSize) / 2)
  return Math.min(room, Math.max(-room, offset))
}

/** A wheel event's movement in CSS pixels (line and page modes scaled). */
export function wheelPixels(delta: number, mode: number, pageSize: number): number {
  if (mode === 1) return delta * 40
  if (mode === 2) return delta * pageSize
  return delta
}
