// The timeline's highlight: a frame of four thin planes in front of the
// centred card and an outline box over its projected rectangle in the
// effect layer, pulsing briefly when the centred card changes.
import { PULSE_MS, highlightLook, highlightThickness, pulseStrength } from './track-phases.js'

export class TrackHighlight {
  constructor(kit) {
    this.kit = kit
    const { THREE } = kit
    this.material = new THREE.MeshBasicMaterial({ color: 0x1f6bff, depthTest: false, transparent: true })
    this.frame = new THREE.Group()
    this.planes = Array.from({ length: 4 }, () => {
      const plane = new THREE.Mesh(new THREE.PlaneGeometry(1, 1), this.material)
      plane.renderOrder = 8
      this.frame.add(plane)
      return plane
    })
    this.frame.visible = false
    this.box = document.createElement('div')
    this.box.className = 'qv-slideshow-track-highlight'
    Object.assign(this.box.style, { position: 'absolute', display: 'none', boxSizing: 'border-box', borderRadius: '6px' })
    kit.effects.append(this.box)
    this.index = -1
    this.pulseStart = -Infinity
    this.card = null
  }

  /** Frames the card nearest the centre of `view` with visibility v. */
  show(track, view, v) {
    const centred = this.#centred(track, view)
    const now = performance.now()
    if (centred !== this.index && v > 0.16 && this.index >= 0) this.pulseStart = now
    this.index = centred
    const u = (now - this.pulseStart) / PULSE_MS
    const look = highlightLook(v, u >= 0 && u <= 1 ? pulseStrength(u) : 0)
    this.look = look
    const card = track.cards[centred]
    if (!look.shown || !card) {
      this.frame.visible = false
      this.card = null
      return
    }
    if (this.card !== card) this.#attach(card)
    this.frame.visible = true
    this.frame.scale.setScalar(look.planeScale)
    this.material.color.setRGB(...look.color)
  }

  #centred(track, view) {
    let best = 0
    let bestD = Infinity
    track.layout.slots.forEach((slot, i) => {
      const d = Math.hypot(view.x + slot.x * view.scale, view.y + slot.y * view.scale)
      if (d < bestD) [best, bestD] = [i, d]
    })
    return best
  }

  #attach(card) {
    this.card = card
    const w = 4.1 * card.aspect
    const h = 4.1
    const k = highlightThickness(w, h)
    const sides = [
      [w + 2 * k, k, 0, h / 2 + k / 2],
      [w + 2 * k, k, 0, -h / 2 - k / 2],
      [k, h, -w / 2 - k / 2, 0],
      [k, h, w / 2 + k / 2, 0],
    ]
    sides.forEach(([sx, sy, x, y], i) => {
      this.planes[i].scale.set(sx, sy, 1)
      this.planes[i].position.set(x, y, 0.02)
    })
    card.mesh.add(this.frame)
  }

  /** Places the outline box over the framed card's projected rectangle (after the frame is drawn). */
  place() {
    const card = this.frame.visible ? this.card : null
    if (!card || !this.look) {
      this.box.style.display = 'none'
      return
    }
    const { THREE, camera, root } = this.kit
    card.mesh.updateWorldMatrix(true, false)
    const hw = (4.1 * card.aspect) / 2
    const pts = [
      [-hw, 2.05],
      [hw, 2.05],
      [hw, -2.05],
      [-hw, -2.05],
    ].map(([x, y]) => new THREE.Vector3(x, y, 0).applyMatrix4(card.mesh.matrixWorld).project(camera))
    const w = root.clientWidth
    const h = root.clientHeight
    const xs = pts.map((p) => ((p.x + 1) / 2) * w)
    const ys = pts.map((p) => ((1 - p.y) / 2) * h)
    const b = this.look.box
    Object.assign(this.box.style, {
      display: 'block',
      left: `${Math.min(...xs)}px`,
      top: `${Math.min(...ys)}px`,
      width: `${Math.max(...xs) - Math.min(...xs)}px`,
      height: `${Math.max(...ys) - Math.min(...ys)}px`,
      border: `${b.border.toFixed(2)}px solid ${b.borderColor}`,
      boxShadow: `inset 0 0 0 1px ${b.ring}, 0 0 ${b.glowNear.toFixed(1)}px rgba(0, 128, 255, 0.5), 0 0 ${b.glowFar.toFixed(1)}px rgba(0, 128, 255, 0.28)`,
      opacity: String(b.opacity),
      transform: `scale(${b.scale})`,
    })
  }

  dispose() {
    this.frame.removeFromParent()
    for (const p of this.planes) p.geometry.dispose()
    this.material.dispose()
    this.box.remove()
  }
}
