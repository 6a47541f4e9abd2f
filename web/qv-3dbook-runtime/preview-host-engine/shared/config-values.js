// The small value rules of the book configuration: text, numbers held to a
// range, one of a few words, colours, page modes and the texture scales read
// from their many historical keys.

const DESKTOP_TEXTURE_SCALE_KEYS = [
  'desktopBookTextureScale',
  'pcBookTextureScale',
  'desktopPageTextureScale',
  'pcPageTextureScale',
  'desktopTextureScale',
  'pcTextureScale',
  'desktopImageScale',
  'pcImageScale',
  'desktopRenderScale',
  'pcRenderScale',
]
const MOBILE_TEXTURE_SCALE_KEYS = [
  'mobileBookTextureScale',
  'mobilePageTextureScale',
  'mobileTextureScale',
  'mobileImageScale',
  'mobileRenderScale',
]

export function text(value) {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

/** A finite number from a number or a numeric string; NaN otherwise. */
export function toNumber(value) {
  if (typeof value === 'number') return value
  if (typeof value === 'string' && value.trim() !== '') return Number(value)
  return Number.NaN
}

export function clampNumber(value, min, max, fallback) {
  const n = toNumber(value)
  if (!Number.isFinite(n)) return fallback
  return Math.min(max, Math.max(min, n))
}

export function oneOf(value, allowed, fallback) {
  const v = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return allowed.includes(v) ? v : fallback
}

export function hexColor(value, pattern, fallback) {
  const v = typeof value === 'string' ? value.trim() : ''
  return pattern.test(v) ? v : fallback
}
export const HEX6 = /^#[0-9a-fA-F]{6}$/
export const HEX36 = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/

export function normalizeAxis(value, fallback = 'horizontal') {
  return oneOf(value, ['vertical', 'horizontal'], fallback)
}

/** "auto", "double", "single", or the fallback for anything else. */
export function normalizePageMode(value, fallback) {
  const v = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return v === 'auto' || v === 'double' || v === 'single' ? v : fallback
}

/** Percentages above 1.5 are read as percent; then clamped; non-positive → fallback. */
export function normalizeTextureScale(value, min, max, fallback) {
  let n = toNumber(value)
  if (!Number.isFinite(n) || n <= 0) return fallback
  if (n > 1.5) n /= 100
  return Math.min(max, Math.max(min, n))
}

function firstPositive(sources, keys) {
  for (const source of sources) {
    if (!source) continue
    for (const key of keys) {
      const raw = typeof source.get === 'function' ? source.get(key) : source[key]
      const n = toNumber(raw)
      if (Number.isFinite(n) && n > 0) return n
    }
  }
  return undefined
}

/**
 * Texture scales, first match wins: runtime options, query parameters, keys.
 * Answers { desktop, mobile }.
 */
export function resolveTextureScales(config, { options = null, query = null } = {}) {
  const desktopRaw = firstPositive([options, query, config], DESKTOP_TEXTURE_SCALE_KEYS)
  const mobileRaw = firstPositive([options, query, config], MOBILE_TEXTURE_SCALE_KEYS)
  return {
    desktop: normalizeTextureScale(desktopRaw, 0.5, 1.5, 1),
    mobile: normalizeTextureScale(mobileRaw, 0.25, 1, 0.6),
  }
}
