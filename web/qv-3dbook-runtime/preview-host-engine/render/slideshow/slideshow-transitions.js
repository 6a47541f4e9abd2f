// The slideshow's rules as plain functions: the start and end state of
// each transition, how a slide's transform is written, durations, page
// placement, corner radius, shadow strength and the swipe decision. The
// renderer applies them; these only decide.
import { PLAIN_SLIDESHOW_EFFECTS } from '../../shared/slideshow-effects.js'

export const CURVE = 'cubic-bezier(.2,.72,.2,1)'
export const REVERSE_CURVE = 'cubic-bezier(.18,.76,.22,1)'
export const STRONG_SHADOW = '0 32px 88px rgba(0,0,0,0.34), 0 18px 42px rgba(0,0,0,0.2), inset 0 0 0 1px rgba(17,22,31,0.06)'
/** Extra time after a transition's duration before the outgoing slide is dropped. */
export const SETTLE_MS = 24
export const DOUBLE_TAP_MS = 260
export const DOUBLE_TAP_DISTANCE = 36

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/** One of the plain transitions, else "slide". */
export function plainEffect(value) {
  return PLAIN_SLIDESHOW_EFFECTS.includes(value) ? value : 'slide'
}

/** Flip speed: finite values clamped to [0.25, 3], else 1. */
export function slideshowFlipSpeed(value) {
  const n = typeof value === 'number' ? value : Number.parseFloat(value)
  return Number.isFinite(n) ? clamp(n, 0.25, 3) : 1
}

/** Transition length in ms: the core's duration when it gives one, else 520 ms at the flip speed. */
export function transitionDuration(given, flipSpeed) {
  const n = Number(given)
  if (Number.isFinite(n) && n > 0) return Math.max(80, Math.round(n))
  return Math.max(80, Math.round(520 / slideshowFlipSpeed(flipSpeed)))
}

/**
 * A slide's transform from its parts, leaving out those that are zero (or 1
 * for scale), in the fixed order perspective, axis translation, z
 * translation, scale, rotations about z, x and y.
 */
export function composeTransform(parts = {}, axis = 'horizontal') {
  const out = []
  if (parts.perspective) out.push(`perspective(${parts.perspective}px)`)
  if (parts.translate) out.push(axis === 'vertical' ? `translateY(${parts.translate}%)` : `translateX(${parts.translate}%)`)
  if (parts.z) out.push(`translateZ(${parts.z}px)`)
  if (parts.scale !== undefined && parts.scale !== 1) out.push(`scale(${parts.scale}, ${parts.scale})`)
  if (parts.rotateZ) out.push(`rotateZ(${parts.rotateZ}deg)`)
  if (parts.rotateX) out.push(`rotateX(${parts.rotateX}deg)`)
  if (parts.rotateY) out.push(`rotateY(${parts.rotateY}deg)`)
  return out.length ? out.join(' ') : 'none'
}

const shade = (side, specular, sideAngle, specularAngle) => ({ side, specular, sideAngle, specularAngle })

/**
 * Start and end state of both slides for one transition. d is +1 forward,
 * −1 backward. Each state: parts (for composeTransform), opacity, clipPath,
 * origin, shade (chrome), shadow; `incomingAbove` says the stacking.
 */
export function transitionPlan(effect, d, axis = 'horizontal') {
  const v = axis === 'vertical'
  const rest = () => ({ parts: {}, opacity: 1, clipPath: '', origin: '50% 50%', shade: null, shadow: '' })
  const s = { outStart: rest(), outEnd: rest(), inStart: rest(), inEnd: rest(), incomingAbove: false, backface: false }
  switch (plainEffect(effect)) {
    case 'slide':
    case 'push':
      s.incomingAbove = true
      s.inStart.parts = { translate: 100 * d }
      s.outEnd.parts = { translate: (effect === 'push' ? -100 : -24) * d }
      s.outEnd.opacity = 0
      break
    case 'fade':
      s.inStart.opacity = 0
      s.outEnd.opacity = 0
      break
    case 'reverse': {
      s.incomingAbove = true
      s.backface = true
      for (const k of ['outStart', 'outEnd', 'inStart', 'inEnd']) s[k].parts = { perspective: 2200 }
      s.inStart.parts = v ? { perspective: 2200, rotateX: -180 * d } : { perspective: 2200, rotateY: 180 * d }
      s.outStart.shade = v ? shade(0.12, 0.04, 180, 0) : shade(0.12, 0.04, 90 + 26 * d, 270 - 14 * d)
      s.inStart.shade = v ? shade(0.26, 0.12, 180, 0) : shade(0.26, 0.12, 90 - 26 * d, 270 + 14 * d)
      s.outStart.shadow = STRONG_SHADOW
      s.inStart.shadow = STRONG_SHADOW
      s.outEnd.parts = v ? { perspective: 2200, rotateX: 180 * d } : { perspective: 2200, rotateY: -180 * d }
      s.outEnd.shade = shade(0.22, 0.03, 90 + 28 * d, 270)
      s.outEnd.shadow = STRONG_SHADOW
      s.inEnd.shade = shade(0.08, 0.08, 90, 270)
      s.inEnd.shadow = STRONG_SHADOW
      break
    }
    case 'wipe': {
      s.outStart.clipPath = 'inset(0px 0px 0px 0px)'
      const forward = d > 0
      s.outEnd.clipPath = v
        ? forward
          ? 'inset(100% 0px 0px 0px)'
          : 'inset(0px 0px 100% 0px)'
        : forward
          ? 'inset(0px 100% 0px 0px)'
          : 'inset(0px 0px 0px 100%)'
      break
    }
    case 'zoom':
      s.inStart.parts = { scale: 0.9 }
      s.inStart.opacity = 0.35
      s.outEnd.parts = { scale: 1.08 }
      s.outEnd.opacity = 0
      break
    case 'cube': {
      s.incomingAbove = true
      s.backface = true
      const forward = d > 0
      const [outOrigin, inOrigin] = v ? ['50% 100%', '50% 0%'] : ['100% 50%', '0% 50%']
      for (const k of ['outStart', 'outEnd']) s[k].origin = forward ? outOrigin : inOrigin
      for (const k of ['inStart', 'inEnd']) s[k].origin = forward ? inOrigin : outOrigin
      for (const k of ['outStart', 'outEnd', 'inStart', 'inEnd']) s[k].parts = { perspective: 2400 }
      s.inStart.parts = v ? { perspective: 2400, rotateX: -90 * d } : { perspective: 2400, rotateY: 90 * d }
      s.inStart.opacity = 0.5
      s.outEnd.parts = v ? { perspective: 2400, rotateX: 90 * d } : { perspective: 2400, rotateY: -90 * d }
      s.outEnd.opacity = 0.35
      break
    }
    case 'carousel':
      s.outStart.parts = { perspective: 2200 }
      s.inStart.parts = { perspective: 2200, translate: 104 * d, z: -320, rotateY: -34 * d }
      s.inStart.opacity = 0.4
      s.outEnd.parts = { perspective: 2200, translate: -52 * d, z: -320, rotateY: 34 * d }
      s.outEnd.opacity = 0
      s.inEnd.parts = { perspective: 2200 }
      break
  }
  return s
}

/** The CSS transition list of a slide for an effect and duration. */
export function transitionCss(effect, ms) {
  const e = plainEffect(effect)
  const curve = e === 'reverse' ? REVERSE_CURVE : CURVE
  if (e === 'slide' || e === 'push') return `transform ${ms}ms ${curve}, opacity ${ms}ms ease`
  return `transform ${ms}ms ${curve}, clip-path ${ms}ms ${curve}, opacity ${ms}ms ease, filter ${ms}ms ease`
}

/**
 * The page's box in the root: fitted into the safe area at its aspect,
 * scaled by the zoom and centred with the insets and the pan.
 */
export function pageBox({ width, height, insets = {}, aspect = 0.707, zoom = 1, panX = 0, panY = 0 }) {
  const { top = 0, right = 0, bottom = 0, left = 0 } = insets
  const safeW = Math.max(0, width - left - right)
  const safeH = Math.max(0, height - top - bottom)
  const a = Math.max(0.4, Number(aspect) || 0.707)
  let w = safeW
  let h = safeW / a
  if (h > safeH) {
    h = safeH
    w = safeH * a
  }
  w *= zoom
  h *= zoom
  const cx = width / 2 + (left - right) / 2 + panX
  const cy = height / 2 + (top - bottom) / 2 + panY
  return { width: w, height: h, left: cx - w / 2, top: cy - h / 2, safeWidth: safeW, safeHeight: safeH }
}

/** How far a zoomed page may be panned from the centre, per axis. */
export function panBounds(box) {
  return { x: Math.max(0, (box.width - box.safeWidth) / 2), y: Math.max(0, (box.height - box.safeHeight) / 2) }
}

/** Corner radius in pixels: the design radius (on a 900-pixel grid) scaled to the shorter page side. */
export function cornerRadiusPx(radius, width, height) {
  const shorter = Math.max(0, Math.min(width, height))
  return clamp((normalizePageRadius(radius) * shorter) / 900, 0, shorter / 2)
}

export function normalizePageRadius(value) {
  const n = Number(value)
  return Number.isFinite(n) ? clamp(n, 0, 450) : 24
}

/** Shadow strength from the spine-shadow percent, written with three decimals. */
export function shadowStrength(spineShadow) {
  const n = Number(spineShadow)
  const p = Number.isFinite(n) ? clamp(n, 0, 500) : 360
  return clamp(p / 360, 0.18, 500 / 360).toFixed(3)
}

/** The swipe length that steps a page: at least 70 pixels or 8 % of the root along the axis. */
export function swipeThreshold(rootSizeAlongAxis) {
  return Math.max(70, 0.08 * rootSizeAlongAxis)
}

/**
 * What a release does without an interactive drag: "backward" or "forward"
 * for a swipe, "none" for a press that moved less, "tap" for a still press.
 */
export function releaseDecision({ primary, moved, threshold }) {
  if (Math.abs(primary) >= threshold) return primary > 0 ? 'backward' : 'forward'
  return moved ? 'none' : 'tap'
}

/** The primary page of a spread: its right payload, else its left one. */
export function primaryPayload(payloads) {
  return payloads?.right ?? payloads?.left ?? null
}

/** Whether a payload can be shown: ready and with a drawable of positive size. */
export function payloadReady(payload) {
  const src = payload?.canvas ?? payload?.image ?? null
  if (!src || payload.status !== 'ready') return false
  // An image's own size counts: its width attribute is set before it has loaded.
  const w = src.naturalWidth ?? src.width ?? 0
  const h = src.naturalHeight ?? src.height ?? 0
  return w > 0 && h > 0
}

export function easeInOutCubic(t) {
  return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2
}

// ---- interactive drag ----------------------------------------------------------------------

/** The transitions a press can drag through; the others only step on a swipe. */
export const DRAGGABLE_EFFECTS = Object.freeze(['slide', 'push', 'fade', 'reverse'])

/** Pixels along the axis before a press becomes a drag. */
export function dragActivation(effect) {
  return effect === 'reverse' ? 8 : 10
}

/** Drag progress along the axis and drift across it, from the press's movement and the root size. */
export function dragProgress({ effect, primary, secondary, along, across }) {
  const activation = dragActivation(effect)
  const span = Math.max(220, (effect === 'reverse' ? 0.42 : 0.58) * along)
  const progress = clamp((Math.abs(primary) - activation) / Math.max(40, span - activation), -0.08, 1.08)
  const drift = clamp(secondary / Math.max(140, 0.28 * across), -1, 1)
  return { progress, drift }
}

/** Whether a released drag goes on to the target page. */
export function dragCommits({ effect, progress, primary, threshold }) {
  const needed = effect === 'fade' ? 0.18 : effect === 'reverse' ? 0.24 : 0.22
  return progress >= needed || Math.abs(primary) >= 0.7 * threshold
}

export function dragCommitDuration(progress, flipSpeed) {
  return Math.max(80, Math.round(Math.max(120, 180 * (1 - progress) + 90) / slideshowFlipSpeed(flipSpeed)))
}

export function dragCancelDuration(flipSpeed) {
  return Math.max(80, Math.round(210 / slideshowFlipSpeed(flipSpeed)))
}

/**
 * Both slides at drag progress p and drift c: parts, opacity, shade, the
 * surface shift across the axis (percent) and whether the incoming slide is
 * above. Tilts turn about the axis across the slideshow's.
 */
export function dragVisuals(effect, d, p, c, axis = 'horizontal') {
  const v = axis === 'vertical'
  const tilt = (deg) => (v ? { rotateY: deg } : { rotateX: deg })
  const out = { parts: {}, opacity: 1, shade: null, surfaceShift: 0 }
  const inc = { parts: {}, opacity: 1, shade: null, surfaceShift: 0 }
  let incomingAbove = true
  if (effect === 'fade') {
    out.opacity = 1 - p
    inc.opacity = p
    incomingAbove = false
  } else if (effect === 'reverse') {
    const e = Math.sin(Math.PI * clamp(p, 0, 1))
    const lift = 56 * e
    const flip = (deg) => (v ? { rotateX: -deg } : { rotateY: deg })
    out.parts = { perspective: 2200, z: lift, ...flip(-180 * d * p), ...tilt(7 * c) }
    inc.parts = { perspective: 2200, z: lift, ...flip(180 * d * (1 - p)), ...tilt(5 * c) }
    out.shade = {
      side: Math.min(0.56, 0.12 + 0.38 * e),
      specular: Math.min(0.12, 0.08 * e),
      sideAngle: 90 + 28 * d,
      specularAngle: 270 - 16 * d,
    }
    inc.shade = {
      side: Math.min(0.44, 0.08 + 0.32 * e),
      specular: Math.min(0.16, 0.12 * e),
      sideAngle: 90 - 28 * d,
      specularAngle: 270 + 16 * d,
    }
    incomingAbove = p >= 0.5
  } else {
    const t = -1.8 * c
    out.parts = { translate: (effect === 'push' ? -100 : -24) * d * p, ...tilt(t) }
    out.opacity = 1 - p
    inc.parts = { translate: 100 * d * (1 - p), ...tilt(0.45 * t) }
    out.surfaceShift = -1.6 * c
    inc.surfaceShift = -1.6 * c * 0.4
  }
  return { out, inc, incomingAbove }
}

export function easeOutCubic(t) {
  return 1 - Math.pow(1 - t, 3)
}

export function easeOutBack(t) {
  const c1 = 1.70158
  const c3 = c1 + 1
  return 1 + c3 * Math.pow(t - 1, 3) + c1 * Math.pow(t - 1, 2)
}
