// The timeline track and the depth tunnel on the WebGL stage: builds the
// line of cards from the core's neighbour context, runs single and burst
// steps, keeps the track between the steps of a burst, and settles.
import { READING_STATE } from './card-pair-effects.js'
import { primaryPayload } from './slideshow-transitions.js'
import { trackLayout, trackView, tunnelCardLook, tunnelIndexOfView, worldOfSlot } from './track-layout.js'
import { landPromotion, trackSettleFrame, trackStepDuration, trackStepFrame } from './track-phases.js'
import { TrackHighlight } from './track-highlight.js'
import { TrackDrag } from './track-drag.js'

/** Remembers the thumbnail a card goes back to when it is demoted (a ready one of its own page). */
function withThumb(card, thumb) {
  if (card && thumb?.status === 'ready' && thumb.actualPage === card.actualPage) card.thumb = thumb
  return card
}

export class TrackStage {
  constructor(kit, effect) {
    this.kit = kit
    this.effect = effect
    this.track = null
    this.frame = 0
    this.drag = new TrackDrag(this, kit)
  }

  get burstViewActive() {
    return !!this.track?.kept
  }

  get busy() {
    return !!this.track
  }

  step({ fromSpread, toSpread, payloads, direction, jumpSteps = 1, duration, continuousBurst, timelineContext }) {
    const context = timelineContext ?? this.#pairContext(fromSpread, toSpread, payloads, direction)
    const t = this.track
    // A track kept by a burst goes on from where it stands: the same track for the same context, else a
    // new one from the same page's track view; a single step after a burst starts there too.
    const kept = !!t?.run && t.run.kind !== 'single'
    const reuse = kept && t.key === context.cacheKey && t.layout.slots.length === context.contexts.length && t.axis === this.kit.axis()
    const carried = kept && !reuse
    let from = null
    if (reuse) {
      if (t.settle) this.cancelSettle()
      from = t.view
      t.resolve?.()
      t.resolve = null
    }
    const spare = reuse ? null : this.end({ keepCards: carried })
    const track = reuse ? t : this.buildTrack(context, jumpSteps, spare)
    track.current = reuse ? track.target : context.currentIndex
    track.target = context.targetIndex
    if (carried) from = trackView(track.layout, track.current, 'track')
    const kind = !continuousBurst ? 'single' : reuse || carried ? 'later-burst' : 'first-burst'
    // The target card shows its thumbnail until it is promoted on landing.
    track.full.set(track.target, primaryPayload(payloads))
    track.run = {
      kind,
      from,
      start: performance.now(),
      duration: trackStepDuration(this.effect, duration, jumpSteps, { burst: !!continuousBurst }),
      direction: direction === 'backward' ? -1 : 1,
    }
    track.kept = false
    this.kit.animating(true)
    this.kit.setPixelRatio(true)
    return new Promise((resolve) => {
      track.resolve = resolve
      this.#tick()
    })
  }

  /** Without a context from the core the track holds just the two pages. */
  #pairContext(fromSpread, toSpread, payloads, direction) {
    const a = { displayPage: fromSpread?.displayPage ?? 1, spread: fromSpread, payloads: null }
    const b = { displayPage: toSpread?.displayPage ?? 2, spread: toSpread, payloads }
    const back = direction === 'backward'
    return { contexts: back ? [b, a] : [a, b], currentIndex: back ? 1 : 0, targetIndex: back ? 0 : 1, cacheKey: '' }
  }

  /** The track of a context; `spare` holds cards of a track this one replaces, by page. */
  buildTrack(context, jumpSteps, spare = null) {
    const kit = this.kit
    const shown = kit.current()
    const group = new kit.THREE.Group()
    kit.stage.add(group)
    const cards = context.contexts.map((entry, i) => {
      const thumb = kit.thumbnail(primaryPayload(entry.payloads))
      if (i === context.currentIndex) return withThumb(shown, thumb)
      const kept = spare?.get(thumb?.actualPage)
      if (kept && kept !== shown) {
        spare.delete(thumb.actualPage)
        return withThumb(kept, thumb)
      }
      return withThumb(kit.build(thumb), thumb)
    })
    for (const card of spare?.values() ?? []) if (card !== shown) kit.dispose(card)
    const aspect = Math.max(...cards.map((c) => c.aspect))
    const layout = trackLayout(this.effect, {
      entries: context.contexts.map((e) => e.displayPage),
      aspect,
      targetIndex: context.targetIndex,
      jumpSteps,
      axis: kit.axis(),
    })
    cards.forEach((card, i) => {
      group.add(card.mesh)
      const slot = layout.slots[i]
      kit.apply(card, { ...READING_STATE, x: slot.x, y: slot.y, z: slot.z, scaleX: slot.scale, scaleY: slot.scale, darken: slot.darken })
    })
    const track = {
      layout,
      group,
      cards,
      key: context.cacheKey,
      axis: kit.axis(),
      entries: context.contexts,
      promoted: new Set([context.currentIndex]),
      full: new Map(),
      statics: layout.tunnel ? [] : this.#rail(layout, group),
      highlight: layout.tunnel ? null : new TrackHighlight(kit),
      view: trackView(layout, context.currentIndex, 'focus'),
    }
    this.track = track
    return track
  }

  /** The rail, ticks and nodes under the timeline; placed once, their transforms frozen. */
  #rail(layout, group) {
    const { THREE } = this.kit
    const vertical = layout.axis === 'vertical'
    const railMat = new THREE.MeshStandardMaterial({
      color: 0xa5b4c6,
      emissive: 0x2c4768,
      emissiveIntensity: 0.24,
      roughness: 0.52,
      metalness: 0.34,
    })
    const nodeMat = new THREE.MeshStandardMaterial({
      color: 0xecf3ff,
      emissive: 0x87b5ff,
      emissiveIntensity: 0.3,
      roughness: 0.3,
      metalness: 0.16,
    })
    const along = (len, across, deep) => (vertical ? new THREE.BoxGeometry(across, len, deep) : new THREE.BoxGeometry(len, across, deep))
    const meshes = [new THREE.Mesh(along(layout.rail.length, 0.024, 0.05), railMat)]
    const at = (a) => (vertical ? [0, -a] : [a, 0])
    meshes[0].position.set(...at(layout.rail.centre), -0.34)
    for (const slot of layout.slots) {
      const tick = new THREE.Mesh(along(0.024, 0.2, 0.04), railMat)
      tick.position.set(...at(slot.along), -0.3)
      const node = new THREE.Mesh(new THREE.BoxGeometry(0.085, 0.085, 0.085), nodeMat)
      node.position.set(...at(slot.along), -0.22)
      meshes.push(tick, node)
    }
    for (const m of meshes) {
      group.add(m)
      m.updateMatrix()
      m.matrixAutoUpdate = false
    }
    return { meshes, materials: [railMat, nodeMat] }
  }

  /** Promotion and demotion: the card at the reading position shows the full page, the others thumbnails. */
  land(t, promote, { keep = true } = {}) {
    const { promoted, demote } = landPromotion(t.promoted, t.target, { promote })
    // A track about to be dropped keeps its cards as they are.
    if (keep)
      for (const i of demote) {
        const card = t.cards[i]
        // Back to the page source's thumbnail; a small copy of its image while there is none.
        if (card) this.kit.swap(card, card.thumb ?? this.kit.thumbnail(card))
      }
    if (promote && !t.promoted.has(t.target)) {
      const card = t.cards[t.target]
      const full = t.full.get(t.target)
      if (card && full) {
        card.full = full
        this.kit.swap(card, full)
      }
    }
    t.promoted = promoted
  }

  #tick() {
    cancelAnimationFrame(this.frame)
    this.frame = requestAnimationFrame((now) => {
      const t = this.track
      if (!t) return
      if (t.settle) return this.#settleFrame(t, now)
      const run = t.run
      const p = Math.min(1, (now - run.start) / run.duration)
      const f = trackStepFrame(t.layout, { kind: run.kind, current: t.current, target: t.target, p, from: run.from })
      this.applyView(t, f.view, f.highlight, { burst: run.kind !== 'single', direction: run.direction, hold: f.phase === 'hold' })
      if (p < 1) return this.#tick()
      this.#landed(t, run)
    })
  }

  applyView(t, view, highlight, { burst = false, direction = 1, hold = false } = {}) {
    t.view = view
    t.group.scale.setScalar(view.scale)
    t.group.position.set(view.x, view.y, view.z)
    if (t.layout.tunnel) {
      const centre = tunnelIndexOfView(t.layout, view)
      t.cards.forEach((card, i) => {
        const slot = t.layout.slots[i]
        const look = tunnelCardLook({
          index: i,
          centre,
          worldZ: worldOfSlot(slot, view).z,
          burst,
          direction,
          centred: Math.abs(i - centre) < 0.5,
          currentOnly: hold,
          current: t.current,
        })
        card.mesh.visible = look.visible
        this.kit.apply(card, { ...READING_STATE, z: slot.z, opacity: look.opacity, darken: look.darken })
      })
    } else t.highlight.show(t, view, highlight)
    this.kit.render()
    t.highlight?.place()
  }

  #landed(t, run) {
    this.land(t, run.kind === 'single', { keep: run.kind !== 'single' })
    this.kit.setCurrent(t.cards[t.target])
    const resolve = t.resolve
    t.resolve = null
    if (run.kind === 'single') this.end()
    else t.kept = true
    this.kit.animating(false)
    if (run.kind === 'single') this.kit.setPixelRatio(false)
    this.kit.layout()
    this.kit.handlers().onAnimationComplete?.()
    resolve?.()
  }

  settle(duration) {
    const t = this.track
    if (!t?.kept) return Promise.resolve()
    this.land(t, true, { keep: false })
    this.kit.animating(true)
    return new Promise((resolve) => {
      t.settle = { from: t.view, start: performance.now(), ms: Math.max(60, Number(duration) || 150), resolve }
      this.#tick()
    })
  }

  #settleFrame(t, now) {
    const st = t.settle
    const p = Math.min(1, (now - st.start) / st.ms)
    const f = trackSettleFrame(t.layout, { from: st.from, target: t.target, p })
    this.applyView(t, f.view, f.highlight, { burst: true })
    if (p < 1) return this.#tick()
    this.end()
    this.kit.setPixelRatio(false)
    this.kit.layout()
    this.kit.handlers().onAnimationComplete?.()
    st.resolve()
  }

  cancelSettle() {
    const t = this.track
    if (!t?.settle) return false
    t.settle.resolve()
    const from = t.settle.from
    t.settle = null
    this.applyView(t, from, 1, { burst: true })
    this.kit.animating(false)
    return true
  }

  /** The pages of the track's cards. */
  cardPages() {
    return this.track?.cards.map((card) => card.actualPage) ?? []
  }

  /** Swaps a page that arrived into the track cards that still show thumbnails (or its placeholder). */
  refreshThumb(page, payload) {
    const thumb = this.kit.thumbnail(payload)
    if (thumb?.status !== 'ready') return false
    const t = this.track
    if (!t) return false
    let swapped = false
    t.cards.forEach((card, i) => {
      if (card.actualPage !== page) return
      withThumb(card, thumb)
      if (!t.promoted.has(i)) {
        this.kit.swap(card, thumb)
        swapped = true
      }
    })
    return swapped
  }

  /**
   * Drops the track at once; the current card stays on the stage at the
   * reading state. With `keepCards` the other cards are handed back by page
   * instead of disposed, for a track that replaces this one.
   */
  end({ keepCards = false } = {}) {
    if (!keepCards) this.drag.cancel()
    const t = this.track
    if (!t) return null
    cancelAnimationFrame(this.frame)
    this.track = null
    const kit = this.kit
    const current = t.cards[t.target] ?? kit.current()
    kit.stage.add(current.mesh)
    current.mesh.visible = true
    kit.apply(current, READING_STATE)
    const spare = keepCards ? new Map() : null
    for (const card of t.cards) {
      if (card === current) continue
      if (spare) {
        card.mesh.removeFromParent()
        card.mesh.visible = true
        spare.set(card.actualPage, card)
      } else kit.dispose(card)
    }
    for (const m of t.statics.meshes ?? []) m.geometry.dispose()
    for (const m of t.statics.materials ?? []) m.dispose()
    t.highlight?.dispose()
    t.group.removeFromParent()
    kit.setCurrent(current)
    kit.animating(false)
    t.resolve?.()
    t.settle?.resolve()
    return spare
  }
}
