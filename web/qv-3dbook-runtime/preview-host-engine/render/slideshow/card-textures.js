// Textures that many cards share: the placeholder of a page that is not
// there yet and the paper back. They are made once per look and kept until
// the stage goes; page textures belong to their card.
import * as THREE from '../../shared/three.js'
import { createPaperBackCanvas } from '../page-textures.js'
import { placeholderCanvas } from './card-canvases.js'

const aspectKey = (aspect) => Math.round(aspect * 1000)

export class CardTextures {
  constructor(anisotropy = () => 1) {
    this.anisotropy = anisotropy
    this.shared = new Map()
  }

  /** A texture of a canvas with the sampling every card face uses. */
  fromCanvas(source) {
    const tex = new THREE.CanvasTexture(source)
    tex.colorSpace = THREE.SRGBColorSpace
    tex.anisotropy = this.anisotropy()
    return tex
  }

  #shared(key, make) {
    let tex = this.shared.get(key)
    if (!tex) {
      tex = make()
      tex.userData.sharedCardTexture = true
      this.shared.set(key, tex)
    }
    return tex
  }

  /** The loading (or failure) placeholder of a card of `aspect`, with `text`. */
  placeholder(aspect, text, failed) {
    return this.#shared(`placeholder:${failed ? 1 : 0}:${aspectKey(aspect)}:${text}`, () =>
      this.fromCanvas(placeholderCanvas(aspect, text, failed)),
    )
  }

  /** The paper back, mirrored so that it reads the right way from behind. */
  paper(aspect) {
    return this.#shared(`paper:${aspectKey(aspect)}`, () => {
      const tex = this.fromCanvas(createPaperBackCanvas(aspect))
      tex.wrapS = THREE.RepeatWrapping
      tex.repeat.x = -1
      tex.offset.x = 1
      return tex
    })
  }

  /** Lets go of a card's texture; shared ones stay for the next card. */
  release(tex) {
    if (tex && !tex.userData?.sharedCardTexture) tex.dispose()
  }

  dispose() {
    for (const tex of this.shared.values()) tex.dispose()
    this.shared.clear()
  }
}
