// Page turning on the book renderer: animated turns on the pool of eight
// cards (cascading when input is quick), manual drag turns on the flip card
// with their commit or fall-back settles, the portrait focus drag, and the
// corner and cover-edge hover lifts.
import { computeBendState, bendProfileOf, resolveFlipProfile, smoothstep } from './page-bend.js'
import { FlipPool } from './flip-pool.js'
import { layoutTurn, LEFT_TURN_DEPTH, RIGHT_TURN_DEPTH } from './turn-layout.js'
import { spineBoost } from './binding-style.js'
import {
  cancelSettleMs,
  commitSettleMs,
  commitsAt,
  cornerIntensity,
  coverEdgeIntensity,
  COVER_HOVER_MAX_ANGLE,
  dragSpanPx,
  easeInOutCubic,
  FOCUS_COMMIT_PROGRESS,
  focusDragSpanPx,
  focusReturnMs,
  focusRubberBand,
  smoothHover,
  turnDurationMs,
} from './flip-motion.js'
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

export class TurnController {
  constructor(renderer) {
    this.r = renderer
    this.pool = new FlipPool(renderer.pool)
    this.frame = 0
    this.manual = null
    this.focusDrag = null
    this.hover = { left: this.#hoverState(), right: this.#hoverState() }
    this.resolvers = new Map()
  }

  #hoverState() {
    return { kind: null, side: 'top', current: 0, target: 0 }
  }

  get poolCount() {
    return this.pool.running.length
  }

  get active() {
    return this.pool.running.length > 0 || !!this.manual
  }

  // ---- turn geometry shared by pool and manual turns --------------------------------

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

  // ---- animated turns ------------------------------------------------------------------

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    const r = this.r
    r.cancelIdleTasks()
    r.viewport.endZoomTransition()
    r.compositor.restoreAll()
    r.ensureStageSize()
    this.clearHover()
    const logicalForward = options.direction
      ? options.direction === 'forward'
      : (toSpread?.displayPage ?? 0) > (fromSpread?.displayPage ?? 0)
    const physical = r.horizontalRtl() ? !logicalForward : logicalForward
    const direction = physical ? 'forward' : 'backward'
    const duration = turnDurationMs(options.duration, r.flipSpeed)
    const fromPayloads = options.fromPayloads ?? r.payloads ?? {}
    const toPayloads = payloads ?? {}
    if (this.manual) this.finishManual({ notify: false })
    r.spread = toSpread
    r.payloads = toPayloads
    r.spreadToken += 1
    r.viewport.primed = false
    const now = r.now()
    const { anim, dropped } = this.pool.start(now, duration)
    if (dropped) this.#land(dropped)
    if (!anim) {
      r.layoutStatic({ inPlace: true })
      this.#completeIfIdle()
      return Promise.resolve()
    }
    const layout = this.buildLayout(direction, fromSpread, toSpread, fromPayloads, toPayloads)
    const newestSide = layout.start === 0 ? 'right' : 'left'
    const h = this.hover[newestSide]
    if (h.kind === 'corner' && h.current > 0) layout.cornerCarry = { side: h.side, amount: h.current }
    anim.layout = layout
    const card = anim.card
    card.group.visible = true
    card.setFlexible(true)
    r.bindFace(card, 'front', layout.turning.front)
    r.bindFace(card, 'back', layout.turning.back, { washed: !!layout.turning.washedBack })
    this.layoutStaticForTurn(layout, 0)
    this.applyCard(card, layout, 0, {
      depth: anim.depth,
      boost: layout.cover ? spineBoost.cover(0) : spineBoost.poolInner(0),
      cornerCarry: layout.cornerCarry,
    })
    r.isAnimating = true
    r.shadows.invalidateCasters()
    r.markSceneDirty()
    return new Promise((resolve) => this.resolvers.set(anim.id, resolve))
  }

  #land(anim) {
    const r = this.r
    const card = anim.card
    card.group.visible = false
    card.group.position.set(0, 0, card.restZ)
    card.group.scale.set(1, 1, 1)
    card.setFlexible(false)
    card.applyBend({ curl: 0, cornerLift: 0 })
    r.releaseFaces(card)
    const resolve = this.resolvers.get(anim.id)
    this.resolvers.delete(anim.id)
    resolve?.()
  }

  /** One frame of every running animation; answers whether anything moved. */
  advance(now) {
    let moved = false
    this.frame += 1
    if (this.pool.running.length) {
      moved = true
      const newest = this.pool.newest
      const landed = this.pool.advance(now)
      for (const anim of this.pool.running) {
        const full = anim === this.pool.newest || this.pool.needsFullUpdate(anim, this.frame)
        const boost = anim.layout.cover ? spineBoost.cover(anim.progress) : spineBoost.poolInner(anim.progress)
        this.applyCard(anim.card, anim.layout, anim.progress, { depth: anim.depth, boost, full, cornerCarry: anim.layout.cornerCarry })
        if (full) {
          anim.lastFullFrame = this.frame
          anim.lastFullProgress = anim.progress
        }
      }
      if (newest && !landed.includes(newest)) this.#driveFromNewest(newest.layout, newest.progress)
      for (const anim of landed) this.#land(anim)
      if (!this.pool.running.length) {
        this.r.isAnimating = !!this.manual
        if (!this.manual) {
          this.r.layoutStatic({ inPlace: true })
          this.r.scheduleReadyCommit()
        }
        this.#completeIfIdle()
      }
      this.r.shadows.invalidateCasters()
    }
    if (this.manual && this.manual.mode !== 'drag') {
      moved = true
      this.#advanceSettle(now)
    }
    if (this.focusDrag?.returning) {
      moved = true
      this.#advanceFocusReturn(now)
    }
    if (this.#advanceHover()) moved = true
    return moved
  }

  /** Landing rules, reading mode and offsets follow the newest turn. */
  #driveFromNewest(layout, p, q = p) {
    const r = this.r
    this.layoutStaticForTurn(layout, p)
    r.currentMode = q >= 0.5 ? layout.toMode : layout.fromMode
    r.modeOffset = lerp(layout.fromOffset, layout.toOffset, q)
    r.viewport.focusOffset = lerp(layout.fromFocus, layout.toFocus, q)
    r.viewport.applyTransform({ duringTurn: true })
  }

  #completeIfIdle() {
    const r = this.r
    if (this.pool.running.length || this.manual) return
    r.isAnimating = false
    r.shadows.invalidateCasters()
    r.handlers.onAnimationComplete?.(r.spread)
  }

  // ---- manual turns ------------------------------------------------------------------

  /** Intent of a press on a hit slot: which logical directions a drag may take. */
  resolveIntent(hit) {
    const r = this.r
    const targets = r.dragTargets
    const hasNext = !!targets.next
    const hasPrev = !!targets.prev
    if (!hit) return null
    const mode = r.currentMode
    if (mode === 'spread' && hasNext && hasPrev) return { next: true, prev: true }
    if (mode === 'single-focus') {
      const primary = r.singleRtl() ? 'left' : 'right'
      if (hit.slotName === primary) {
        if (hasNext || hasPrev) return { next: hasNext, prev: hasPrev }
        return null
      }
    }
    const rtl = r.horizontalRtl()
    const forwardSlot = rtl ? 'left' : 'right'
    const backwardSlot = rtl ? 'right' : 'left'
    const closedBack = rtl ? mode === 'single-right' && !r.spread?.isFirst : mode === 'single-left'
    const closedFront = !!r.spread?.isFirst && mode !== 'spread'
    const next = hit.slotName === forwardSlot && hasNext && !closedBack
    const prev = hit.slotName === backwardSlot && hasPrev && !closedFront
    if (!next && !prev) return null
    return { next, prev }
  }

  /** A press at zoom 1 on a page: remembers the intent and the cover lift at that moment. */
  press(hit, x, y) {
    if (this.manual && this.manual.mode !== 'drag') this.finishManual({ notify: true })
    const intent = this.resolveIntent(hit)
    this.pressState = intent ? { intent, x, y, hit, baseLift: this.#coverLiftProgress(hit.slotName), chosen: null } : null
    return !!intent
  }

  #coverLiftProgress(slotName) {
    const h = this.hover[slotName]
    return h?.kind === 'cover' ? (h.current * COVER_HOVER_MAX_ANGLE) / Math.PI : 0
  }

  /** Pointer movement while pressed; answers true while the movement drives a turn or focus drag. */
  move(x, y) {
    const r = this.r
    const press = this.pressState
    if (!press) return false
    const vertical = r.pageFlipAxis === 'vertical'
    const delta = vertical ? y - press.y : x - press.x
    const forwardIsPositive = r.horizontalRtl() || r.singleRtl()
    if (!press.chosen) {
      const { intent } = press
      let which = null
      if (intent.next && intent.prev) {
        if (Math.abs(delta) < 6) return false
        const towardsNegative = delta < 0
        which = towardsNegative !== forwardIsPositive ? 'next' : 'prev'
      } else which = intent.next ? 'next' : 'prev'
      const target = which === 'next' ? r.dragTargets.next : r.dragTargets.prev
      if (!target) {
        this.pressState = null
        return false
      }
      press.chosen = which
      press.target = target
    }
    const sign = (press.chosen === 'next') !== forwardIsPositive ? -1 : 1
    const distance = sign * delta
    if (press.target.navigationKind === 'focus-shift') return this.#focusMove(press, distance)
    if (!this.manual) {
      if (distance < 6) return false
      this.#startManual(press)
    }
    const m = this.manual
    m.progress = clamp(m.base + distance / m.span, 0, 1)
    this.#applyManual()
    return true
  }

  #startManual(press) {
    const r = this.r
    r.cancelIdleTasks()
    this.clearHoverTargets()
    const logicalForward = press.chosen === 'next'
    const physical = r.horizontalRtl() ? !logicalForward : logicalForward
    const direction = physical ? 'forward' : 'backward'
    const layout = this.buildLayout(direction, r.spread, press.target.spread, r.payloads ?? {}, press.target.payloads ?? {})
    const turningSide = layout.start === 0 ? 'right' : 'left'
    const h = this.hover[turningSide]
    if (h.kind === 'corner' && h.current > 0) layout.cornerCarry = { side: h.side, amount: h.current }
    const extent = r.pageFlipAxis === 'vertical' ? r.viewportHeight : r.viewportWidth
    const span = dragSpanPx({ extent, backward: direction === 'backward', singleFocus: layout.singleFocus, singleRtl: r.singleRtl() })
    const base = Math.max(press.baseLift, this.#coverLiftProgress(turningSide))
    // A cover already lifted by the hover has covered part of the way between two modes.
    layout.transitionCarry = layout.fromMode !== layout.toMode ? Math.min(0.92, base) : 0
    const flip = r.slots.flip
    for (const s of [r.slots.left, r.slots.right]) s.group.position.z = s.restZ
    flip.group.visible = true
    flip.setFlexible(true)
    r.bindFace(flip, 'front', layout.turning.front)
    r.bindFace(flip, 'back', layout.turning.back, { washed: !!layout.turning.washedBack })
    // The page lifted by the hover now turns on the flip card.
    this.clearHover()
    this.manual = { mode: 'drag', direction, layout, progress: base, base, span, target: press.target, fromSpread: r.spread }
    r.pointerState.pageFlipActive = true
    r.shadows.invalidateCasters()
    this.#applyManual()
  }

  #applyManual() {
    const m = this.manual
    const r = this.r
    const p = m.progress
    const c = Math.min(0.92, m.layout.transitionCarry ?? 0)
    const q = c > 0 ? clamp((p - c) / (1 - c), 0, 1) : p
    const depth = m.layout.cover ? m.layout.activeDepth : Math.max(0.08, m.layout.activeDepth) + 0.012 * Math.sin(Math.PI * p)
    const boost = m.layout.cover ? spineBoost.cover(p) : spineBoost.manualInner(p)
    this.applyCard(r.slots.flip, m.layout, p, { depth, boost, cornerCarry: m.layout.cornerCarry })
    this.#driveFromNewest(m.layout, p, q)
    r.markSceneDirty()
  }

  /** Release (or pointer leave): commit at 0.16 or more, otherwise fall back. */
  release({ cancelled = false } = {}) {
    const press = this.pressState
    this.pressState = null
    if (this.focusDrag && !this.focusDrag.returning) {
      this.#focusRelease(cancelled)
      return true
    }
    const m = this.manual
    if (!m || m.mode !== 'drag') return !!press?.chosen
    const r = this.r
    const now = r.now()
    if (commitsAt(m.progress)) {
      m.mode = 'settle-commit'
      r.spread = m.target.spread
      r.payloads = m.target.payloads ?? {}
      r.spreadToken += 1
      r.viewport.primed = false
      m.settle = { from: m.progress, to: 1, start: now, duration: commitSettleMs(r.flipSpeed, m.progress) }
      r.isAnimating = true
      r.handlers.onDragFlipCommit?.(m.target)
    } else {
      m.mode = 'settle-cancel'
      m.settle = { from: m.progress, to: 0, start: now, duration: cancelSettleMs(r.flipSpeed, m.progress) }
      r.isAnimating = true
    }
    r.pointerState.pageFlipActive = false
    r.markSceneDirty()
    return true
  }

  #advanceSettle(now) {
    const m = this.manual
    const s = m.settle
    const u = s.duration > 0 ? clamp((now - s.start) / s.duration, 0, 1) : 1
    m.progress = s.from + (s.to - s.from) * easeInOutCubic(u)
    this.#applyManual()
    if (u >= 1) this.finishManual({ notify: true })
  }

  /** Ends a manual turn now: the flip card rests and the current spread is laid out. */
  finishManual({ notify = true } = {}) {
    const r = this.r
    const m = this.manual
    if (!m) return
    this.manual = null
    const flip = r.slots.flip
    flip.group.visible = false
    flip.group.position.set(0, 0, 0.08)
    flip.group.scale.set(1, 1, 1)
    flip.setFlexible(false)
    flip.applyBend({ curl: 0, cornerLift: 0 })
    r.releaseFaces(flip)
    r.pointerState.pageFlipActive = false
    if (!this.pool.running.length) {
      r.layoutStatic({ inPlace: true })
      r.scheduleReadyCommit()
      r.isAnimating = false
      r.shadows.invalidateCasters()
      if (notify) r.handlers.onAnimationComplete?.(r.spread)
    }
    r.markSceneDirty()
  }

  // ---- focus drag (portrait spread focus) -------------------------------------------

  #focusMove(press, distance) {
    const r = this.r
    const extent = r.pageFlipAxis === 'vertical' ? r.viewportHeight : r.viewportWidth
    if (!this.focusDrag) {
      if (Math.abs(distance) < 4) return false
      const from = r.viewport.focusOffset
      const to = r.viewport.focusOffsetFor(press.target.spread, press.target.focusLogicalPage)
      this.focusDrag = { target: press.target, from, to, span: focusDragSpanPx(extent), raw: 0 }
      // Small touch screens move a widened, once-drawn canvas instead of redrawing.
      if (r.smallTouch) this.focusDrag.preview = r.compositor.startFocusPreview(to - from)
    }
    const f = this.focusDrag
    f.raw = distance <= 0 ? 0 : distance / f.span
    const shown = focusRubberBand(f.raw)
    r.viewport.focusOffset = lerp(f.from, f.to, shown)
    if (f.preview && r.compositor.moveFocusPreview(r.viewport.focusOffset)) return true
    r.viewport.applyTransform({ focusMotion: true })
    r.markSceneDirty()
    return true
  }

  #focusRelease(cancelled) {
    const r = this.r
    const f = this.focusDrag
    r.compositor.restoreFocusPreview()
    if (!cancelled && Math.min(1, f.raw) >= FOCUS_COMMIT_PROGRESS) {
      this.focusDrag = null
      r.handlers.onDragFlipCommit?.(f.target)
      return
    }
    f.returning = { start: r.now(), duration: focusReturnMs(r.flipSpeed), fromOffset: r.viewport.focusOffset }
    r.markSceneDirty()
  }

  #advanceFocusReturn(now) {
    const r = this.r
    const f = this.focusDrag
    const u = clamp((now - f.returning.start) / f.returning.duration, 0, 1)
    const e = 1 + 2.70158 * (u - 1) ** 3 + 1.70158 * (u - 1) ** 2
    r.viewport.focusOffset = lerp(f.returning.fromOffset, f.from, e)
    r.viewport.applyTransform({ focusMotion: true })
    if (u >= 1) this.focusDrag = null
  }

  // ---- hover lifts -------------------------------------------------------------------

  /** Mouse movement without a press over `hit` (or nothing). */
  hoverAt(hit) {
    const r = this.r
    for (const side of ['left', 'right']) this.hover[side].target = 0
    if (!hit || this.active || r.viewport.zoom > 1.001 || r.viewport.busy()) {
      if (this.active || r.viewport.zoom > 1.001 || r.viewport.busy()) this.clearHover()
      return
    }
    const side = hit.slotName
    const slot = r.slots[side]
    const h = this.hover[side]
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
    for (const side of ['left', 'right']) this.hover[side].target = 0
  }

  /** Drops every hover lift at once. */
  clearHover() {
    const r = this.r
    let changed = false
    for (const side of ['left', 'right']) {
      const h = this.hover[side]
      if (h.current > 0 || h.kind) changed = true
      this.hover[side] = this.#hoverState()
      const under = side === 'left' ? r.slots.leftUnder : r.slots.rightUnder
      if (under.group.visible) {
        under.group.visible = false
        r.releaseFaces(under)
      }
    }
    if (changed && !this.active) {
      r.layoutStatic({ inPlace: true })
      r.markSceneDirty()
    }
  }

  get hoverActive() {
    return this.hover.left.current > 0 || this.hover.right.current > 0
  }

  #advanceHover() {
    const r = this.r
    let moved = false
    if (this.active) {
      if (this.hoverActive) this.clearHover()
      return false
    }
    for (const side of ['left', 'right']) {
      const h = this.hover[side]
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

  /** Drops every turn now (destroy, structural changes). */
  clear() {
    for (const anim of this.pool.running) this.#land(anim)
    this.pool.clear()
    this.manual = null
    this.focusDrag = null
    this.pressState = null
  }
}
