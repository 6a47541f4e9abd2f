// The two-card transitions of the WebGL slideshow as plain functions: the
// pose (position, rotation in degrees, scale, opacity, darken) of the
// outgoing and the incoming card at any moment of a step.
import { easeInOutCubic, easeOutCubic } from '../flip-motion.js'
import { slideshowFlipSpeed } from './slideshow-transitions.js'

export const CARD_PAIR_EFFECTS = Object.freeze(['star-gate', 'cinema-reel-3d'])

/** A card at rest in front of the viewer. */
export const READING_STATE = Object.freeze({ x: 0, y: 0, z: 0, rx: 0, ry: 0, rz: 0, scaleX: 1, scaleY: 1, opacity: 1, darken: 0 })

const lerp = (a, b, k) => a + (b - a) * k

/** Step length in ms: the core's duration when given, else 860 ms at the flip speed. */
export function cardPairDuration(given, flipSpeed) {
  const n = Number(given)
  if (Number.isFinite(n) && n > 0) return Math.max(80, Math.round(n))
  return Math.max(80, Math.round(860 / slideshowFlipSpeed(flipSpeed)))
}

// [key, from, to, easing] per card, for a forward star-gate step with direction d.
function starGateColumns(d) {
  return {
    outgoing: [
      ['x', 0, -0.12 * d, 'e'],
      ['y', 0, 0.03, 'e'],
      ['z', 0, 3.2, 'e'],
      ['rx', 0, -14, 'e'],
      ['ry', 0, 18 * d, 'e'],
      ['rz', 0, 10 * d, 'e'],
      ['scale', 1, 1.88, 'f'],
      ['opacity', 1, 0, 'e'],
      ['darken', 0, 0.46, 'e'],
    ],
    incoming: [
      ['x', 0.04 * d, 0, 'e'],
      ['y', -0.02, 0, 'e'],
      ['z', -8.2, 0, 'f'],
      ['rx', 18, 0, 'e'],
      ['ry', -42 * d, 0, 'e'],
      ['rz', -8 * d, 0, 'e'],
      ['scale', 0.3, 1, 'f'],
      ['opacity', 0, 1, 'f'],
      ['darken', 0.28, 0, 'e'],
    ],
  }
}

function reelColumns(d, vertical) {
  const h = !vertical
  return {
    outgoing: [
      ['x', 0, h ? -1.32 * d : -0.24 * d, 'e'],
      ['y', 0, h ? 0.46 : -1.26 * d, 'e'],
      ['z', 0, -4.8, 'e'],
      ['rx', 0, h ? -24 : -28 * d, 'e'],
      ['ry', 0, h ? 112 * d : 20 * d, 'e'],
      ['rz', 0, h ? 16 * d : 12 * d, 'e'],
      ['scaleX', 1, h ? 0.58 : 0.86, 'e'],
      ['scaleY', 1, h ? 0.72 : 0.64, 'e'],
      ['opacity', 1, 0.12, 'e'],
      ['darken', 0, 0.34, 'e'],
    ],
    incoming: [
      ['x', h ? 1.32 * d : 0.24 * d, 0, 'e'],
      ['y', h ? -0.46 : 1.34 * d, 0, 'e'],
      ['z', -7.4, 0, 'e'],
      ['rx', h ? 30 : 34 * d, 0, 'e'],
      ['ry', h ? -148 * d : -22 * d, 0, 'e'],
      ['rz', h ? -18 * d : -12 * d, 0, 'e'],
      ['scaleX', h ? 0.42 : 0.82, 1, 'e'],
      ['scaleY', h ? 0.54 : 0.58, 1, 'e'],
      ['opacity', 0.16, 1, 'e'],
      ['darken', 0.3, 0, 'e'],
    ],
  }
}

function evaluate(column, t) {
  const k = { e: easeInOutCubic(t), f: easeOutCubic(t) }
  const s = { ...READING_STATE }
  for (const [key, from, to, ease] of column) {
    const v = lerp(from, to, k[ease])
    if (key === 'scale') s.scaleX = s.scaleY = v
    else s[key] = v
  }
  return s
}

/**
 * Poses of both cards at progress t (0..1) of a step. A star-gate step
 * backward is a forward step run backwards in time with the roles exchanged:
 * the shown page recedes into the distance and the previous one returns from
 * in front of the viewer.
 */
export function cardPairStates(effect, direction, t, axis = 'horizontal') {
  const p = Math.min(1, Math.max(0, t))
  if (effect === 'star-gate') {
    const cols = starGateColumns(direction < 0 ? -1 : 1)
    if (direction < 0) return { outgoing: evaluate(cols.incoming, 1 - p), incoming: evaluate(cols.outgoing, 1 - p) }
    return { outgoing: evaluate(cols.outgoing, p), incoming: evaluate(cols.incoming, p) }
  }
  const cols = reelColumns(direction < 0 ? -1 : 1, axis === 'vertical')
  return { outgoing: evaluate(cols.outgoing, p), incoming: evaluate(cols.incoming, p) }
}

/** The pixel ratio of the stage: the device's up to 2, lowered to at most 1.25 while a star-gate step runs. */
export function stagePixelRatio(deviceRatio, lowered) {
  const base = Math.min(Number(deviceRatio) || 1, 2)
  return lowered ? Math.max(1, Math.min(base, 1.25)) : base
}

/** Swipe length of the WebGL slideshow: at least 110 pixels or 15 % of the root along the axis. */
export function webglSwipeThreshold(rootSizeAlongAxis) {
  return Math.max(110, 0.15 * rootSizeAlongAxis)
}

/** Scale that fits a 4.1-unit-high card of the aspect into the safe part of the camera's view. */
export function cardFit({ width, height, insets = {}, aspect }) {
  const { top = 0, right = 0, bottom = 0, left = 0 } = insets
  const viewH = 2 * Math.tan((17 * Math.PI) / 180) * 8.2
  const viewW = viewH * (width / Math.max(1, height))
  const safeH = viewH * Math.max(0, 1 - (top + bottom) / Math.max(1, height))
  const safeW = viewW * Math.max(0, 1 - (left + right) / Math.max(1, width))
  const a = Math.max(0.4, Number(aspect) || 0.707)
  const scale = Math.min(safeH / 4.1, safeW / (4.1 * a))
  const offsetX = (((left - right) / 2) * viewW) / Math.max(1, width)
  const offsetY = (((bottom - top) / 2) * viewH) / Math.max(1, height)
  return { scale, offsetX, offsetY, viewW, viewH }
}

/**
 * Size of a card's corner mask and its corner radius in mask pixels: the long
 * edge 1024, the short edge at least 256, the radius on the 900-pixel design
 * grid of the shorter side less the 2-pixel inset. Null when the radius is 0.
 */
export function cornerMaskPlan(aspect, radius) {
  const r = Number(radius)
  if (!(r > 0)) return null
  const a = Math.max(0.4, Number(aspect) || 0.707)
  const width = a >= 1 ? 1024 : Math.max(256, Math.round(1024 * a))
  const height = a >= 1 ? Math.max(256, Math.round(1024 / a)) : 1024
  const inner = Math.min(width, height) - 4
  return { width, height, radius: Math.min(Math.max((Math.min(450, r) * inner) / 900, 0), inner / 2) }
}

// ---- drags of the two-card effects ----------------------------------------------------------

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/** Star-gate drag: progress along the axis (from 12 pixels) and the cross share across it. */
export function pushDragProgress({ primary, secondary, along, across }) {
  const span = Math.max(220, 0.5 * along)
  return {
    progress: clamp((Math.abs(primary) - 12) / Math.max(40, span - 12), 0, 1),
    cross: clamp(secondary / Math.max(120, 0.24 * across), -1, 1),
  }
}

/** The star-gate poses at a drag's progress, tilted by the cross share. */
export function pushDragStates(direction, progress, cross, axis = 'horizontal') {
  const s = cardPairStates('star-gate', direction, progress, axis)
  if (axis === 'vertical') {
    s.outgoing = { ...s.outgoing, x: s.outgoing.x + 0.12 * cross, ry: s.outgoing.ry + 5 * cross }
    s.incoming = { ...s.incoming, x: s.incoming.x + 0.08 * cross, ry: s.incoming.ry + 3 * cross }
  } else {
    s.outgoing = { ...s.outgoing, y: s.outgoing.y - 0.1 * cross, rx: s.outgoing.rx + 5 * cross }
    s.incoming = { ...s.incoming, y: s.incoming.y - 0.06 * cross, rx: s.incoming.rx + 3 * cross }
  }
  return s
}

export function pushDragCommits({ progress, primary, threshold }) {
  return progress >= 0.18 || Math.abs(primary) >= 0.64 * threshold
}

export function pushCommitDuration(progress, flipSpeed) {
  return Math.max(60, Math.round(Math.max(120, 160 + (1 - progress) * 120) / slideshowFlipSpeed(flipSpeed)))
}

export function pushCancelDuration(flipSpeed) {
  return Math.max(60, Math.round(190 / slideshowFlipSpeed(flipSpeed)))
}

/** Cinema-reel drag: the shown card follows the pointer from its pose at the press. */
export function reelDragPose(base, { primary, secondary, along, across }, axis = 'horizontal') {
  const p = clamp(primary / Math.max(160, 0.48 * along), -1, 1)
  const s = clamp(secondary / Math.max(140, 0.32 * across), -1, 1)
  const add =
    axis === 'vertical'
      ? { x: 0.22 * s, y: -1.08 * p, z: 0.1 * Math.abs(p), rx: 34 * p, ry: 10 * s, rz: -8 * s }
      : { x: 1.12 * p, y: -0.2 * s, z: 0.1 * Math.abs(p), rx: 10 * s, ry: -34 * p, rz: 7 * s }
  const out = { ...base }
  for (const [k, v] of Object.entries(add)) out[k] = base[k] + v
  return out
}

export function reelReturnDuration(flipSpeed) {
  return Math.max(60, Math.round(160 / slideshowFlipSpeed(flipSpeed)))
}

/** A pose displaced by a drag (the seed) fading into the effect's own pose as e goes from 0 to 1. */
export function blendSeed(state, seed, e) {
  if (!seed) return state
  const out = { ...state }
  for (const k of Object.keys(READING_STATE)) out[k] = state[k] + (seed[k] - READING_STATE[k]) * (1 - e)
  return out
}

/** Linear mix of two poses. */
export function mixPose(a, b, k) {
  const out = {}
  for (const key of Object.keys(READING_STATE)) out[key] = a[key] + (b[key] - a[key]) * k
  return out
}
