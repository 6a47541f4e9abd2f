// How a track step moves the view over its progress, how long it takes, the
// timeline highlight and its pulse, the track drag rules and the bookkeeping
// of which card shows its full page. Every phase starts from where the one
// before it ended, so nothing jumps when a phase begins.
import { easeInOutCubic, easeOutBack, easeOutCubic } from '../flip-motion.js'
import { mixView, trackView, trackViewAt } from './track-layout.js'

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const clamp01 = (v) => clamp(v, 0, 1)
const span = (p, from, to) => clamp01((p - from) / (to - from))
const speedOf = (flipSpeed) => (Number(flipSpeed) > 0 ? clamp(Number(flipSpeed), 0.25, 3) : 1)

export function trackStepDuration(effect, given, jumpSteps = 1, { burst = false } = {}) {
  const extra = Math.max(0, (Math.max(1, jumpSteps) || 1) - 1)
  const own = effect === 'depth-tunnel-track' ? Math.min(1700, (burst ? 860 : 900) + 54 * extra) : Math.min(1700, 920 + 70 * extra)
  return Math.max(Number(given) || 0, own)
}

/**
 * The view and highlight visibility at progress p. `kind` is "single",
 * "first-burst" or "later-burst"; `from` the view a later burst step was
 * interrupted at (else the current slot's focus view).
 */
export function trackStepFrame(layout, { kind, current, target, p, from = null }) {
  const focus = (i) => trackView(layout, i, 'focus')
  const track = (i) => trackView(layout, i, 'track')
  const start = from ?? focus(current)
  if (!layout.tunnel) {
    if (kind === 'later-burst') return { view: mixView(start, track(target), easeInOutCubic(clamp01(p))), highlight: 1, phase: 'glide' }
    if (p < 0.28) {
      const k = easeOutCubic(span(p, 0, 0.28))
      return { view: mixView(start, track(current), k), highlight: 0.92 * k, phase: 'lift' }
    }
    const glideEnd = kind === 'single' ? 0.6 : 1
    if (p < glideEnd || kind !== 'single') {
      const g = easeInOutCubic(span(p, 0.28, glideEnd))
      return { view: mixView(track(current), track(target), g), highlight: 1, phase: 'glide' }
    }
    const k = easeInOutCubic(span(p, 0.6, 1))
    return { view: mixView(track(target), focus(target), k), highlight: 1 - k, phase: 'land' }
  }
  if (kind === 'later-burst') return { view: mixView(start, track(target), easeOutCubic(clamp01(p))), highlight: 0, phase: 'fly' }
  if (kind === 'single') {
    if (p < 0.18) return { view: start, highlight: 0, phase: 'hold' }
    return { view: mixView(start, focus(target), easeInOutCubic(span(p, 0.18, 1))), highlight: 0, phase: 'fly' }
  }
  if (p < 0.08) return { view: start, highlight: 0, phase: 'hold' }
  if (p < 0.28) return { view: mixView(start, track(current), easeInOutCubic(span(p, 0.08, 0.28))), highlight: 0, phase: 'pull' }
  return { view: mixView(track(current), track(target), easeOutCubic(span(p, 0.28, 1))), highlight: 0, phase: 'fly' }
}

/** Settle of a kept track: from the current view to the target's focus view. */
export function trackSettleFrame(layout, { from, target, highlight = 1, p }) {
  const k = easeOutCubic(clamp01(p))
  return { view: mixView(from, trackView(layout, target, 'focus'), k), highlight: highlight * (1 - k) }
}

// ---- timeline highlight ------------------------------------------------------------------

export const PULSE_MS = 320

export function pulseStrength(u) {
  const t = clamp01(u)
  return Math.sin(Math.PI * t) * (1 - 0.12 * t)
}

/** The frame planes' and the outline box's look for visibility v and pulse strength. */
export function highlightLook(v, strength = 0) {
  const intensity = v * clamp01(0.28 + 0.98 * strength)
  const boost = v * (0.002 + 0.008 * strength)
  const a = clamp01(1.08 * intensity)
  const mix = (lo, hi) => lo + (hi - lo) * intensity
  return {
    shown: v > 0.01,
    intensity,
    boost,
    color: [mix(0.12, 0.3), mix(0.42, 0.7), 1],
    planeScale: 1 + boost,
    box: {
      border: 2.2 + 1.4 * a,
      borderColor: `rgba(0, 128, 255, ${(0.88 + 0.12 * a).toFixed(3)})`,
      ring: `rgba(255, 255, 255, ${(0.1 + 0.12 * a).toFixed(3)})`,
      glowNear: 20 + 14 * a,
      glowFar: 28 + 24 * a,
      opacity: 0.42 + 0.58 * a,
      scale: 1 + Math.min(0.01, 0.2 * boost),
    },
  }
}

/** Frame thickness of the highlight planes around a card of the given size. */
export function highlightThickness(width, height) {
  return Math.max(0.04, 0.011 * Math.min(width, height))
}

// ---- track drag --------------------------------------------------------------------------

export function trackDragMetrics(effect, rootSize) {
  const tunnel = effect === 'depth-tunnel-track'
  return {
    activation: tunnel ? 22 : 10,
    slotSpan: tunnel ? Math.max(240, 0.32 * rootSize) : Math.max(96, 0.16 * rootSize),
    revealSpan: tunnel ? Math.max(220, 0.28 * rootSize) : Math.max(150, 0.2 * rootSize),
    tunnel,
  }
}

/** Fractional index, reveal and target of a drag moved by `delta` pixels along the axis. */
export function trackDragState(metrics, { start, count, delta }) {
  const moved = metrics.tunnel ? Math.sign(delta) * Math.max(0, Math.abs(delta) - metrics.activation) : delta
  let index = start - moved / metrics.slotSpan
  const lo = -0.3
  const hi = count - 1 + 0.3
  index = clamp(index, lo, hi)
  const reveal = clamp01((Math.abs(delta) - metrics.activation) / Math.max(24, metrics.revealSpan - metrics.activation))
  const shift = index - start
  let target
  if (metrics.tunnel) target = Math.abs(shift) < 0.62 ? start : start + Math.sign(shift) * Math.max(1, Math.floor(Math.abs(shift) + 0.38))
  else target = Math.round(index)
  return { index, reveal, target: clamp(target, 0, count - 1), shift }
}

/** The drag's view: the starting focus view blended towards the track view at the fractional index. */
export function trackDragView(layout, { start, index, reveal }) {
  return mixView(trackView(layout, start, 'focus'), trackViewAt(layout, index, 'track'), easeOutCubic(reveal))
}

/** Whether a released drag commits, and to which entry. */
export function trackDragRelease(metrics, { start, target, reveal, shift }) {
  if (target !== start) return { commit: true, target }
  if (!metrics.tunnel && reveal >= 0.72 && Math.abs(shift) >= 0.34) return { commit: true, target }
  return { commit: false, target: start }
}

export function trackDragDurations(effect, flipSpeed) {
  const s = speedOf(flipSpeed)
  return {
    align: Math.max(60, Math.round(170 / s)),
    back: Math.max(60, Math.round(190 / s)),
    backEase: effect === 'depth-tunnel-track' ? easeOutCubic : easeOutBack,
    focus: Math.max(60, Math.round(180 / s)),
  }
}

// ---- full page or thumbnail --------------------------------------------------------------

/**
 * Track cards show thumbnails; only the card at the reading position shows
 * the full page. Landing on `target` promotes it and demotes the card that
 * was full before. Returns the new set and what to swap.
 */
export function landPromotion(promoted, target, { promote = true } = {}) {
  const demote = [...promoted].filter((i) => i !== target || !promote)
  const next = new Set(promote ? [target] : [])
  return { promoted: next, demote, promote: promote && !promoted.has(target) ? [target] : [] }
}
