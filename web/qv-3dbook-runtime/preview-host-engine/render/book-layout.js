// The book at rest: which reading mode a spread shows in (spread, single
// page on either side, single-page focus), where each mode sits, the resting
// pages on the left and right cards with their binding overlays, the rings
// of a ring binding and the lighting that follows the mode.
import { closedRingBounds, isCoverSheet, spineShadowPlan, ACCENT_BASE_WIDTH } from './binding-style.js'
import { holedGridGeometry } from './ring-binding.js'

export class BookLayout {
  constructor(renderer) {
    this.r = renderer
  }

  resolveMode(spread) {
    const r = this.r
    if (r.pageSpreadMode === 'single') return 'single-focus'
    const rtl = r.horizontalRtl()
    if (spread?.isFirst) return rtl ? 'single-left' : 'single-right'
    const oneSided = spread && (spread.leftLogicalPage == null || spread.rightLogicalPage == null)
    if (spread?.isLast && oneSided) return rtl ? 'single-right' : 'single-left'
    return 'spread'
  }

  ringGapActive() {
    const r = this.r
    return r.binding === 'ring' && r.pageSpreadMode === 'double'
  }

  modeOffsetFor(mode) {
    const r = this.r
    const half = r.pageWidth / 2
    const gap = r.ringGapActive() ? r.ring.pageGap : 0
    if (mode === 'single-focus') return r.singleRtl() ? half : -half
    if ((mode === 'single-right' || mode === 'single-left') && r.binding === 'ring' && r.pageSpreadMode === 'double') {
      const b = closedRingBounds(mode, r.ring, r.pageWidth)
      return -(b.min + b.max) / 2
    }
    if (mode === 'single-right') return -half - gap
    if (mode === 'single-left') return half + gap
    return 0
  }

  /** x offset of a static page on one side (the ring binding keeps pages off the spine). */
  #pageX(side) {
    const r = this.r
    if (!r.ringGapActive()) return 0
    const mode = r.currentMode
    if (mode === 'single-right' && side === 'left') return 0
    if (mode === 'single-left' && side === 'right') return 0
    return side === 'left' ? -r.ring.pageGap : r.ring.pageGap
  }

  /** Shows payloads on a card lying on one side of the spine. */
  showPage(slot, side, frontPayload, backPayload, { washed = false, z = slot.restZ, level } = {}) {
    const r = this.r
    slot.placeOnSide(side, { z, xOffset: this.#pageX(side) })
    slot.group.scale.set(1, 1, 1)
    slot.group.visible = true
    r.bindFace(slot, 'front', frontPayload ?? null, { washed: false })
    r.bindFace(slot, 'back', backPayload ?? null, { washed })
    slot.isCoverSheet = isCoverSheet(frontPayload, backPayload)
    slot.setFlexible(false, { showBody: slot.isCoverSheet && r.binding !== 'ring' })
    slot.shadowLevel = level ?? (slot.isCoverSheet ? 'cover-inner' : 'page')
    r.applyRestingShadow(slot)
  }

  applyRestingShadow(slot) {
    const r = this.r
    return r.applyCardShadow(slot, { level: slot.shadowLevel ?? 'page', boost: 1, turning: false })
  }

  /** Applies the binding's overlays to a card; answers whether any shows. */
  applyCardShadow(card, { level, boost = 1, turning = false, faceFactors = { front: 1, back: 1 } }) {
    const r = this.r
    const front = card.faces.front.payload
    const back = card.faces.back.payload
    const accentScale =
      r.binding === 'ring' || (r.binding === 'thread' && isCoverSheet(front, back)) ? r.ring.accentWidth / ACCENT_BASE_WIDTH : 1
    const signature = [
      r.binding,
      r.showSaddleStaples,
      level,
      boost.toFixed(4),
      turning,
      faceFactors.front,
      faceFactors.back,
      r.spineShadow,
      front?.actualPage,
      front?.isFrontCover,
      front?.isBackCover,
      back?.actualPage,
      back?.isFrontCover,
      back?.isBackCover,
      accentScale,
    ].join('|')
    if (signature === card.shadowSignature) return card.overlayVisible
    card.shadowSignature = signature
    const plan = spineShadowPlan({
      binding: r.binding,
      level,
      boost,
      strength: r.spineShadow,
      front,
      back,
      turning,
      faceFactors,
      showStaples: r.showSaddleStaples,
      rtl: r.horizontalRtl(),
      singleSpread: r.pageSpreadMode === 'single',
      accentScale,
    })
    return card.applyOverlayPlan(plan, (name) => r.bindingTextures.get(name))
  }

  resetSlot(slot) {
    slot.group.visible = false
    slot.group.scale.set(1, 1, 1)
    slot.applyBend({ curl: 0, cornerLift: 0 })
    slot.setFlexible(false)
    slot.shadowSignature = ''
    slot.turnStaticKey = ''
  }

  /** The static state of the current spread. */
  layoutStatic(options = {}) {
    const r = this.r
    const spread = r.spread
    const p = r.payloads ?? {}
    r.currentMode = r.resolveMode(spread)
    r.modeOffset = r.modeOffsetFor(r.currentMode)
    if (!r.turns.focusDrag) r.viewport.focusOffset = r.viewport.focusOffsetFor(spread)
    const { left, right } = r.slots
    for (const s of [left, right]) {
      s.turnStaticKey = ''
      s.applyBend({ curl: 0, cornerLift: 0 })
    }
    if (r.currentMode === 'single-focus') {
      if (r.singleRtl()) {
        // The primary page sits left of the spine: seen from the front that is the card's back face.
        right.group.visible = false
        if (p.right) {
          r.showPage(left, 'left', p.right, p.right)
          r.bindFace(left, 'front', p.right, { washed: true })
        } else left.group.visible = false
      } else {
        left.group.visible = false
        if (p.right) r.showPage(right, 'right', p.right, p.right, { washed: true })
        else right.group.visible = false
      }
    } else {
      if (r.currentMode !== 'single-right' && (p.left || spread?.leftLogicalPage))
        r.showPage(left, 'left', p.leftBack ?? null, p.left ?? null)
      else left.group.visible = false
      if (r.currentMode !== 'single-left' && (p.right || spread?.rightLogicalPage))
        r.showPage(right, 'right', p.right ?? null, r.currentMode === 'single-right' ? null : (p.rightBack ?? null))
      else right.group.visible = false
    }
    for (const slot of [r.slots.leftUnder, r.slots.rightUnder, r.slots.flip, ...r.pool]) {
      if (slot === r.slots.flip && r.turns.manual) continue
      if (r.pool.includes(slot) && slot.busy) continue
      slot.group.visible = false
      r.releaseFaces(slot)
    }
    for (const slot of [left, right]) if (!slot.group.visible) r.releaseFaces(slot)
    this.#syncRings()
    this.applyLighting()
    const portraitFocus = r.viewport.singlePageFit() && r.currentMode === 'spread'
    if (portraitFocus && !options.suppressViewportTransition && !options.preserveViewportTransition && !r.viewport.transition) {
      r.viewport.applyTransform({ viewportChange: true, transitionDuration: 340, transitionReason: 'focus' })
    } else {
      r.viewport.applyTransform({ preserveViewportTransition: options.preserveViewportTransition })
    }
    r.shadows.requestUpdate()
  }

  #syncRings() {
    const r = this.r
    const ring = r.binding === 'ring'
    r.rings.group.visible = ring
    if (ring) {
      r.rings.setRing(r.ring)
      r.rings.group.position.set(0, 0, 0)
    }
    r.rings.forceOpaque()
  }

  /** Binding geometry: holed grids and rings for the ring binding, plain grids otherwise. */
  applyBindingGeometry() {
    const r = this.r
    const ring = r.binding === 'ring'
    if (ring) {
      r.bindingTextures.setRing(r.ring, r.pageHeight)
      r.holedGrid ??= holedGridGeometry(r.pageWidth, r.pageHeight, r.ring)
    }
    for (const slot of [...Object.values(r.slots), ...r.pool]) {
      slot.setHoledGeometry(ring ? r.holedGrid : null)
      slot.shadowSignature = ''
    }
    this.#syncRings()
  }

  applyLighting() {
    const r = this.r
    const o = r.lightingOptions
    const changed = r.lighting.apply({
      enabled: o.enabled,
      lightPosition: o.lightPosition,
      lightX: o.lightX,
      lightY: o.lightY,
      lightZ: o.lightZ,
      singleFocus: r.currentMode === 'single-focus',
      mode: r.currentMode,
      verticalAxis: r.pageFlipAxis === 'vertical',
    })
    if (changed) {
      r.shadows.invalidateCasters()
      r.shadows.requestUpdate()
    }
  }
}
