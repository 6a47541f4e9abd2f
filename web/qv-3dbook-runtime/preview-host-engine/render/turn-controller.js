// Page turning on the book renderer: animated turns on the pool of eight
// cards (cascading when input is quick), manual drag turns on the flip card
// with their commit or fall-back settles, the portrait focus drag, and the
// corner and cover-edge hover lifts. The turn state lives here; the work is
// done by turn-geometry, pool-turns, manual-turn, focus-drag and hover-lifts.
import { FlipPool } from './flip-pool.js'
import { TurnGeometry } from './turn-geometry.js'
import { PoolTurns } from './pool-turns.js'
import { ManualTurn } from './manual-turn.js'
import { FocusDrag } from './focus-drag.js'
import { HoverLifts, restingHover } from './hover-lifts.js'

export { tiltCompensation } from './turn-geometry.js'

export class TurnController {
  constructor(renderer) {
    this.r = renderer
    this.pool = new FlipPool(renderer.pool)
    this.frame = 0
    this.manual = null
    this.focusDrag = null
    this.hover = { left: restingHover(), right: restingHover() }
    this.resolvers = new Map()
    this.geometry = new TurnGeometry(renderer)
    this.pooled = new PoolTurns(this)
    this.manualTurn = new ManualTurn(this)
    this.focus = new FocusDrag(this)
    this.hoverLifts = new HoverLifts(this)
  }

  get poolCount() {
    return this.pool.running.length
  }

  get active() {
    return this.pool.running.length > 0 || !!this.manual
  }

  // ---- turn geometry shared by pool and manual turns --------------------------------

  buildLayout(direction, fromSpread, toSpread, fromPayloads, toPayloads) {
    return this.geometry.buildLayout(direction, fromSpread, toSpread, fromPayloads, toPayloads)
  }

  /** Puts the static pages a turn uncovers on the left and right cards. */
  layoutStaticForTurn(layout, p = 0) {
    this.geometry.layoutStaticForTurn(layout, p)
  }

  /** Applies progress p to a turning card. */
  applyCard(card, layout, p, options) {
    this.geometry.applyCard(card, layout, p, options)
  }

  // ---- animated turns ------------------------------------------------------------------

  animateToSpread(fromSpread, toSpread, payloads = null, options = {}) {
    return this.pooled.animateToSpread(fromSpread, toSpread, payloads, options)
  }

  /** One frame of every running animation; answers whether anything moved. */
  advance(now) {
    let moved = false
    this.frame += 1
    if (this.pool.running.length) {
      moved = true
      this.pooled.advance(now)
    }
    if (this.manual && this.manual.mode !== 'drag') {
      moved = true
      this.manualTurn.advanceSettle(now)
    }
    if (this.focusDrag?.returning) {
      moved = true
      this.focus.advanceReturn(now)
    }
    if (this.hoverLifts.advance()) moved = true
    return moved
  }

  // ---- manual turns ------------------------------------------------------------------

  /** Intent of a press on a hit slot: which logical directions a drag may take. */
  resolveIntent(hit) {
    return this.manualTurn.resolveIntent(hit)
  }

  /** A press at zoom 1 on a page: remembers the intent and the cover lift at that moment. */
  press(hit, x, y) {
    return this.manualTurn.press(hit, x, y)
  }

  /** Pointer movement while pressed; answers true while the movement drives a turn or focus drag. */
  move(x, y) {
    return this.manualTurn.move(x, y)
  }

  /** Release (or pointer leave): commit at 0.16 or more, otherwise fall back. */
  release(options = {}) {
    return this.manualTurn.release(options)
  }

  /** Ends a manual turn now: the flip card rests and the current spread is laid out. */
  finishManual(options = {}) {
    this.manualTurn.finishManual(options)
  }

  // ---- hover lifts -------------------------------------------------------------------

  /** Mouse movement without a press over `hit` (or nothing). */
  hoverAt(hit) {
    this.hoverLifts.hoverAt(hit)
  }

  clearHoverTargets() {
    this.hoverLifts.clearHoverTargets()
  }

  /** Drops every hover lift at once. */
  clearHover() {
    this.hoverLifts.clearHover()
  }

  get hoverActive() {
    return this.hoverLifts.hoverActive
  }

  /** Drops every turn now (destroy, structural changes). */
  clear() {
    for (const anim of this.pool.running) this.pooled.land(anim)
    this.pool.clear()
    this.manual = null
    this.focusDrag = null
    this.pressState = null
  }
}
