// Geometry shared by animated and manual turns: the layout of a turn between
// two spreads, the static pages a turn uncovers, a turning card at progress
// p (angle, bend, tilt compensation, spine overlays) and the reading mode,
// offsets and viewport that follow the newest turn.
import { computeBendState, bendProfileOf, resolveFlipProfile, smoothstep } from './page-bend.js'
import { layoutTurn, LEFT_TURN_DEPTH, RIGHT_TURN_DEPTH } from './turn-layout.js'
import { CAMERA_DISTANCE } from './viewport-fit.js'

const lerp = (a, b, t) => a + (b - a) * t
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/**
 * Scale and y offset that line a raised card up with the static pages under
 * a tilt (degrees); `depth` is the card's z, `S` the book's world scale.
 */
export function tiltCompensation({ depth, p, forward, tiltDeg, S }) {
  const a = (tiltDeg * Math.PI) / 180
  const z0 = forward ? lerp(0.04, 0.02, p) : lerp(0.02, 0.04, p)
  const y = (depth - z0) * Math.tan(a)
  const D = CAMERA_DISTANCE
  const scale = clamp((D - S * (y * Math.sin(a) + depth * Math.cos(a))) / (D - S * z0 * Math.cos(a)), 0.985, 1.015)
  return { y, scale }
}

export class TurnGeometry {
  constructor(renderer) {
    this.r = renderer
  }

  buildLayout(direction, fromSpread, toSpread, fromPayloads, toPayloads) {
    const r = this.r
    const fromMode = r.resolveMode(fromSpread)
    const toMode = r.resolveMode(toSpread)
    const layout = layoutTurn({ direction, fromPayloads, toPayloads, fromMode, toMode, singleRtl: r.singleRtl() })
    layout.fromMode = fromMode
    layout.toMode = toMode
    layout.fromSpread = fromSpread
    layout.toSpread = toSpread
    layout.fromPayloads = fromPayloads
    layout.toPayloads = toPayloads
    layout.flipProfile = resolveFlipProfile(fromSpread, toSpread, { singleSpread: r.pageSpreadMode === 'single', totalPages: r.totalPages })
    layout.bendProfile = bendProfileOf(layout.flipProfile)
    layout.cover = layout.flipProfile !== 'inner-page'
    layout.fromOffset = r.modeOffsetFor(fromMode)
    layout.toOffset = r.modeOffsetFor(toMode)
    layout.fromFocus = r.viewport.focusOffsetFor(fromSpread)
    layout.toFocus = r.viewport.focusOffsetFor(toSpread)
    return layout
  }

  /** Puts the static pages a turn uncovers on the left and right cards. */
  layoutStaticForTurn(layout, p = 0) {
    const r = this.r
    const { left, right } = r.slots
    if (layout.singleFocus) {
      const primary = r.slots[layout.primary]
      const aux = r.slots[layout.aux]
      aux.group.visible = false
      const entry = layout[layout.primary]
      if (entry)
        r.showPage(primary, layout.primary, entry.visible, entry.hidden, {
          washed: true,
          z: layout.primary === 'left' ? LEFT_TURN_DEPTH : RIGHT_TURN_DEPTH,
        })
      else primary.group.visible = false
      return
    }
    const leftEntry = layout.landing?.left && p >= layout.landing.at ? layout.landing.left : layout.left
    this.#showStatic(left, 'left', leftEntry, LEFT_TURN_DEPTH)
    const drop = layout.landing?.dropRightAt !== undefined && p >= layout.landing.dropRightAt
    this.#showStatic(right, 'right', layout.right, drop ? layout.landing.rightDepth : RIGHT_TURN_DEPTH, drop)
  }

  #showStatic(slot, side, entry, z, noShadow = false) {
    const r = this.r
    if (!entry) {
      slot.group.visible = false
      return
    }
    const front = side === 'left' ? entry.hidden : entry.visible
    const back = side === 'left' ? entry.visible : entry.hidden
    const key = `${front?.actualPage}|${back?.actualPage}|${z}|${noShadow}`
    if (
      slot.group.visible &&
      slot.turnStaticKey === key &&
      slot.faces.front.payload === (front ?? null) &&
      slot.faces.back.payload === (back ?? null)
    )
      return
    slot.turnStaticKey = key
    r.showPage(slot, side, front, back, { z, level: noShadow ? 0 : undefined })
  }

  /** Applies progress p to a turning card. */
  applyCard(card, layout, p, { depth, boost, full = true, cornerCarry = null }) {
    const r = this.r
    card.group.rotation.set(0, lerp(layout.start, layout.end, p), 0)
    card.deformSide = layout.deformSide
    const gap = r.ringGapActive() ? r.ring.pageGap : 0
    const forward = layout.direction === 'forward'
    const x = gap ? (forward ? lerp(gap, -gap, p) : lerp(-gap, gap, p)) : 0
    let y = 0
    let scale = 1
    if (r.pageFlipAxis === 'horizontal' && !layout.singleFocus) {
      const c = tiltCompensation({ depth, p, forward, tiltDeg: r.renderTilt, S: r.viewport.worldScale })
      y = c.y
      scale = c.scale
    }
    card.group.position.set(x, y, depth)
    card.group.scale.set(scale, scale, 1)
    if (!full) return
    const state = computeBendState(p, {
      profile: layout.bendProfile,
      flexibility: r.flexibility,
      direction: layout.direction,
      singleFocus: layout.singleFocusBackward,
      curveSign: layout.curveSign,
    })
    if (cornerCarry && cornerCarry.amount > 0) {
      state.cornerLift = cornerCarry.amount * (1 - smoothstep(p / 0.5))
      state.cornerLiftSide = cornerCarry.side
    }
    // The face seen is decided by the whole card's direction, not the bent surface.
    const frontSeen = Math.cos(card.group.rotation.y) >= 0
    const visible = r.applyCardShadow(card, {
      level: layout.cover ? 'cover-inner' : 'page',
      boost,
      turning: true,
      faceFactors: { front: frontSeen ? 1 : 0, back: frontSeen ? 0 : 1 },
    })
    card.applyBend(state, { overlays: visible })
  }

  /** Landing rules, reading mode and offsets follow the newest turn. */
  driveFromNewest(layout, p, q = p) {
    const r = this.r
    this.layoutStaticForTurn(layout, p)
    r.currentMode = q >= 0.5 ? layout.toMode : layout.fromMode
    r.modeOffset = lerp(layout.fromOffset, layout.toOffset, q)
    r.viewport.focusOffset = lerp(layout.fromFocus, layout.toFocus, q)
    r.viewport.applyTransform({ duringTurn: true })
  }
}
