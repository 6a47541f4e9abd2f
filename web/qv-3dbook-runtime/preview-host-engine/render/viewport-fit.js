// Placing the book in its stage: the fit into the safe area left by the
// insets (with a perspective check for a tilted book), pan bounds with
// elastic overshoot, pinch zoom with its elastic gesture scale, portrait
// focus bounds and the small-touch-screen profile.

export const CAMERA_DISTANCE = 17.4
export const CAMERA_FOV = 26
export const MIN_ZOOM = 1
export const MAX_ZOOM = 4

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/** Visible world height and width at the camera distance. */
export function visibleSize(viewportW, viewportH, fovDeg = CAMERA_FOV) {
  const H = 2 * Math.tan(((fovDeg / 2) * Math.PI) / 180) * CAMERA_DISTANCE
  return { H, W: H * (Math.max(1, viewportW) / Math.max(1, viewportH)) }
}

export function normalizeInsets(insets = {}) {
  const v = (x) => Math.max(0, Number(x) || 0)
  return { top: v(insets.top), right: v(insets.right), bottom: v(insets.bottom), left: v(insets.left) }
}

/** Safe visible world size and the world offset of the safe area's centre from the stage centre. */
export function safeArea(viewportW, viewportH, insets, fovDeg = CAMERA_FOV) {
  const { H, W } = visibleSize(viewportW, viewportH, fovDeg)
  const i = normalizeInsets(insets)
  const w = Math.max(1, viewportW)
  const h = Math.max(1, viewportH)
  const safeW = (W * Math.max(0, w - i.left - i.right)) / w
  const safeH = (H * Math.max(0, h - i.top - i.bottom)) / h
  const upp = H / h
  return {
    W,
    H,
    safeW,
    safeH,
    centreX: ((i.left - i.right) / 2) * upp,
    centreY: -((i.top - i.bottom) / 2) * upp,
  }
}

/**
 * Whether a book of content width × height at scale S, rotated about x by
 * `tiltDeg`, fits the safe size in perspective.
 */
export function tiltedFits(S, { contentW, contentH, tiltDeg, thickness, safeW, safeH }) {
  const a = (tiltDeg * Math.PI) / 180
  const allowance = Math.max(1.8 * thickness, 0.04)
  const halfW = safeW / 2
  const halfH = safeH / 2
  for (const y of [contentH / 2, -contentH / 2]) {
    for (const z of [allowance, -allowance]) {
      const yr = (y * Math.cos(a) - z * Math.sin(a)) * S
      const zr = (y * Math.sin(a) + z * Math.cos(a)) * S
      const k = CAMERA_DISTANCE / (CAMERA_DISTANCE - zr)
      if (!(k > 0) || CAMERA_DISTANCE - zr <= 0.1) return false
      if (Math.abs(yr * k) > halfH + 1e-9) return false
      if ((contentW / 2) * S * k > halfW + 1e-9) return false
    }
  }
  return true
}

/** Fit scale of the content into the safe area, at least 0.05. */
export function computeFit({
  viewportW,
  viewportH,
  insets,
  contentW,
  contentH,
  tiltDeg = 0,
  thickness = 0.045,
  horizontal = true,
  fovDeg = CAMERA_FOV,
}) {
  const area = safeArea(viewportW, viewportH, insets, fovDeg)
  let fit = Math.min(area.safeW / contentW, area.safeH / contentH)
  if (horizontal && tiltDeg !== 0 && fit > 0) {
    const params = { contentW, contentH, tiltDeg, thickness, safeW: area.safeW, safeH: area.safeH }
    let lo = 0
    let hi = fit
    for (let i = 0; i < 14; i += 1) {
      const mid = (lo + hi) / 2
      if (tiltedFits(mid, params)) lo = mid
      else hi = mid
    }
    fit = lo
  }
  return { fit: Math.max(0.05, fit), area }
}

/** Pan bounds (world units) at world scale S. */
export function panBounds(contentW, contentH, S, area) {
  return {
    x: Math.max(0, (contentW * S - 0.88 * area.safeW) / 2),
    y: Math.max(0, (contentH * S - 0.82 * area.safeH) / 2),
  }
}

/** Pan clamped into its bounds, with the part beyond them turned into a bounded elastic offset. */
export function elasticPan(value, bound, limit) {
  const clamped = clamp(value, -bound, bound)
  const over = value - clamped
  if (over === 0) return { pan: clamped, elastic: 0 }
  const elastic = Math.sign(over) * (1 - 1 / (1 + Math.abs(over) * 2.6)) * limit
  return { pan: clamped, elastic }
}

/** Elastic limit: 32 pixels or 7.5 % of the span, in world units. */
export const elasticLimit = (unitsPerPixel, spanWorld) => Math.max(32 * unitsPerPixel, 0.075 * spanWorld)

/** Pinch: zoom and the elastic gesture scale for a raw zoom. */
export function pinchZoom(raw) {
  const r = clamp(raw, 0, 3 * MAX_ZOOM)
  if (r < MIN_ZOOM) return { zoom: 1, gestureScale: clamp(1 - (1 - r) * 0.42, 0.58, 1) }
  if (r > MAX_ZOOM) return { zoom: MAX_ZOOM, gestureScale: clamp(1 + (1 - 1 / (1 + (r / 4 - 1) * 2.8)) * 0.18, 1, 1.18) }
  return { zoom: r, gestureScale: 1 }
}

/** The portrait focus bounds of one page of a spread (x in world units). */
export function focusPageBounds(side, w, thickness) {
  const a = Math.max(3.2 * thickness, 0.018 * w, 0.12)
  const i = Math.max(1.6 * thickness, 0.006 * w, 0.05)
  return side === 'left' ? { min: -w - a, max: i } : { min: -i, max: w + a }
}

export const isPortraitViewport = (w, h) => h > 1.02 * w

/** Small touch screens: short edge ≤ 920, long edge ≤ 1600, and a touch-first device. */
export function isSmallTouchScreen(w, h, env = {}) {
  const short = Math.min(w, h)
  const long = Math.max(w, h)
  if (short > 920 || long > 1600) return false
  return !!(env.coarsePointer || env.noHover || env.touchPoints > 0)
}

export function readTouchEnvironment() {
  if (typeof window === 'undefined') return {}
  const mq = (q) => (typeof window.matchMedia === 'function' ? window.matchMedia(q).matches : false)
  return { coarsePointer: mq('(pointer: coarse)'), noHover: mq('(hover: none)'), touchPoints: navigator.maxTouchPoints || 0 }
}

/** Bounded cache of focus geometry, oldest dropped first. */
export class BoundedCache {
  constructor(limit = 128) {
    this.limit = limit
    this.map = new Map()
  }

  get(key, make) {
    if (this.map.has(key)) return this.map.get(key)
    const value = make()
    this.map.set(key, value)
    if (this.map.size > this.limit) this.map.delete(this.map.keys().next().value)
    return value
  }

  clear() {
    this.map.clear()
  }

  get size() {
    return this.map.size
  }
}
