// Target long edges of the page variants for the reading situation.

export const DEFAULT_RENDER_PROFILES = Object.freeze({ thumb: 420, base: 1100, detail: 1800 })

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/**
 * Answers { base, detail } for: readingMode, renderMode ("image"/"pdf"),
 * smallTouch, viewportWidth/Height, visiblePageLongEdge, devicePixelRatio,
 * desktopTextureScale, mobileTextureScale.
 */
export function computeQualityProfile(input) {
  const {
    readingMode = 'book',
    renderMode = 'image',
    smallTouch = false,
    viewportWidth = 0,
    viewportHeight = 0,
    visiblePageLongEdge = 0,
    devicePixelRatio = 1,
    desktopTextureScale = 1,
    mobileTextureScale = 0.6,
  } = input
  if (readingMode === 'document') return { base: DEFAULT_RENDER_PROFILES.base, detail: DEFAULT_RENDER_PROFILES.detail }
  if (readingMode === 'book' && smallTouch) {
    const base = Math.max(640, 1320 * mobileTextureScale)
    return { base, detail: Math.max(2400, 3200 * mobileTextureScale, 3 * base) }
  }
  if (readingMode === 'slideshow') {
    return { base: Math.max(1100, DEFAULT_RENDER_PROFILES.base), detail: Math.max(3600, DEFAULT_RENDER_PROFILES.detail) }
  }
  const scale = desktopTextureScale
  const visible = visiblePageLongEdge > 120 ? visiblePageLongEdge : 0.88 * Math.max(viewportHeight, 0.58 * viewportWidth)
  const ratio = clamp(devicePixelRatio || 1, 1, 2.4)
  const wanted = visible * ratio * 1.05 * scale
  let base
  if (renderMode === 'pdf') base = clamp(2000 * scale, 2000, 2400)
  else if (wanted >= 380) base = clamp(wanted, 560, 2400)
  else base = Math.max(640, 1180 * scale)
  return { base, detail: Math.max(3000, 2 * base, 3600 * scale) }
}
