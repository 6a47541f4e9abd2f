// The ring album as plain numbers: the ring's size, where each card stands,
// how a step zooms out, turns and zooms back in, and how a burst keeps the
// ring turning. The stage (ring-stage.js) only applies these.
import { easeInOutCubic } from '../flip-motion.js'

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const clamp01 = (v) => clamp(v, 0, 1)
const lerp = (a, b, k) => a + (b - a) * k
export const CARD_HEIGHT = 4.1
export const RING_FAR_DEPTH = -1.78

/** Ring size for a page aspect (the wider of the two pages) and a card count. */
export function ringGeometry(aspect, count = aspect > 1.18 ? 6 : 7) {
  const w = CARD_HEIGHT * aspect
  const n = Math.max(1, Math.round(count))
  return {
    n,
    radius: Math.max(4.9, (1.36 * w * n) / (2 * Math.PI)),
    slotAngle: (2 * Math.PI) / n,
    farScale: clamp(0.58 - Math.max(0, aspect - 0.82) * 0.18, 0.42, 0.58),
  }
}

/** A step of `jumpSteps` pages: the slot the new page lands in and how far the ring turns. */
export function ringStepPlan(aspect, jumpSteps = 1, direction = 1) {
  const g = ringGeometry(aspect)
  const k = Math.max(1, Math.round(Math.abs(jumpSteps) || 1)) * (direction < 0 ? -1 : 1)
  const turnAngle = k * g.slotAngle
  return { ...g, k, targetSlot: ((k % g.n) + g.n) % g.n, turnAngle, focusLift: 0.08 * Math.sin(2 * turnAngle) }
}

/** Only two pages are real: slot 0 the current one, the target slot the new one; the rest alternate. */
export function ringSlotRoles(n, targetSlot) {
  return Array.from({ length: n }, (_, i) => {
    if (i === 0) return 'current'
    if (i === targetSlot) return 'target'
    return i % 2 ? 'target-copy' : 'current-copy'
  })
}

/** Where card i stands on the ring, and how it faces the viewer under ring rotation rho. */
export function ringCardPlace(i, geometry, rho = 0) {
  const theta = i * geometry.slotAngle
  const f = (Math.cos(theta + rho) + 1) / 2
  return {
    x: geometry.radius * Math.sin(theta),
    y: 0.08 * Math.sin(2 * theta),
    z: geometry.radius * Math.cos(theta),
    ry: theta,
    front: f,
    back: 1 - f,
    side: Math.abs(Math.sin(theta + rho)),
  }
}

/** The three phases of a single ring step. */
export function ringStepPhases(p) {
  return {
    out: easeInOutCubic(clamp01(p / 0.22)),
    turn: easeInOutCubic(clamp01((p - 0.18) / 0.42)),
    back: easeInOutCubic(clamp01((p - 0.6) / 0.4)),
  }
}

/** The ring group's rotation, scale, depth and height at progress p of a single step. */
export function ringGroupAt(plan, p) {
  const { out, turn, back } = ringStepPhases(p)
  const far = { scale: plan.farScale, z: RING_FAR_DEPTH, y: -0.04 }
  const near = back > 0 ? { scale: 1, z: -plan.radius, y: -plan.focusLift } : { scale: 1 / 0.94, z: -plan.radius / 0.94, y: 0 }
  const k = back > 0 ? back : 1 - out
  return {
    rotation: -plan.turnAngle * turn,
    scale: lerp(far.scale, near.scale, k),
    z: lerp(far.z, near.z, k),
    y: lerp(far.y, near.y, k),
  }
}

/** Scale, opacity and darken of a card during a single step. */
export function ringCardLook(role, place, p) {
  const { out, back } = ringStepPhases(p)
  const base = lerp(0.68, 0.94, place.front)
  if (role === 'target') return { scale: lerp(base, 1, back), opacity: 1, darken: lerp(0.14, 0, back) }
  const reveal = out * (1 - 0.98 * back)
  const darken = (lerp(0.34, 0.1, place.front) + 0.14 * place.back + 0.04 * place.side) * reveal
  return { scale: base, opacity: role === 'current' ? 1 : reveal, darken }
}

/** Look of every card while a burst keeps the ring zoomed out. */
export function ringBurstLook(place, { firstStep = false } = {}) {
  return { scale: firstStep ? 0.82 : lerp(0.68, 0.94, place.front), opacity: 1, darken: lerp(0.34, 0.1, place.front) }
}

/** The first burst step zooms out during its first 22 % and then stays far. */
export function ringBurstZoom(plan, p, { fromFar = false } = {}) {
  const k = fromFar ? 1 : easeInOutCubic(clamp01(p / 0.22))
  return { scale: lerp(1 / 0.94, plan.farScale, k), z: lerp(-plan.radius / 0.94, RING_FAR_DEPTH, k), y: lerp(0, -0.04, k) }
}

const speedOf = (flipSpeed) => (Number(flipSpeed) > 0 ? clamp(Number(flipSpeed), 0.25, 3) : 1)

export function ringStepDuration(given, flipSpeed) {
  return Math.max(Number(given) || 0, Math.max(120, Math.round(1200 / speedOf(flipSpeed))))
}

export function ringBurstDuration(given, flipSpeed) {
  return Math.max(Number(given) || 0, Math.max(100, Math.round(760 / speedOf(flipSpeed))))
}

/** Radians per millisecond at which a kept ring turns towards its target. */
export function ringTurnRate(slotAngle, duration) {
  const stepTime = clamp(0.24 * (Number(duration) || 0), 55, 480)
  return slotAngle / Math.max(45, stepTime)
}

/** One frame of a kept ring turning towards its target rotation; frames count at least 8 ms. */
export function ringTurnFrame(rotation, target, rate, frameMs) {
  const left = target - rotation
  const stepBy = rate * Math.max(8, frameMs)
  if (Math.abs(left) <= stepBy || Math.abs(left) < 0.0012) return { rotation: target, arrived: true }
  return { rotation: rotation + Math.sign(left) * stepBy, arrived: false }
}

/** The card nearest the viewer: the one whose cos(theta + rho) is largest. */
export function ringFrontIndex(n, slotAngle, rho) {
  let best = 0
  for (let i = 1; i < n; i += 1) if (Math.cos(i * slotAngle + rho) > Math.cos(best * slotAngle + rho) + 1e-9) best = i
  return best
}

// ---- ring drag ---------------------------------------------------------------------------

export const RING_DRAG_ACTIVATION = 10

export function ringDragRotation({ currentIndex, n, slotAngle, delta, rootSize }) {
  const span = Math.max(110, 0.22 * rootSize)
  const rho = -(currentIndex * slotAngle) + (delta / span) * slotAngle
  return clamp(rho, -(n - 1) * slotAngle, 0)
}

export function ringDragReveal({ delta, rootSize }) {
  const span = Math.max(24, Math.max(140, 0.22 * rootSize) - RING_DRAG_ACTIVATION)
  return clamp01((Math.abs(delta) - RING_DRAG_ACTIVATION) / span)
}

export function ringAlignDuration(flipSpeed) {
  return Math.max(60, Math.round(170 / speedOf(flipSpeed)))
}

export function ringSettleDuration(given, flipSpeed) {
  const n = Number(given)
  return n > 0 ? n : Math.max(60, Math.round(240 / speedOf(flipSpeed)))
}
