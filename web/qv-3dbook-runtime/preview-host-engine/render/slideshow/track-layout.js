// Layout of the two track effects as plain numbers: where each page of the
// neighbour context stands on the timeline rail or in the depth tunnel, and
// the group transforms ("views") that bring one slot to the centre.
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const lerp = (a, b, k) => a + (b - a) * k
export const CARD_HEIGHT = 4.1
export const TRACK_EFFECTS = Object.freeze(['timeline-track', 'depth-tunnel-track'])
export const CAMERA_Z = 8.2
const TUNNEL_PASS_DEPTH = clamp(0.18 * CAMERA_Z, 1.35, 1.72)

/**
 * The track of a context: one slot per entry. `entries` are display pages;
 * `aspect` the widest page's aspect. Axis "vertical" lays the timeline
 * along y instead of x.
 */
export function trackLayout(effect, { entries, aspect, targetIndex = 0, jumpSteps = 1, axis = 'horizontal' }) {
  const tunnel = effect === 'depth-tunnel-track'
  const w = CARD_HEIGHT * aspect
  const spacing = tunnel ? clamp(6.2 * CARD_HEIGHT, 20, 28) : clamp(1.02 * w, 1.56, 2.64)
  const along = entries.map((page, i) => (tunnel ? i * spacing : (page - 1) * spacing))
  const first = along[0] ?? 0
  const centre = along.length ? (Math.min(...along) + Math.max(...along)) / 2 : 0
  const vertical = axis === 'vertical'
  const slots = along.map((a, i) => {
    const across = tunnel ? 0 : i % 2 ? 1.96 : -1.96
    const depth = tunnel ? -(a - first) : -0.18 - Math.min(1.2, Math.abs(a - centre) / Math.max(6 * spacing, 1)) * 0.16
    const gap = Math.abs(i - targetIndex)
    let darken
    if (tunnel) darken = i === targetIndex ? 0 : clamp(0.1 + 0.035 * gap, 0.1, 0.34)
    else darken = i === targetIndex ? 0.1 : clamp(0.18 + 0.05 * gap, 0.18, 0.38)
    return {
      x: tunnel ? 0 : vertical ? across : a,
      y: tunnel ? 0 : vertical ? -a : across,
      z: depth,
      along: a,
      scale: tunnel ? 1 : 0.4,
      darken,
    }
  })
  const viewScale = tunnel
    ? clamp(0.9 - Math.max(0, aspect - 0.94) * 0.04, 0.82, 0.9)
    : clamp(0.48 - Math.max(0, aspect - 0.82) * 0.08, 0.38, 0.48)
  const rail = tunnel ? null : { length: Math.max(1.32 * w, Math.abs(along.at(-1) - first) + 1.32 * w), centre }
  return { effect, tunnel, spacing, slots, viewScale, jumpSteps: Math.max(1, jumpSteps), axis, rail }
}

/** The group transform that shows slot i: "track" (zoomed out), "focus" (reading size) or "reading". */
export function trackView(layout, index, kind = 'track') {
  const slot = layout.slots[clamp(Math.round(index), 0, layout.slots.length - 1)]
  if (!slot) return { scale: 1, x: 0, y: 0, z: 0 }
  let scale
  let z
  if (kind === 'focus') {
    scale = layout.tunnel ? 1 : 1 / slot.scale
    z = -slot.z * scale
  } else if (kind === 'reading') {
    scale = 1
    z = -slot.z
  } else if (layout.tunnel) {
    scale = layout.viewScale
    z = TUNNEL_PASS_DEPTH - slot.z * scale
  } else {
    scale = layout.viewScale
    z = -5.9 - Math.min(0.9, (layout.jumpSteps - 1) * 0.18)
  }
  return { scale, x: -slot.x * scale, y: -slot.y * scale, z }
}

export function mixView(a, b, k) {
  return { scale: lerp(a.scale, b.scale, k), x: lerp(a.x, b.x, k), y: lerp(a.y, b.y, k), z: lerp(a.z, b.z, k) }
}

/** A view at a fractional index: the two neighbouring slots' views blended. */
export function trackViewAt(layout, index, kind = 'track') {
  const last = layout.slots.length - 1
  const i = clamp(index, 0, Math.max(0, last))
  const lo = Math.floor(i)
  const hi = Math.min(last, lo + 1)
  return mixView(trackView(layout, lo, kind), trackView(layout, hi, kind), i - lo)
}

/** The fractional slot index a tunnel view shows, estimated from its depth. */
export function tunnelIndexOfView(layout, view) {
  const scale = view.scale || 1
  // In a track view slot depth = (pass depth - z) / scale; slot depth is -(i × spacing).
  const depth = (TUNNEL_PASS_DEPTH - view.z) / scale
  return clamp(-depth / layout.spacing, 0, layout.slots.length - 1)
}

/** Where a card of the group ends up in the world (group scale and offset applied). */
export function worldOfSlot(slot, view) {
  return { x: view.x + slot.x * view.scale, y: view.y + slot.y * view.scale, z: view.z + slot.z * view.scale }
}

/**
 * Which tunnel cards show, and how. A card that passed the camera is hidden;
 * in a burst also one the centre has passed in the direction of travel.
 */
export function tunnelCardLook({
  index,
  centre,
  worldZ,
  burst = false,
  direction = 1,
  centred = false,
  currentOnly = false,
  current = -1,
}) {
  if (currentOnly) return index === current ? { visible: true, opacity: 1, darken: 0 } : { visible: false, opacity: 0, darken: 0 }
  if (!centred && worldZ >= CAMERA_Z - 0.18) return { visible: false, opacity: 0, darken: 0 }
  if (!centred && burst && (centre - index) * Math.sign(direction || 1) > 0.02) return { visible: false, opacity: 0, darken: 0 }
  const offset = Math.abs(index - centre)
  return {
    visible: true,
    opacity: clamp(1 - Math.max(0, offset - 0.08) * 0.035, 0.82, 1),
    darken: clamp(Math.max(0, offset - 0.12) * 0.035, 0, 0.18),
  }
}
