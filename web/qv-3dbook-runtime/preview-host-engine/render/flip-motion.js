// Timing of page turns: easings, turn and settle durations, the release
// threshold of a manual turn, the focus-drag rubber band and hover smoothing.

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const lerp = (a, b, t) => a + (b - a) * t

export const easeInOutCubic = (t) => (t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) ** 3 / 2)
export const easeInOutCubicSlope = (t) => (t < 0.5 ? 12 * t * t : 3 * (-2 * t + 2) ** 2)
export const easeOutCubic = (t) => 1 - (1 - t) ** 3
export const easeOutBack = (t) => 1 + 2.70158 * (t - 1) ** 3 + 1.70158 * (t - 1) ** 2

export function ease(name, t) {
  const x = clamp(t, 0, 1)
  if (name === 'back-out') return easeOutBack(x)
  if (name === 'ease-out-cubic') return easeOutCubic(x)
  return easeInOutCubic(x)
}

export const clampFlipSpeed = (speed) => clamp(Number(speed) > 0 ? Number(speed) : 1, 0.25, 3)

/** Duration of an animated turn: the caller's when positive, else 760 ms scaled by the flip speed. */
export function turnDurationMs(duration, speed) {
  const d = Number(duration)
  if (Number.isFinite(d) && d > 0) return Math.max(100, Math.round(d))
  return Math.max(100, Math.round(760 / clampFlipSpeed(speed)))
}

export const MANUAL_COMMIT_PROGRESS = 0.16
export const commitsAt = (progress) => progress >= MANUAL_COMMIT_PROGRESS - 1e-9

const speedT = (speed) => (clampFlipSpeed(speed) - 0.25) / 2.75

/** Settle of a released manual turn that completes. */
export const commitSettleMs = (speed, progress) => Math.round(lerp(980, 300, speedT(speed)) * Math.max(0.18, 1 - progress))
/** Settle of a released manual turn that falls back. */
export const cancelSettleMs = (speed, progress) => Math.round(lerp(760, 240, speedT(speed)) * Math.max(0.22, progress))

/** Drag span in pixels for a manual turn. */
export function dragSpanPx({ extent, backward = false, singleFocus = false, singleRtl = false }) {
  if (backward && singleRtl) return Math.max(140, 0.24 * extent)
  if (backward && singleFocus) return Math.max(180, 0.31 * extent)
  return Math.max(320, 0.62 * extent)
}

export const FOCUS_COMMIT_PROGRESS = 0.18
export const focusDragSpanPx = (extent) => Math.max(92, 0.32 * extent)

/** Shown progress of a focus drag: linear up to 1, then a rubber band. */
export function focusRubberBand(raw) {
  if (raw <= 1) return raw
  return 1 + (1 - 1 / (1 + (raw - 1) * 2.6)) * 0.16
}

export const focusReturnMs = (speed) => Math.max(100, Math.round(320 / clampFlipSpeed(speed)))

/** One frame of hover smoothing: rises faster than it falls, snaps when close. */
export function smoothHover(current, target) {
  let next = lerp(current, target, target > current ? 0.24 : 0.18)
  if (Math.abs(next - target) <= 0.002) next = target
  if (next < 0.001 && target < 0.001) return 0
  return next
}

/** Corner-hint intensity for a pointer at page-local (x from the free edge, y from the nearer edge). */
export function cornerIntensity(edgeDistance, verticalDistance, w, h) {
  const ex = 0.22 * w
  const ey = 0.24 * h
  if (edgeDistance > ex || verticalDistance > ey || edgeDistance < 0 || verticalDistance < 0) return 0
  const x = Math.min(1 - edgeDistance / ex, 1 - verticalDistance / ey)
  const s = clamp(x, 0, 1)
  return 0.9 * s * s * (3 - 2 * s)
}

export function coverEdgeIntensity(edgeDistance, w) {
  const ex = 0.28 * w
  if (edgeDistance > ex || edgeDistance < 0) return 0
  const s = clamp(1 - edgeDistance / ex, 0, 1)
  return 0.78 * s * s * (3 - 2 * s)
}
export const COVER_HOVER_MAX_ANGLE = 0.22
