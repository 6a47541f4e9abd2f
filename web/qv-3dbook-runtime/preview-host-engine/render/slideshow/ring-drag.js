// Dragging the ring album: the press asks the core for the neighbour pages,
// the drag builds a ring of them and turns it, the release always commits to
// the card in front (a cancelled pointer turns back and removes the ring).
import { easeOutCubic } from '../flip-motion.js'
import { READING_STATE } from './card-pair-effects.js'
import { primaryPayload } from './slideshow-transitions.js'
import {
  RING_DRAG_ACTIVATION,
  RING_FAR_DEPTH,
  ringAlignDuration,
  ringBurstLook,
  ringCardPlace,
  ringDragReveal,
  ringDragRotation,
  ringFrontIndex,
  ringGeometry,
} from './ring-album.js'

const RAD = 180 / Math.PI
const lerp = (a, b, k) => a + (b - a) * k

export class RingDrag {
  constructor(stage, kit) {
    this.stage = stage
    this.kit = kit
    this.state = null
  }

  get active() {
    return !!this.state?.ring
  }

  press() {
    const state = { context: null, delta: 0, frame: 0 }
    this.state = state
    Promise.resolve(this.kit.handlers().requestRingDragContext?.(7))
      .then((context) => {
        if (this.state === state && context?.contexts?.length) state.context = context
      })
      .catch(() => {})
  }

  move(delta, rootSize) {
    const s = this.state
    if (!s) return false
    s.delta = delta
    s.rootSize = rootSize
    if (!s.ring && (Math.abs(delta) < RING_DRAG_ACTIVATION || !s.context)) return false
    if (!s.frame) s.frame = requestAnimationFrame(() => this.#draw())
    return true
  }

  #build(context) {
    const kit = this.kit
    const shown = kit.current()
    const cards = context.contexts.map((entry, i) => (i === context.currentIndex ? shown : kit.build(primaryPayload(entry.payloads))))
    const geometry = ringGeometry(Math.max(...cards.map((c) => c.aspect)), cards.length)
    const group = new kit.THREE.Group()
    kit.stage.add(group)
    for (const card of cards) group.add(card.mesh)
    return {
      geometry,
      group,
      cards,
      entries: context.contexts,
      start: context.currentIndex,
      rotation: -context.currentIndex * geometry.slotAngle,
    }
  }

  #draw() {
    const s = this.state
    if (!s) return
    s.frame = 0
    s.ring ??= this.#build(s.context)
    const g = s.ring.geometry
    s.rotation = ringDragRotation({ currentIndex: s.ring.start, n: g.n, slotAngle: g.slotAngle, delta: s.delta, rootSize: s.rootSize })
    s.reveal = easeOutCubic(ringDragReveal({ delta: s.delta, rootSize: s.rootSize }))
    this.#pose(s.ring, s.rotation, s.reveal)
  }

  /** The ring at rotation rho, revealed by r: cards grow from the centre, the shown card from its reading pose. */
  #pose(ring, rho, r) {
    const g = ring.geometry
    const scale = lerp(1, g.farScale, r)
    const z = lerp(-g.radius, RING_FAR_DEPTH, r)
    ring.group.rotation.y = rho
    ring.group.scale.setScalar(scale)
    ring.group.position.set(0, 0, z)
    ring.cards.forEach((card, i) => {
      const place = ringCardPlace(i, g, rho)
      const look = ringBurstLook(place)
      const target = {
        ...READING_STATE,
        x: place.x,
        y: place.y,
        z: place.z,
        ry: place.ry * RAD,
        scaleX: look.scale,
        scaleY: look.scale,
        darken: look.darken,
      }
      let from = { ...READING_STATE, scaleX: 0.001, scaleY: 0.001, opacity: 0 }
      if (i === ring.start) {
        // The reading pose in the ring's own coordinates (its scale, turn and depth undone).
        const c = Math.cos(rho)
        const sn = Math.sin(rho)
        from = { ...READING_STATE, x: (sn * z) / scale, z: (-c * z) / scale, ry: -rho * RAD, scaleX: 1 / scale, scaleY: 1 / scale }
      }
      const state = {}
      for (const key of Object.keys(READING_STATE)) state[key] = lerp(from[key], target[key], r)
      this.kit.apply(card, state)
    })
    this.kit.render()
  }

  /** Release commits to the front card; `cancelled` (pointer cancel) turns back and removes the ring. */
  release({ cancelled = false } = {}) {
    const s = this.state
    this.state = null
    if (!s) return false
    cancelAnimationFrame(s.frame)
    if (!s.ring) return false
    const ring = s.ring
    const g = ring.geometry
    const front = cancelled ? ring.start : ringFrontIndex(g.n, g.slotAngle, s.rotation)
    const from = { rho: s.rotation, r: s.reveal }
    const to = { rho: -front * g.slotAngle, r: cancelled ? 0 : 1 }
    const ms = ringAlignDuration(this.kit.flipSpeed())
    const start = performance.now()
    this.kit.animating(true)
    const frame = (now) => {
      const k = easeOutCubic(Math.min(1, (now - start) / ms))
      this.#pose(ring, lerp(from.rho, to.rho, k), lerp(from.r, to.r, k))
      if (k < 1) return requestAnimationFrame(frame)
      if (cancelled) return this.#drop(ring, ring.cards[ring.start])
      // The ring stays as a burst view on the front card, then settles on the next frame.
      this.stage.keepFromDrag(ring, front, to.rho)
      this.kit.handlers().onDragFlipCommit?.(ring.entries[front])
      requestAnimationFrame(() => void this.stage.settle(ms))
    }
    requestAnimationFrame(frame)
    return true
  }

  #drop(ring, keep) {
    for (const card of ring.cards) if (card !== keep) this.kit.dispose(card)
    this.kit.stage.add(keep.mesh)
    this.kit.apply(keep, READING_STATE)
    ring.group.removeFromParent()
    this.kit.animating(false)
    this.kit.layout()
  }

  /** Drops a drag at once (a new spread arrived); the shown card goes back to the stage. */
  cancel() {
    const s = this.state
    this.state = null
    if (!s) return
    cancelAnimationFrame(s.frame)
    if (s.ring) this.#drop(s.ring, s.ring.cards[s.ring.start])
  }
}
