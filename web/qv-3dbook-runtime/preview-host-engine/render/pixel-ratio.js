// The drawing-buffer pixel ratio: full sharpness at rest, lower while
// things move, and fixed values during pans, pinches and zoom transitions.

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export function resolveRestingCap(cap, safeGpu = false) {
  const n = Number(cap)
  if (safeGpu) return clamp(Number.isFinite(n) && n > 0 ? n : 1.45, 1.2, 1.65)
  return clamp(Number.isFinite(n) && n > 0 ? n : 2.9, 1.2, 4)
}

/** Resting (maximum) ratio for a device ratio and cap. */
export function maximumPixelRatio(devicePixelRatio, cap, smallTouch) {
  const dpr = Number(devicePixelRatio) > 0 ? Number(devicePixelRatio) : 1
  if (smallTouch) return Math.min(dpr, cap)
  return Math.min(dpr, Math.min(2.4, Math.max(1.6, cap - 0.7)))
}

/** Ratio while pages move. */
export function motionPixelRatio(max, { smallTouch, poolCount = 0, manualDrag = false, turning = false, zoomed = false }) {
  const pick = (touch, desk) => Math.min(max, smallTouch ? touch : desk)
  if (poolCount > 1) return pick(1.32, 1.22)
  if (manualDrag) return pick(2.05, 1.72)
  if (turning) return pick(1.86, 1.58)
  if (zoomed) return max
  return pick(1.86, 1.56)
}

/**
 * Target ratio of one frame. state: max, current, smallTouch, panSurface,
 * zoomLocked (ratio locked by a zoom transition, or null), msSinceZoomEnd,
 * focusMotion, panDrag, pinch, msSinceMotion (0 while motion-heavy), motion
 * (the motion ratio).
 */
export function targetPixelRatio(s) {
  const pick = (touch, desk) => (s.smallTouch ? touch : desk)
  if (s.panSurface) return s.max
  if (s.zoomLocked) return s.zoomLocked
  if (s.msSinceZoomEnd !== undefined && s.msSinceZoomEnd < 100) return s.current
  if (s.focusMotion) return s.max
  if (s.panDrag) return Math.max(1, Math.min(s.max, pick(1.65, 1.42)))
  if (s.pinch) return Math.max(1, Math.min(s.max, pick(1.55, 1.36)))
  const afterZoom = s.msSinceZoomEnd !== undefined && s.msSinceZoomEnd < 120
  if (s.msSinceMotion !== undefined && s.msSinceMotion <= 160 && !afterZoom) return s.motion
  return s.max
}

/** Locked ratio of a compositor zoom-in. */
export const zoomLockRatio = (max, smallTouch) => Math.max(1, Math.min(max, smallTouch ? 1.56 : 1.28))
