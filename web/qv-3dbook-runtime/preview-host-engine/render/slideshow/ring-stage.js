// The ring album on the WebGL stage: builds the ring of cards, runs a single
// step (zoom out, turn, zoom in), keeps the ring zoomed out and turning
// during a burst, and settles the front card back to the reading position.
import { easeOutCubic } from '../flip-motion.js'
import { RingDrag } from './ring-drag.js'
import { READING_STATE, mixPose } from './card-pair-effects.js'
import { primaryPayload } from './slideshow-transitions.js'
import {
  RING_FAR_DEPTH,
  ringBurstDuration,
  ringBurstLook,
  ringBurstZoom,
  ringCardLook,
  ringCardPlace,
  ringFrontIndex,
  ringGroupAt,
  ringSettleDuration,
  ringSlotRoles,
  ringStepDuration,
  ringStepPlan,
  ringTurnFrame,
  ringTurnRate,
} from './ring-album.js'

const RAD = 180 / Math.PI

export class RingStage {
  constructor(kit) {
    this.kit = kit
    this.ring = null
    this.frame = 0
    this.drag = new RingDrag(this, kit)
  }

  get burstViewActive() {
    return !!this.ring?.kept
  }

  get busy() {
    return !!this.ring || this.drag.active
  }

  /** A released ring drag leaves its ring as a kept burst view on the front card. */
  keepFromDrag(ring, front, rotation) {
    this.ring = {
      plan: ring.geometry,
      group: ring.group,
      cards: ring.cards,
      roles: ring.cards.map(() => 'target'),
      mode: 'burst-turn',
      kept: true,
      zoomFrom: 'far',
      keptSince: -Infinity,
      rotation,
      target: rotation,
      pendingSlot: front,
      start: performance.now(),
      duration: 1,
    }
    this.kit.setCurrent(ring.cards[front])
    this.kit.animating(false)
  }

  step({ payloads, direction, jumpSteps, duration, continuousBurst }) {
    const d = direction === 'backward' ? -1 : 1
    const r = this.ring
    if (continuousBurst && r && r.mode !== 'single') {
      if (r.settle) this.cancelSettle()
      return this.#turnKept(payloads, d, duration)
    }
    // A kept ring ends at once; the new step starts from where its current card stood.
    const seed = r ? this.#stagePose(this.kit.current()) : null
    this.end()
    return this.#build(payloads, d, jumpSteps, duration, !!continuousBurst, seed)
  }

  /** A card's pose relative to the stage, as a matrix. */
  #stagePose(card) {
    const { THREE, stage } = this.kit
    stage.updateWorldMatrix(true, false)
    card.mesh.updateWorldMatrix(true, false)
    return new THREE.Matrix4().copy(stage.matrixWorld).invert().multiply(card.mesh.matrixWorld)
  }

  /** A stage pose (a matrix; none: the reading pose) as a card state in the ring group's coordinates. */
  #poseInRing(group, seed) {
    const { THREE } = this.kit
    group.updateMatrix()
    const local = new THREE.Matrix4().copy(group.matrix).invert()
    if (seed) local.multiply(seed)
    const position = new THREE.Vector3()
    const quaternion = new THREE.Quaternion()
    const scale = new THREE.Vector3()
    local.decompose(position, quaternion, scale)
    const e = new THREE.Euler().setFromQuaternion(quaternion)
    const { x, y, z } = position
    return { ...READING_STATE, x, y, z, rx: e.x * RAD, ry: e.y * RAD, rz: e.z * RAD, scaleX: scale.x, scaleY: scale.y }
  }

  #build(payloads, d, jumpSteps, given, burst, seed = null) {
    const kit = this.kit
    const shown = kit.current()
    const incoming = kit.build(primaryPayload(payloads))
    const plan = ringStepPlan(Math.max(shown.aspect, incoming.aspect), burst ? 1 : jumpSteps, d)
    const group = new kit.THREE.Group()
    kit.stage.add(group)
    const roles = ringSlotRoles(plan.n, plan.targetSlot)
    const cards = roles.map((role) => {
      if (role === 'current') return shown
      if (role === 'target') return incoming
      return kit.build(null, role === 'target-copy' ? incoming : shown)
    })
    for (const card of cards) group.add(card.mesh)
    const duration = burst ? ringBurstDuration(given, kit.flipSpeed()) : ringStepDuration(given, kit.flipSpeed())
    kit.animating(true)
    return new Promise((resolve) => {
      this.ring = {
        plan,
        group,
        cards,
        roles,
        mode: burst ? 'burst-first' : 'single',
        start: performance.now(),
        duration,
        resolve,
        rotation: 0,
        target: -plan.turnAngle,
        pendingSlot: plan.targetSlot,
        incoming,
        seed,
      }
      this.#tick()
    })
  }

  /** A later burst step: the next slot gets the new page and the target rotation moves on by one slot. */
  #turnKept(payloads, d, given) {
    const r = this.ring
    const kit = this.kit
    r.resolve?.()
    if (r.mode === 'burst-first') r.rotation = this.#firstBurstRotation(r, performance.now())
    const slot = (((r.pendingSlot + d) % r.plan.n) + r.plan.n) % r.plan.n
    const old = r.cards[slot]
    const card = kit.build(primaryPayload(payloads))
    r.group.add(card.mesh)
    if (old === kit.current()) kit.setCurrent(card)
    kit.dispose(old)
    r.cards[slot] = card
    r.roles[slot] = 'target'
    r.pendingSlot = slot
    r.target -= d * r.plan.slotAngle
    r.rate = ringTurnRate(r.plan.slotAngle, ringBurstDuration(given, kit.flipSpeed()))
    r.mode = 'burst-turn'
    r.kept = false
    r.last = performance.now()
    kit.animating(true)
    return new Promise((resolve) => {
      r.resolve = resolve
      this.#tick()
    })
  }

  #firstBurstRotation(r, now) {
    return ringGroupAt(r.plan, Math.min(1, (now - r.start) / r.duration)).rotation
  }

  #tick() {
    cancelAnimationFrame(this.frame)
    this.frame = requestAnimationFrame((now) => {
      const r = this.ring
      if (!r) return
      if (r.settle) return this.#settleFrame(r, now)
      let done
      if (r.mode === 'single' || r.mode === 'burst-first') {
        const p = Math.min(1, (now - r.start) / r.duration)
        const g = ringGroupAt(r.plan, p)
        const zoom = r.mode === 'single' ? g : ringBurstZoom(r.plan, p)
        r.rotation = g.rotation
        this.#pose(
          r,
          zoom,
          (i, place) => (r.mode === 'single' ? ringCardLook(r.roles[i], place, p) : ringBurstLook(place, { firstStep: true })),
          p < 0.26 ? easeOutCubic(p / 0.26) : 1,
        )
        done = p >= 1
      } else {
        const turn = ringTurnFrame(r.rotation, r.target, r.rate, now - r.last)
        r.last = now
        r.rotation = turn.rotation
        const zoom = r.zoomFrom ? ringBurstZoom(r.plan, 1) : ringBurstZoom(r.plan, Math.min(1, (now - r.start) / r.duration))
        // The first step's even 0.82 eases into the kept view's scale by frontness.
        r.keptSince ??= now
        const k = Math.min(1, (now - r.keptSince) / 200)
        this.#pose(r, zoom, (_, place) => {
          const look = ringBurstLook(place)
          return { ...look, scale: 0.82 + (look.scale - 0.82) * k }
        })
        done = turn.arrived
      }
      this.kit.render()
      if (!done) return this.#tick()
      if (r.mode === 'single') this.#land(r)
      else this.#keep(r)
    })
  }

  /** Places the ring and its cards; slot 0 (the page that was shown) blends in from the reading pose by `enter`. */
  #pose(r, zoom, look, enter = 1) {
    r.group.rotation.y = r.rotation
    r.group.scale.setScalar(zoom.scale)
    r.group.position.set(0, zoom.y, zoom.z)
    r.cards.forEach((card, i) => {
      const place = ringCardPlace(i, r.plan, r.rotation)
      const l = look(i, place)
      let state = { ...READING_STATE, x: place.x, y: place.y, z: place.z, ry: place.ry * RAD, scaleX: l.scale, scaleY: l.scale, ...l }
      if (i === 0 && enter < 1) state = mixPose(this.#poseInRing(r.group, r.seed), state, enter)
      this.kit.apply(card, state)
    })
  }

  /** End of a single step: the new page leaves the ring at the reading position. */
  #land(r) {
    const kit = this.kit
    kit.stage.add(r.incoming.mesh)
    kit.apply(r.incoming, READING_STATE)
    for (const card of r.cards) if (card !== r.incoming) kit.dispose(card)
    r.group.removeFromParent()
    this.ring = null
    kit.setCurrent(r.incoming)
    kit.animating(false)
    kit.layout()
    kit.handlers().onAnimationComplete?.()
    r.resolve()
  }

  /** End of a burst step: the ring stays far, its front card is the current one. */
  #keep(r) {
    r.mode = 'burst-turn'
    r.zoomFrom = 'far'
    r.kept = true
    this.kit.setCurrent(r.cards[ringFrontIndex(r.plan.n, r.plan.slotAngle, r.rotation)])
    this.kit.animating(false)
    const resolve = r.resolve
    r.resolve = null
    this.kit.handlers().onAnimationComplete?.()
    resolve?.()
  }

  /** Brings the front card of a kept ring to the reading position. */
  settle(duration) {
    const r = this.ring
    if (!r?.kept) return Promise.resolve()
    const i = ringFrontIndex(r.plan.n, r.plan.slotAngle, r.rotation)
    const look = ringBurstLook(ringCardPlace(i, r.plan, r.rotation))
    const place = ringCardPlace(i, r.plan, r.rotation)
    const scale = 1 / look.scale
    // The card's position turned like the ring, so the card lands at the centre.
    const c = Math.cos(r.rotation)
    const s = Math.sin(r.rotation)
    const to = { scale, x: -(c * place.x + s * place.z) * scale, y: -place.y * scale, z: -(-s * place.x + c * place.z) * scale }
    const from = { scale: r.group.scale.x, x: r.group.position.x, y: r.group.position.y, z: r.group.position.z }
    this.kit.animating(true)
    return new Promise((resolve) => {
      r.settle = { from, to, card: r.cards[i], start: performance.now(), ms: ringSettleDuration(duration, this.kit.flipSpeed()), resolve }
      this.#tick()
    })
  }

  #settleFrame(r, now) {
    const st = r.settle
    const t = Math.min(1, (now - st.start) / st.ms)
    const k = easeOutCubic(t)
    const mix = (key) => st.from[key] + (st.to[key] - st.from[key]) * k
    r.group.scale.setScalar(mix('scale'))
    r.group.position.set(mix('x'), mix('y'), mix('z'))
    this.kit.render()
    if (t < 1) return this.#tick()
    const kit = this.kit
    this.end()
    kit.animating(false)
    kit.layout()
    kit.handlers().onAnimationComplete?.()
    st.resolve()
  }

  /** Stops a running settle and shows the far ring again. */
  cancelSettle() {
    const r = this.ring
    if (!r?.settle) return false
    r.settle.resolve()
    r.settle = null
    r.group.scale.setScalar(r.plan.farScale)
    r.group.position.set(0, -0.04, RING_FAR_DEPTH)
    this.kit.animating(false)
    this.kit.render()
    return true
  }

  /** Drops the ring at once; the current card stays on the stage at the reading state. */
  end() {
    this.drag.cancel()
    const r = this.ring
    if (!r) return
    cancelAnimationFrame(this.frame)
    this.ring = null
    const kit = this.kit
    // An interrupted step still lands on its page: the newest target card stays.
    const current = r.kept && r.cards.includes(kit.current()) ? kit.current() : r.cards[r.pendingSlot]
    kit.stage.add(current.mesh)
    kit.apply(current, READING_STATE)
    for (const card of r.cards) if (card !== current) kit.dispose(card)
    r.group.removeFromParent()
    kit.setCurrent(current)
    kit.animating(false)
    r.resolve?.()
    r.settle?.resolve()
  }
}
