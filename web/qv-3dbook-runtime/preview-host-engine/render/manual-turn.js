// Manual turns: a press on a page remembers which ways a drag may turn,
// the drag turns the page on the flip card (or shifts the portrait focus),
// and the release commits or falls back with an eased settle.
import { spineBoost } from './binding-style.js'
import { cancelSettleMs, commitSettleMs, commitsAt, dragSpanPx, easeInOutCubic } from './flip-motion.js'

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export class ManualTurn {
  constructor(turns) {
    this.t = turns
    this.r = turns.r
  }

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
    if (this.t.manual && this.t.manual.mode !== 'drag') this.finishManual({ notify: true })
    const intent = this.resolveIntent(hit)
    this.t.pressState = intent ? { intent, x, y, hit, baseLift: this.t.hoverLifts.coverLiftProgress(hit.slotName), chosen: null } : null
    return !!intent
  }

  /** Pointer movement while pressed; answers true while the movement drives a turn or focus drag. */
  move(x, y) {
    const r = this.r
    const press = this.t.pressState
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
        this.t.pressState = null
        return false
      }
      press.chosen = which
      press.target = target
    }
    const sign = (press.chosen === 'next') !== forwardIsPositive ? -1 : 1
    const distance = sign * delta
    if (press.target.navigationKind === 'focus-shift') return this.t.focus.move(press, distance)
    if (!this.t.manual) {
      if (distance < 6) return false
      this.#startManual(press)
    }
    const m = this.t.manual
    m.progress = clamp(m.base + distance / m.span, 0, 1)
    this.#applyManual()
    return true
  }

  #startManual(press) {
    const r = this.r
    r.cancelIdleTasks()
    this.t.clearHoverTargets()
    const logicalForward = press.chosen === 'next'
    const physical = r.horizontalRtl() ? !logicalForward : logicalForward
    const direction = physical ? 'forward' : 'backward'
    const layout = this.t.geometry.buildLayout(direction, r.spread, press.target.spread, r.payloads ?? {}, press.target.payloads ?? {})
    const turningSide = layout.start === 0 ? 'right' : 'left'
    const h = this.t.hover[turningSide]
    if (h.kind === 'corner' && h.current > 0) layout.cornerCarry = { side: h.side, amount: h.current }
    const extent = r.pageFlipAxis === 'vertical' ? r.viewportHeight : r.viewportWidth
    const span = dragSpanPx({ extent, backward: direction === 'backward', singleFocus: layout.singleFocus, singleRtl: r.singleRtl() })
    const base = Math.max(press.baseLift, this.t.hoverLifts.coverLiftProgress(turningSide))
    // A cover already lifted by the hover has covered part of the way between two modes.
    layout.transitionCarry = layout.fromMode !== layout.toMode ? Math.min(0.92, base) : 0
    const flip = r.slots.flip
    // The page lifted by the hover now turns on the flip card, from where the lift left it.
    this.t.hoverLifts.handOverToTurn()
    for (const s of [r.slots.left, r.slots.right]) s.group.position.z = s.restZ
    flip.group.visible = true
    flip.setFlexible(true)
    r.bindFace(flip, 'front', layout.turning.front)
    r.bindFace(flip, 'back', layout.turning.back, { washed: !!layout.turning.washedBack })
    this.t.manual = { mode: 'drag', direction, layout, progress: base, base, span, target: press.target, fromSpread: r.spread }
    r.pointerState.pageFlipActive = true
    r.shadows.invalidateCasters()
    this.#applyManual()
  }

  #applyManual() {
    const m = this.t.manual
    const r = this.r
    const p = m.progress
    const c = Math.min(0.92, m.layout.transitionCarry ?? 0)
    const q = c > 0 ? clamp((p - c) / (1 - c), 0, 1) : p
    const depth = m.layout.cover ? m.layout.activeDepth : Math.max(0.08, m.layout.activeDepth) + 0.012 * Math.sin(Math.PI * p)
    const boost = m.layout.cover ? spineBoost.cover(p) : spineBoost.manualInner(p)
    this.t.geometry.applyCard(r.slots.flip, m.layout, p, { depth, boost, cornerCarry: m.layout.cornerCarry })
    this.t.geometry.driveFromNewest(m.layout, p, q)
    r.markSceneDirty()
  }

  /** Release (or pointer leave): commit at 0.16 or more, otherwise fall back. */
  release({ cancelled = false } = {}) {
    const press = this.t.pressState
    this.t.pressState = null
    if (this.t.focusDrag && !this.t.focusDrag.returning) {
      this.t.focus.release(cancelled)
      return true
    }
    const m = this.t.manual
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

  advanceSettle(now) {
    const m = this.t.manual
    const s = m.settle
    const u = s.duration > 0 ? clamp((now - s.start) / s.duration, 0, 1) : 1
    m.progress = s.from + (s.to - s.from) * easeInOutCubic(u)
    this.#applyManual()
    if (u >= 1) this.finishManual({ notify: true })
  }

  /** Ends a manual turn now: the flip card rests and the current spread is laid out. */
  finishManual({ notify = true } = {}) {
    const r = this.r
    const m = this.t.manual
    if (!m) return
    this.t.manual = null
    const flip = r.slots.flip
    flip.group.visible = false
    flip.group.position.set(0, 0, 0.08)
    flip.group.scale.set(1, 1, 1)
    flip.setFlexible(false)
    flip.applyBend({ curl: 0, cornerLift: 0 })
    r.releaseFaces(flip)
    r.pointerState.pageFlipActive = false
    if (!this.t.pool.running.length) {
      r.layoutStatic({ inPlace: true })
      r.scheduleReadyCommit()
      r.isAnimating = false
      r.shadows.invalidateCasters()
      if (notify) r.handlers.onAnimationComplete?.(r.spread)
    }
    r.markSceneDirty()
  }
}
