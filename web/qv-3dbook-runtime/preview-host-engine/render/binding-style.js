// Binding styles: the ring-binding geometry of a page size, the closed-book
// framing that includes the rings, and which spine-shadow overlay and
// accent strip each face of a card shows at which opacity.
import { smoothstep } from './page-bend.js'

export const BINDING_STYLES = ['saddle-stitch', 'glue', 'hardcover', 'ring', 'thread']
export const ACCENT_BASE_WIDTH = 0.42

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const lerp = (a, b, t) => a + (b - a) * t

export function resolveBindingStyle(value) {
  return BINDING_STYLES.includes(value) ? value : 'saddle-stitch'
}

/** Ring binding geometry of a page w × h with card thickness t (world units). */
export function ringGeometry(w, h, t) {
  const L = clamp((w / h - 1) / 0.65, 0, 1)
  const accentWidth = lerp(0.42, 0.98, L)
  const ringCount = w / h <= 1 ? 17 : clamp(Math.round(17 * clamp(h / w, 0.56, 1)), 9, 17)
  const radius = Math.min(0.052 * w, lerp(0.28, 0.37, L))
  const tubeRadius = clamp(0.062 * radius, 0.011, 0.022)
  const centreX = 0.015
  const centreZ = t / 2
  const pageGap = Math.min(0.007 * w, 0.045)
  const holePosition = centreX + Math.sqrt(Math.max(0, radius * radius - (t / 2) ** 2)) - pageGap
  const holeRatio = clamp(holePosition / accentWidth, 0.05, 0.95)
  const holeSize = clamp(0.34 * radius, 0.105, 0.145)
  const margin = 0.075 * h
  const span = h - 2 * margin
  // Rings from top to bottom, evenly spaced between the free margins (y up).
  const ringYs = Array.from({ length: ringCount }, (_, i) => (ringCount === 1 ? 0 : h / 2 - margin - (span * i) / (ringCount - 1)))
  return { landscape: L, accentWidth, ringCount, radius, tubeRadius, centreX, centreZ, pageGap, holePosition, holeRatio, holeSize, ringYs }
}

/**
 * Visible x bounds of a closed ring-bound book ("single-right" or
 * "single-left"): the page plus the rings on the spine side.
 */
export function closedRingBounds(mode, ring, w) {
  const min = ring.centreX - (ring.radius + ring.tubeRadius)
  const max = ring.centreX + (ring.radius + ring.tubeRadius)
  const allowance = Math.max(0.32 * ring.radius + 0.9 * ring.tubeRadius, 0.012 * w, 0.16)
  if (mode === 'single-right') return { min: min - allowance, max: ring.pageGap + w }
  if (mode === 'single-left') return { min: -w - ring.pageGap, max: max + allowance }
  return null
}

/** Opacity cap for base cap c at spine-shadow strength in percent: above 200 % the cap keeps growing. */
export function spineOpacityCap(c, strengthPercent) {
  const s = clamp(strengthPercent, 0, 500) / 100
  if (s <= 2) return c
  return lerp(c, clamp(1.9 * c, c, 0.92), smoothstep((s - 2) / 3))
}

const NONE = Object.freeze({ texture: null, opacity: 0 })
const hiddenStrip = Object.freeze({ texture: null, opacity: 0, side: 'spine', scale: 1 })

/** Face style of a cover sheet's face ("outer-front", "outer-back" or "inner"), right-to-left exchanged. */
export function coverFaceStyle(payload, rtl) {
  let style = payload?.isFrontCover ? 'outer-front' : payload?.isBackCover ? 'outer-back' : 'inner'
  if (rtl && style !== 'inner') style = style === 'outer-front' ? 'outer-back' : 'outer-front'
  return style
}

export function isCoverSheet(front, back) {
  return !!(front?.isFrontCover || front?.isBackCover || back?.isFrontCover || back?.isBackCover)
}

/**
 * What each face of a card shows. Returns { front, back }, each with
 * `overlay` { texture, opacity } (page-wide gradient) and `strip`
 * { texture, opacity, side: "spine"|"far", scale }. Texture names:
 * "inner-spine", "hard-inner", "<binding>-outer" (+ "-mirrored"),
 * "staples" (+ "-mirrored"), "thread", "ring-holes" (+ "-mirrored").
 *
 * options: binding, level ("page" | "cover-inner" | number | null), boost,
 * strength (percent), front/back payloads, turning (the card turns),
 * faceFactors { front, back }, showStaples, rtl, singleSpread, ringAccentScale,
 * threadAccentScale.
 */
export function spineShadowPlan({
  binding = 'saddle-stitch',
  level = 'page',
  boost = 1,
  strength = 100,
  front = null,
  back = null,
  turning = false,
  faceFactors = { front: 1, back: 1 },
  showStaples = true,
  rtl = false,
  singleSpread = false,
  accentScale = 1,
}) {
  const style = resolveBindingStyle(binding)
  const s = clamp(Number(strength) || 0, 0, 500)
  const m = (Number.isFinite(boost) ? boost : 1) * (s / 100)
  const cap = (c) => spineOpacityCap(c, s)
  const empty = () => ({ front: { overlay: NONE, strip: hiddenStrip }, back: { overlay: NONE, strip: hiddenStrip } })
  const plan = empty()
  const ff = { front: faceFactors?.front ?? 1, back: faceFactors?.back ?? 1 }
  const cover = isCoverSheet(front, back)
  const innerSpine = (value) => ({ texture: 'inner-spine', opacity: clamp(value * m, 0, cap(0.48)) })

  if (singleSpread && (front?.isBackCover || back?.isBackCover)) return plan
  if (level === null || level === undefined || level === 0 || level === 'none') {
    if (style !== 'ring') return plan
  }
  if (style === 'ring') {
    for (const face of ['front', 'back']) {
      plan[face].strip = {
        texture: face === 'front' ? 'ring-holes' : 'ring-holes-mirrored',
        opacity: ff[face],
        side: 'spine',
        scale: accentScale,
      }
    }
    return plan
  }
  if (typeof level === 'number') {
    for (const face of ['front', 'back']) plan[face].overlay = scaled(innerSpine(level), ff[face])
    return plan
  }
  if (turning && !cover) {
    for (const face of ['front', 'back']) plan[face].overlay = scaled(innerSpine(0.26), ff[face])
    return plan
  }
  if (!cover) {
    for (const face of ['front', 'back']) plan[face].overlay = scaled(innerSpine(0.26), ff[face])
    return plan
  }
  // Cover sheets take their strengths from the "cover-inner" level only.
  if (level !== 'cover-inner') return plan
  const payloads = { front, back }
  if (style === 'thread') {
    for (const face of ['front', 'back']) {
      const fs = coverFaceStyle(payloads[face], rtl)
      if (fs === 'inner') plan[face].overlay = scaled({ texture: 'hard-inner', opacity: clamp(0.22 * m, 0, cap(0.42)) }, ff[face])
      else plan[face].strip = { texture: 'thread', opacity: ff[face], side: 'spine', scale: accentScale }
    }
    return plan
  }
  const innerBase = 0.22
  const outerBase = 0.48
  for (const face of ['front', 'back']) {
    const fs = coverFaceStyle(payloads[face], rtl)
    if (fs === 'inner') {
      const opacity = style === 'hardcover' ? clamp(innerBase * m * 1.18, 0, cap(0.56)) : clamp(innerBase * m, 0, cap(0.42))
      plan[face].overlay = scaled({ texture: 'hard-inner', opacity }, ff[face])
      continue
    }
    const plain = (fs === 'outer-front') === (face === 'front')
    const opacity =
      style === 'hardcover'
        ? clamp(outerBase * m * 0.92, 0, cap(0.48))
        : style === 'glue'
          ? clamp(outerBase * m * 0.74, 0, cap(0.46))
          : clamp(outerBase * m, 0, cap(0.6))
    plan[face].overlay = scaled({ texture: `${style}-outer${plain ? '' : '-mirrored'}`, opacity }, ff[face])
    if (style === 'saddle-stitch' && showStaples) {
      plan[face].strip = { texture: plain ? 'staples' : 'staples-mirrored', opacity: ff[face], side: plain ? 'spine' : 'far', scale: 1 }
    }
  }
  return plan
}

function scaled(entry, factor) {
  return { texture: entry.texture, opacity: entry.opacity * factor }
}

/** Spine-shadow boosts of the turning logic. */
export const spineBoost = {
  manualInner: (p) => 1 + 0.42 * Math.sin(Math.PI * p),
  poolInner: (p) => 1 + 0.38 * Math.sin(Math.PI * p),
  cover: (p) => 1 + 0.12 * Math.sin(Math.PI * p),
  coverHover: (amount) => 1 + 0.18 * amount,
}
