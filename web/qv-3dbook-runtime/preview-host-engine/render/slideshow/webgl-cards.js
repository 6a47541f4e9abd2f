// The WebGL slideshow's page cards: a card's mesh and materials, its page
// texture or placeholder, rounded-corner masks, its pose, a new page image
// swapped in, and disposal. The renderer keeps the scene and the cards' list.
import * as THREE from '../../shared/three.js'
import { cornerMaskCanvas, pageThumbnail } from './card-canvases.js'
import { READING_STATE, cornerMaskPlan } from './card-pair-effects.js'
import { payloadReady } from './slideshow-transitions.js'

export const CARD_HEIGHT = 4.1
const DEG = Math.PI / 180
export const PAPER_COLOUR = 0xf4efe6

export class WebglCards {
  constructor(renderer) {
    this.r = renderer
  }

  /** The page's own texture when it is ready, else the shared placeholder. */
  texture(payload, aspect) {
    const r = this.r
    if (payloadReady(payload)) {
      const source = payload.canvas ?? payload.image
      return { tex: r.textures.fromCanvas(source), source }
    }
    const failed = payload?.status === 'error'
    return { tex: r.textures.placeholder(aspect, failed ? r.loadFailedText : r.loadingText, failed), source: null }
  }

  /** A card for a payload; `share` reuses another card's page texture (ring copies upload nothing). */
  buildCard(payload, share = null) {
    const r = this.r
    const src = share ? null : payloadReady(payload) ? (payload.canvas ?? payload.image) : null
    const aspect = share ? share.aspect : src ? (src.naturalWidth ?? src.width) / (src.naturalHeight ?? src.height) : r.pageAspect
    const { tex, source } = share ? { tex: share.front.map, source: share.source } : this.texture(payload, aspect)
    const front = new THREE.MeshStandardMaterial({ map: tex, roughness: 0.92, metalness: 0.02, side: THREE.DoubleSide })
    const back = new THREE.MeshStandardMaterial({ map: r.textures.paper(aspect), color: PAPER_COLOUR, roughness: 0.96, metalness: 0.01 })
    const e = r.edgeMaterial
    const mesh = new THREE.Mesh(new THREE.BoxGeometry(CARD_HEIGHT * aspect, CARD_HEIGHT, 0.02), [e, e, e, e, front, back])
    r.stage.add(mesh)
    const card = {
      mesh,
      front,
      back,
      aspect,
      source,
      failed: share ? share.failed : payload?.status === 'error',
      actualPage: share ? share.actualPage : (payload?.actualPage ?? 0),
      annotations: share ? share.annotations : (payload?.annotations ?? []),
      sharedMap: !!share,
    }
    this.applyMask(card)
    this.applyState(card, READING_STATE)
    return card
  }

  /** A small copy of a page for track cards (made once per image). */
  thumbnail(of) {
    const r = this.r
    r.thumbCache ??= new WeakMap()
    return pageThumbnail(of, r.thumbCache)
  }

  /** Corner masks are shared by every card of the same aspect and radius. */
  mask(aspect) {
    const r = this.r
    const plan = cornerMaskPlan(aspect, r.pageRadius)
    if (!plan) return null
    const key = `${Math.round(aspect * 1000)}:${r.pageRadius}`
    let tex = r.masks.get(key)
    if (!tex) {
      tex = new THREE.CanvasTexture(cornerMaskCanvas(plan))
      r.masks.set(key, tex)
    }
    return tex
  }

  applyMask(card) {
    const mask = this.mask(card.aspect)
    card.masked = !!mask
    for (const mat of [card.front, card.back]) {
      mat.alphaMap = mask
      mat.alphaTest = mask ? 0.5 : 0
      mat.needsUpdate = true
    }
  }

  disposeCard(card) {
    const r = this.r
    if (!card) return
    card.mesh.removeFromParent()
    card.mesh.geometry.dispose()
    if (!card.sharedMap) r.textures.release(card.front.map)
    card.front.dispose()
    card.back.dispose()
  }

  applyState(card, s) {
    const m = card.mesh
    m.position.set(s.x, s.y, s.z)
    m.rotation.set(s.rx * DEG, s.ry * DEG, s.rz * DEG)
    m.scale.set(s.scaleX, s.scaleY, 1)
    card.front.color.setScalar(1 - s.darken)
    card.back.color.setHex(PAPER_COLOUR).multiplyScalar(0.98 - 0.6 * s.darken)
    const transparent = s.opacity < 0.999 || card.masked
    for (const mat of [card.front, card.back]) {
      mat.transparent = transparent
      mat.opacity = s.opacity
      mat.depthWrite = s.opacity > 0.06
    }
  }

  /** Gives a card a new page image; false when it already shows it or the payload is not ready. */
  swapTexture(card, payload) {
    const r = this.r
    if (!payloadReady(payload)) return false
    const src = payload.canvas ?? payload.image
    if (card.source === src) return false
    const old = card.sharedMap ? null : card.front.map
    const { tex, source } = this.texture(payload, card.aspect)
    card.front.map = tex
    card.front.needsUpdate = true
    card.source = source
    card.sharedMap = false
    card.actualPage = payload.actualPage ?? card.actualPage
    card.annotations = payload.annotations ?? []
    // The old texture goes one frame later, so no frame is drawn without one.
    requestAnimationFrame(() => r.textures.release(old))
    return true
  }
}
