// Animated turns on the pool of eight cards: a turn starts on a free card
// (the oldest lands at once when all are busy, so quick input cascades),
// each frame moves every running card, and a turn's promise resolves when
// its card lands.
import { spineBoost } from './binding-style.js'
import { turnDurationMs } from './flip-motion.js'

export class PoolTurns {
  constructor(turns) {
    this.t = turns
    this.r = turns.r
  }

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    const r = this.r
    r.cancelIdleTasks()
    r.viewport.endZoomTransition()
    r.compositor.restoreAll()
    r.ensureStageSize()
    this.t.clearHover()
    const logicalForward = options.direction
      ? options.direction === 'forward'
      : (toSpread?.displayPage ?? 0) > (fromSpread?.displayPage ?? 0)
    const physical = r.horizontalRtl() ? !logicalForward : logicalForward
    const direction = physical ? 'forward' : 'backward'
    const duration = turnDurationMs(options.duration, r.flipSpeed)
    const fromPayloads = options.fromPayloads ?? r.payloads ?? {}
    const toPayloads = payloads ?? {}
    if (this.t.manual) this.t.finishManual({ notify: false })
    r.spread = toSpread
    r.payloads = toPayloads
    r.spreadToken += 1
    r.viewport.primed = false
    const now = r.now()
    const landing =
      typeof options.landingPending === 'function'
        ? { pending: options.landingPending, budgetMs: Math.max(0, options.landingWaitMs ?? 0) }
        : null
    const { anim, dropped } = this.t.pool.start(now, duration, { landing })
    if (dropped) this.land(dropped)
    if (!anim) {
      r.layoutStatic({ inPlace: true })
      this.completeIfIdle()
      return Promise.resolve()
    }
    const layout = this.t.geometry.buildLayout(direction, fromSpread, toSpread, fromPayloads, toPayloads)
    const newestSide = layout.start === 0 ? 'right' : 'left'
    const h = this.t.hover[newestSide]
    if (h.kind === 'corner' && h.current > 0) layout.cornerCarry = { side: h.side, amount: h.current }
    anim.layout = layout
    const card = anim.card
    card.group.visible = true
    card.setFlexible(true)
    r.bindFace(card, 'front', layout.turning.front)
    r.bindFace(card, 'back', layout.turning.back, { washed: !!layout.turning.washedBack })
    this.t.geometry.layoutStaticForTurn(layout, 0)
    this.t.geometry.applyCard(card, layout, 0, {
      depth: anim.depth,
      boost: layout.cover ? spineBoost.cover(0) : spineBoost.poolInner(0),
      cornerCarry: layout.cornerCarry,
    })
    r.isAnimating = true
    r.shadows.invalidateCasters()
    r.markSceneDirty()
    return new Promise((resolve) => this.t.resolvers.set(anim.id, resolve))
  }

  land(anim) {
    const r = this.r
    const card = anim.card
    card.group.visible = false
    card.group.position.set(0, 0, card.restZ)
    card.group.scale.set(1, 1, 1)
    card.setFlexible(false)
    card.applyBend({ curl: 0, cornerLift: 0 })
    r.releaseFaces(card)
    const resolve = this.t.resolvers.get(anim.id)
    this.t.resolvers.delete(anim.id)
    resolve?.()
  }

  /** One frame of the running pool turns; landed cards rest and the newest drives the static pages. */
  advance(now) {
    const t = this.t
    const newest = t.pool.newest
    const landed = t.pool.advance(now)
    for (const anim of t.pool.running) {
      const full = anim === t.pool.newest || t.pool.needsFullUpdate(anim, t.frame)
      const boost = anim.layout.cover ? spineBoost.cover(anim.progress) : spineBoost.poolInner(anim.progress)
      t.geometry.applyCard(anim.card, anim.layout, anim.progress, { depth: anim.depth, boost, full, cornerCarry: anim.layout.cornerCarry })
      if (full) {
        anim.lastFullFrame = t.frame
        anim.lastFullProgress = anim.progress
      }
    }
    if (newest && !landed.includes(newest)) t.geometry.driveFromNewest(newest.layout, newest.progress)
    for (const anim of landed) this.land(anim)
    if (!t.pool.running.length) {
      this.r.isAnimating = !!t.manual
      if (!t.manual) {
        this.r.layoutStatic({ inPlace: true })
        this.r.scheduleReadyCommit()
      }
      this.completeIfIdle()
    }
    this.r.shadows.invalidateCasters()
  }

  completeIfIdle() {
    const r = this.r
    if (this.t.pool.running.length || this.t.manual) return
    r.isAnimating = false
    r.shadows.invalidateCasters()
    r.handlers.onAnimationComplete?.(r.spread)
  }
}
