// Where the WebGL slideshow's card lies on the screen: its page frame (the
// projected quad and its bounding box, as the core reads page frames) and the
// annotation buttons laid over it.
import * as THREE from '../../shared/three.js'
import { CARD_HEIGHT } from './webgl-cards.js'

/** The card's page frame in a w × h stage seen by `camera`, or [] when it is too small to tell. */
export function cardPageFrames(card, camera, w, h) {
  card.mesh.updateWorldMatrix(true, false)
  const hw = (CARD_HEIGHT * card.aspect) / 2
  const hh = CARD_HEIGHT / 2
  const quad = [
    [-hw, hh],
    [hw, hh],
    [hw, -hh],
    [-hw, -hh],
  ].map(([x, y]) => {
    const v = new THREE.Vector3(x, y, 0.01).applyMatrix4(card.mesh.matrixWorld).project(camera)
    return { x: ((v.x + 1) / 2) * w, y: ((1 - v.y) / 2) * h }
  })
  const xs = quad.map((p) => p.x)
  const ys = quad.map((p) => p.y)
  const rect = {
    left: Math.min(...xs),
    top: Math.min(...ys),
    width: Math.max(...xs) - Math.min(...xs),
    height: Math.max(...ys) - Math.min(...ys),
  }
  if (rect.width < 4 || rect.height < 4) return []
  return [{ actualPage: card.actualPage, slot: 'slideshow', surface: 'front', rect, quad }]
}

/** Replaces the buttons in `layer` with the card's annotations placed over `frame` (none without a frame). */
export function placeAnnotations(layer, frame, card, onAnnotation) {
  layer.replaceChildren()
  if (!frame) return
  const frac = (v) => Math.min(1, Math.max(0, Number(v) || 0))
  for (const a of card.annotations ?? []) {
    const b = document.createElement('button')
    b.type = 'button'
    b.className = 'qv-slideshow-annotation'
    Object.assign(b.style, {
      left: `${frame.rect.left + frac(a.left) * frame.rect.width}px`,
      top: `${frame.rect.top + frac(a.top) * frame.rect.height}px`,
      width: `${frac(a.width) * frame.rect.width}px`,
      height: `${frac(a.height) * frame.rect.height}px`,
    })
    if (a.title) b.title = a.title
    b.addEventListener('click', (e) => {
      e.stopPropagation()
      onAnnotation(a)
    })
    layer.append(b)
  }
}
