// Anisotropic filtering only where a page is seen at a slant. A flat page
// facing the camera has a square footprint on screen, where anisotropy adds
// nothing to a correct filter, and the software rasteriser that WebKitGTK
// uses without a GPU drops thin glyph strokes with it. Pages that turn, and
// every page of a tilted book, keep the configured anisotropy. The filter of
// a texture already on the GPU is switched in place, without an upload.

/** Tilts below this (degrees) leave resting pages square on to the camera. */
const SQUARE_ON_TILT = 0.5

/**
 * The anisotropy each shown page texture should sample with: 1 for faces of
 * flat resting cards of an untilted book, the texture's configured value for
 * faces of turning or lifted cards (a texture on both kinds takes the larger).
 */
export function viewAnisotropies(cards, { tiltDeg = 0 } = {}) {
  const want = new Map()
  const tilted = Math.abs(tiltDeg) > SQUARE_ON_TILT
  for (const { card, slanted } of cards) {
    if (!card.group.visible) continue
    const atSlant = slanted || tilted || card.flexible || card.lastBendSignature !== 'flat'
    for (const mesh of [card.frontSurface, card.backSurface]) {
      const texture = mesh.material.map
      if (!texture) continue
      const a = atSlant ? (texture.userData.qvAnisotropy ?? texture.anisotropy ?? 1) : 1
      want.set(texture, Math.max(a, want.get(texture) ?? 1))
    }
  }
  return want
}

export class ViewSampling {
  constructor(renderer) {
    this.r = renderer
    const gl = renderer.renderer.getContext()
    this.gl = gl
    this.ext =
      gl.getExtension('EXT_texture_filter_anisotropic') ||
      gl.getExtension('MOZ_EXT_texture_filter_anisotropic') ||
      gl.getExtension('WEBKIT_EXT_texture_filter_anisotropic')
  }

  /** The cards on screen, each marked when it is turned off the page plane. */
  #cards() {
    const r = this.r
    const s = r.slots
    const rotated = (card) => {
      const y = card.group.rotation.y
      return Math.abs(y) > 1e-6 && Math.abs(y + Math.PI) > 1e-6
    }
    const cards = [s.left, s.right, s.leftUnder, s.rightUnder].map((card) => ({ card, slanted: rotated(card) }))
    cards.push({ card: s.flip, slanted: true })
    for (const card of r.pool) cards.push({ card, slanted: true })
    return cards
  }

  /** Brings every shown page texture to the anisotropy its view asks for; run before each draw. */
  apply() {
    const r = this.r
    const want = viewAnisotropies(this.#cards(), { tiltDeg: r.renderTilt })
    const gl = this.gl
    const max = r.maxAnisotropy || 1
    for (const [texture, wanted] of want) {
      const a = Math.max(1, Math.min(wanted, max))
      const props = r.renderer.properties.get(texture)
      if (!props.__webglTexture) {
        // Not uploaded yet: the upload applies it.
        texture.anisotropy = a
        continue
      }
      if ((props.__currentAnisotropy ?? 1) === a) continue
      texture.anisotropy = a
      if (!this.ext) continue
      r.renderer.state.bindTexture(gl.TEXTURE_2D, props.__webglTexture)
      gl.texParameterf(gl.TEXTURE_2D, this.ext.TEXTURE_MAX_ANISOTROPY_EXT, a)
      props.__currentAnisotropy = a
    }
  }
}
