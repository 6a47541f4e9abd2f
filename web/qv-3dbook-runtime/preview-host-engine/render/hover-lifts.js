// Hover lifts at rest: the mouse near a page corner lifts the corner, near
// a cover's edge it opens the cover a little; both show the page beneath on
// the under cards and fade when the mouse leaves.
import { spineBoost } from './binding-style.js'
import { cornerIntensity, coverEdgeIntensity, COVER_HOVER_MAX_ANGLE, smoothHover } from './flip-motion.js'

/** A side with no lift. */
export function restingHover() {
  return { kind: null, side: 'top', current: 0, target: 0 }
}

export class HoverLifts {
  constructor(turns) {
    this.t = turns
    this.r = turns.r
  }

  coverLiftProgress(slotName) {
    const h = this.t.hover[slotName]
    return h?.kind === 'cover' ? (h.current * COVER_HOVER_MAX_ANGLE) / Math.PI : 0
  }

  /** Mouse movement without a press over `hit` (or nothing). */
  hoverAt(hit) {
    const r = this.r
    for (const side of ['left', 'right']) this.t.hover[side].target = 0
    if (!hit || this.t.active || r.viewport.zoom > 1.001 || r.viewport.busy()) {
      if (this.t.active || r.viewport.zoom > 1.001 || r.viewport.busy()) this.clearHover()
      return
    }
    const side = hit.slotName
    const slot = r.slots[side]
    const h = this.t.hover[side]
    const w = r.pageWidth
    const hh = r.pageHeight
    const local = hit.local
    const edge = w - local.x
    const payloads = r.payloads ?? {}
    const cover = slot.isCoverSheet
    if (!cover) {
      const neighbour = side === 'left' ? payloads.leftBack : payloads.rightBack
      if (!neighbour || r.currentMode === 'single-right' || r.currentMode === 'single-left') return
      const top = hh / 2 - local.y
      const bottom = local.y + hh / 2
      const cornerSide = top <= bottom ? 'top' : 'bottom'
      const intensity = cornerIntensity(edge, Math.min(top, bottom), w, hh)
      if (intensity > 0) {
        if (h.kind !== 'corner' || h.side !== cornerSide) {
          if (h.current > 0.001 && h.kind) return this.#fadeTo(h)
          h.kind = 'corner'
          h.side = cornerSide
        }
        h.target = intensity
      }
      return
    }
    const rtl = r.horizontalRtl()
    const towardsNext = side === (rtl ? 'left' : 'right')
    const target = towardsNext ? r.dragTargets.next : r.dragTargets.prev
    if (!target) return
    const intensity = coverEdgeIntensity(edge, w)
    if (intensity > 0) {
      if (h.kind !== 'cover' && h.current > 0.001) return this.#fadeTo(h)
      h.kind = 'cover'
      h.target = intensity
      h.target_payload = side === 'left' ? (target.payloads?.left ?? null) : (target.payloads?.right ?? null)
    }
  }

  #fadeTo(h) {
    h.target = 0
  }

  clearHoverTargets() {
    for (const side of ['left', 'right']) this.t.hover[side].target = 0
  }

  /**
   * Hands the lifts over to a turn starting now: the lifted cards drop flat
   * and the pages beneath hide, without laying the spread out again (that
   * would hide the flip card the turn has just taken).
   */
  handOverToTurn() {
    const r = this.r
    for (const side of ['left', 'right']) {
      const h = this.t.hover[side]
      if (h.current > 0 || h.kind) {
        const slot = r.slots[side]
        slot.applyBend({ curl: 0, cornerLift: 0 })
        slot.group.rotation.set(0, side === 'left' ? -Math.PI : 0, 0)
        slot.turnStaticKey = ''
      }
      this.t.hover[side] = restingHover()
      const under = side === 'left' ? r.slots.leftUnder : r.slots.rightUnder
      if (under.group.visible) {
        under.group.visible = false
        r.releaseFaces(under)
      }
    }
  }

  /** Drops every hover lift at once. */
  clearHover() {
    const r = this.r
    let changed = false
    for (const side of ['left', 'right']) {
      const h = this.t.hover[side]
      if (h.current > 0 || h.kind) changed = true
      this.t.hover[side] = restingHover()
      const under = side === 'left' ? r.slots.leftUnder : r.slots.rightUnder
      if (under.group.visible) {
        under.group.visible = false
        r.releaseFaces(under)
      }
    }
    if (changed && !this.t.active) {
      r.layoutStatic({ inPlace: true })
      r.markSceneDirty()
    }
  }

  get hoverActive() {
    return this.t.hover.left.current > 0 || this.t.hover.right.current > 0
  }

  advance() {
    const r = this.r
    let moved = false
    if (this.t.active) {
      if (this.hoverActive) this.clearHover()
      return false
    }
    for (const side of ['left', 'right']) {
      const h = this.t.hover[side]
      if (h.current === 0 && h.target === 0) continue
      const next = smoothHover(h.current, h.target)
      moved = true
      h.current = next
      const slot = r.slots[side]
      const under = side === 'left' ? r.slots.leftUnder : r.slots.rightUnder
      if (next === 0) {
        h.kind = null
        slot.applyBend({ curl: 0, cornerLift: 0 })
        slot.group.rotation.set(0, side === 'left' ? -Math.PI : 0, 0)
        under.group.visible = false
        r.releaseFaces(under)
        r.applyRestingShadow(slot)
        r.shadows.invalidateCasters()
        continue
      }
      if (h.kind === 'corner') {
        const payloads = r.payloads ?? {}
        const neighbour = side === 'left' ? payloads.leftBack : payloads.rightBack
        if (!under.group.visible) {
          r.showPage(under, side, side === 'left' ? null : neighbour, side === 'left' ? neighbour : null, { z: under.restZ, level: 0 })
        }
        slot.applyBend({ profile: 'hover-corner', curl: 0, cornerLift: next, cornerLiftSide: h.side }, { overlays: slot.overlayVisible })
      } else if (h.kind === 'cover') {
        const angle = next * COVER_HOVER_MAX_ANGLE
        slot.group.rotation.set(0, side === 'left' ? -Math.PI + angle : -angle, 0)
        r.applyCardShadow(slot, { level: 'cover-inner', boost: spineBoost.coverHover(next), turning: false })
        if (!under.group.visible && h.target_payload) {
          r.showPage(under, side, side === 'left' ? null : h.target_payload, side === 'left' ? h.target_payload : null, {
            z: under.restZ,
            level: 0,
          })
        }
      }
      r.shadows.invalidateCasters()
    }
    return moved
  }
}
