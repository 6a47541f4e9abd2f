// The PDF slide show's pure rules: the size a page is drawn at, when a new
// drawing is worth making, the small cache of drawn slides and which slides
// are drawn ahead at idle time.
import { BASE_SLIDE_WIDTH, prefetchNeighbours } from './docReaderRules'

export const PDF_SLIDE = {
  maxSide: 8192,
  pixelBudget: 24_000_000,
  maxRatio: 3,
  cacheCanvases: 3,
  cachePixels: 36_000_000,
  rerenderDelay: 110,
  idleTimeout: 260,
  timerDelay: 200,
}

export interface PdfSlideLayout {
  cssWidth: number
  cssHeight: number
  outputScale: number
  outputWidth: number
  outputHeight: number
  /** The slide height the viewport fits, at the base width of 960. */
  slideHeight: number
}

/**
 * A page of natural size w × h shown at the fit factor and zoom: the CSS size is
 * the fitted slide rounded to device pixels; the drawing is sharper for the device
 * ratio and the zoom, but never beyond 8,192 px a side or 24,000,000 px.
 */
export function pdfSlideLayout(w: number, h: number, fit: number, zoom: number, deviceRatio: number): PdfSlideLayout {
  const r = Math.min(PDF_SLIDE.maxRatio, Math.max(1, deviceRatio || 1))
  const cssWidth = Math.max(1, Math.round(BASE_SLIDE_WIDTH * fit * r) / r)
  const cssHeight = Math.max(1, (cssWidth * h) / w)
  const budget = Math.min(
    PDF_SLIDE.maxSide / cssWidth,
    PDF_SLIDE.maxSide / cssHeight,
    Math.sqrt(PDF_SLIDE.pixelBudget / (cssWidth * cssHeight)),
  )
  const outputScale = Math.min(Math.max(1.4 * r * Math.max(1, zoom), 2), budget)
  return {
    cssWidth,
    cssHeight,
    outputScale,
    outputWidth: Math.round(cssWidth * outputScale),
    outputHeight: Math.round(cssHeight * outputScale),
    slideHeight: Math.round((h * BASE_SLIDE_WIDTH) / w),
  }
}

/** A new drawing is skipped when it would not be visibly sharper: under 2 % wider and less than 28 px (or 6 %) apart. */
export function renderWorthwhile(shownWidth: number, newWidth: number): boolean {
  if (!(shownWidth > 0)) return true
  return !(newWidth < shownWidth * 1.02 && Math.abs(newWidth - shownWidth) < Math.max(28, shownWidth * 0.06))
}

export const slideSignature = (width: number, height: number) => `${width}x${height}`

export interface SlideCacheEntry<C> {
  canvas: C
  signature: string
  at: number
  pixels: number
}

/**
 * Drawn slides by index, at most 3 canvases and 36,000,000 pixels: after an
 * insertion the slide used longest ago goes first, but never the one shown.
 */
export class SlideCache<C = HTMLCanvasElement> {
  private readonly entries = new Map<number, SlideCacheEntry<C>>()

  constructor(
    private readonly release: (canvas: C) => void = () => {},
    readonly maxCanvases = PDF_SLIDE.cacheCanvases,
    readonly maxPixels = PDF_SLIDE.cachePixels,
  ) {}

  get size() {
    return this.entries.size
  }
  get pixels() {
    let sum = 0
    for (const e of this.entries.values()) sum += e.pixels
    return sum
  }
  indexes(): number[] {
    return [...this.entries.keys()].sort((a, b) => a - b)
  }
  has(index: number, signature: string): boolean {
    return this.entries.get(index)?.signature === signature
  }

  /** The drawn slide when its signature matches, its time of use refreshed. */
  take(index: number, signature: string, now: number): C | null {
    const e = this.entries.get(index)
    if (!e || e.signature !== signature) return null
    e.at = now
    return e.canvas
  }

  put(index: number, canvas: C, width: number, height: number, now: number, current: number): void {
    const old = this.entries.get(index)
    if (old && old.canvas !== canvas) this.release(old.canvas)
    this.entries.set(index, { canvas, signature: slideSignature(width, height), at: now, pixels: width * height })
    this.evict(current)
  }

  private evict(current: number) {
    while (this.entries.size > this.maxCanvases || this.pixels > this.maxPixels) {
      let victim: number | null = null
      for (const [i, e] of this.entries) if (i !== current && (victim === null || e.at < this.entries.get(victim)!.at)) victim = i
      if (victim === null) return
      this.release(this.entries.get(victim)!.canvas)
      this.entries.delete(victim)
    }
  }

  clear(): void {
    for (const e of this.entries.values()) this.release(e.canvas)
    this.entries.clear()
  }
}

/** The neighbours still to draw ahead at idle time: none while zooming or for one page, none already drawn. */
export function prefetchPlan(index: number, count: number, zoomAnimating: boolean, cached: (i: number) => boolean): number[] {
  if (zoomAnimating) return []
  return prefetchNeighbours(index, count).filter((i) => !cached(i))
}
