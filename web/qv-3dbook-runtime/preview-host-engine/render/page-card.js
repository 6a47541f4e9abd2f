// One page of the 3D book: a thin card of seven meshes pivoting on the spine
// edge, bent by the arc-length deformation while it turns.
import * as THREE from '../shared/three.js'
import { bendSignature, buildColumnMap, deformPositions, isFlatBend } from './page-bend.js'
import { installPageSharpening } from './page-textures.js'

export const CARD_THICKNESS = 0.045
const ACCENT_WIDTH = 0.42

function surfaceGeometry(width, height, columns, rows) {
  const geometry = new THREE.PlaneGeometry(width, height, columns, rows)
  geometry.translate(width / 2, 0, 0)
  return geometry
}

function overlayMaterial(side) {
  return new THREE.MeshBasicMaterial({
    color: 0x000000,
    transparent: true,
    opacity: 0,
    depthWrite: false,
    depthTest: true,
    side,
    polygonOffset: true,
    polygonOffsetFactor: -2,
    polygonOffsetUnits: -2,
    toneMapped: false,
  })
}

function pageMaterial(side) {
  const material = new THREE.MeshBasicMaterial({ color: 0xffffff, side, toneMapped: false })
  installPageSharpening(material)
  return material
}

/**
 * Reorders an overlay grid's triangles from the spine outwards and remembers
 * each triangle's x span, so an overlay whose gradient covers only part of
 * the page draws only that part (the rest would be fully transparent).
 */
export function sortTrianglesBySpine(geometry) {
  if (geometry.userData.spineSorted) return geometry.userData.spineSorted
  if (!geometry.index) geometry.setIndex(Array.from({ length: geometry.attributes.position.count }, (_, i) => i))
  const pos = geometry.attributes.position.array
  const src = geometry.index.array
  const tris = []
  for (let t = 0; t < src.length; t += 3) {
    const xs = [pos[src[t] * 3], pos[src[t + 1] * 3], pos[src[t + 2] * 3]]
    tris.push({ a: src[t], b: src[t + 1], c: src[t + 2], min: Math.min(...xs), max: Math.max(...xs) })
  }
  tris.sort((p, q) => p.min - q.min || p.max - q.max)
  const index = new src.constructor(src.length)
  tris.forEach((t, i) => index.set([t.a, t.b, t.c], i * 3))
  geometry.setIndex(new THREE.BufferAttribute(index, 1))
  const sorted = { mins: tris.map((t) => t.min) }
  geometry.userData.spineSorted = sorted
  return sorted
}

/** Draws only the triangles that reach into the first `extent` (fraction of the width) from the spine, or from the far edge when mirrored. */
function limitOverlay(mesh, extent, mirrored, width) {
  const g = mesh.geometry
  const total = g.index ? g.index.count : g.attributes.position.count
  if (!(extent > 0 && extent < 1)) {
    g.setDrawRange(0, Infinity)
    return
  }
  const sorted = sortTrianglesBySpine(g)
  if (mirrored) {
    // Far-side gradients are rare (odd cover faces): drawn whole.
    g.setDrawRange(0, Infinity)
    return
  }
  const limit = extent * width
  let n = 0
  while (n < sorted.mins.length && sorted.mins[n] < limit) n += 1
  g.setDrawRange(0, Math.min(total, n * 3))
}

function setOverlay(mesh, texture, opacity, width) {
  const m = mesh.material
  const visible = !!texture && opacity > 0.001
  mesh.visible = visible
  if (!visible) return
  if (width) limitOverlay(mesh, texture.userData.extent ?? 1, texture.repeat.x < 0, width)
  if (m.map !== texture) {
    m.map = texture
    m.color.setHex(0xffffff)
    m.needsUpdate = true
  }
  m.opacity = opacity
}

/** Rest positions are remembered the first time a geometry is deformed. */
function restOf(geometry) {
  if (!geometry.userData.rest) {
    geometry.userData.rest = Float32Array.from(geometry.attributes.position.array)
    geometry.userData.atRest = true
  }
  return geometry.userData.rest
}

export class PageCard {
  constructor({ pageWidth, pageHeight, columns = 28, rows = 8, name = 'card' }) {
    this.pageWidth = pageWidth
    this.pageHeight = pageHeight
    this.name = name
    this.group = new THREE.Group()
    this.group.name = name
    const t = CARD_THICKNESS

    const edge = new THREE.MeshPhongMaterial({ color: 0x9f9587, shininess: 1, specular: 0x020202 })
    const hiddenFace = new THREE.MeshBasicMaterial({ transparent: true, opacity: 0, depthTest: false, depthWrite: false })
    const bodyGeometry = new THREE.BoxGeometry(pageWidth, pageHeight, t)
    bodyGeometry.translate(pageWidth / 2, 0, 0)
    this.body = new THREE.Mesh(bodyGeometry, [edge, edge, edge, edge, hiddenFace, hiddenFace])
    this.body.castShadow = true
    this.body.receiveShadow = true

    this.backSurface = new THREE.Mesh(surfaceGeometry(pageWidth, pageHeight, columns, rows), pageMaterial(THREE.BackSide))
    this.backSurface.position.z = -0.56 * t
    this.frontSurface = new THREE.Mesh(surfaceGeometry(pageWidth, pageHeight, columns, rows), pageMaterial(THREE.FrontSide))
    this.frontSurface.position.z = 0.56 * t
    for (const s of [this.backSurface, this.frontSurface]) s.castShadow = true

    this.backShadow = new THREE.Mesh(this.backSurface.geometry.clone(), overlayMaterial(THREE.BackSide))
    this.backShadow.position.z = -0.568 * t
    this.frontShadow = new THREE.Mesh(this.frontSurface.geometry.clone(), overlayMaterial(THREE.FrontSide))
    this.frontShadow.position.z = 0.568 * t
    const strip = () => {
      const g = new THREE.PlaneGeometry(ACCENT_WIDTH, pageHeight, 1, rows)
      g.translate(ACCENT_WIDTH / 2, 0, 0)
      return g
    }
    this.backAccent = new THREE.Mesh(strip(), overlayMaterial(THREE.BackSide))
    this.backAccent.position.z = -0.574 * t
    this.frontAccent = new THREE.Mesh(strip(), overlayMaterial(THREE.FrontSide))
    this.frontAccent.position.z = 0.574 * t

    for (const mesh of [
      this.body,
      this.backSurface,
      this.frontSurface,
      this.backShadow,
      this.frontShadow,
      this.backAccent,
      this.frontAccent,
    ]) {
      this.group.add(mesh)
    }
    this.deformSide = 'right'
    this.lastBendSignature = 'flat'
    this.flexible = false
    this.busy = false
    this.faces = { front: { payload: null }, back: { payload: null } }
    this.columnMap = null
    this.plainGeometries = {
      front: this.frontSurface.geometry,
      back: this.backSurface.geometry,
      frontShadow: this.frontShadow.geometry,
      backShadow: this.backShadow.geometry,
    }
    this.holedGeometries = null
    this.holedSource = null
    this.overlayVisible = false
    for (const m of [this.frontShadow, this.backShadow, this.frontAccent, this.backAccent]) m.visible = false
    this.isCoverSheet = false
    this.setDrawPriority(false)
  }

  /** Casts "full" (edge box and both surfaces) or nothing. */
  setCastShadow(on) {
    this.body.castShadow = on
    this.frontSurface.castShadow = on
    this.backSurface.castShadow = on
  }

  /**
   * Switches every page surface (and its overlay copy) to the holed grid of
   * the ring binding, or back to the plain grid when `grid` is null.
   */
  setHoledGeometry(grid) {
    const want = grid ?? null
    if (want === this.holedSource) return false
    if (this.holedGeometries && this.holedSource !== want) {
      for (const g of Object.values(this.holedGeometries)) g.dispose()
      this.holedGeometries = null
    }
    this.holedSource = want
    const set = want
      ? (this.holedGeometries = { front: want.clone(), back: want.clone(), frontShadow: want.clone(), backShadow: want.clone() })
      : this.plainGeometries
    this.frontSurface.geometry = set.front
    this.backSurface.geometry = set.back
    this.frontShadow.geometry = set.frontShadow
    this.backShadow.geometry = set.backShadow
    this.columnMap = null
    this.lastBendSignature = ''
    this.applyBend({ curl: 0, cornerLift: 0 })
    return true
  }

  /**
   * Shows the overlays of a spine-shadow plan ({ front, back } with overlay
   * and strip entries); `textures` resolves texture names.
   */
  applyOverlayPlan(plan, textures) {
    let any = false
    for (const face of ['front', 'back']) {
      const entry = plan?.[face]
      const overlay = face === 'front' ? this.frontShadow : this.backShadow
      const strip = face === 'front' ? this.frontAccent : this.backAccent
      const oTex = entry?.overlay?.texture ? textures(entry.overlay.texture) : null
      const oOpacity = oTex ? entry.overlay.opacity : 0
      setOverlay(overlay, oTex, oOpacity, this.pageWidth)
      const sTex = entry?.strip?.texture ? textures(entry.strip.texture) : null
      const sOpacity = sTex ? entry.strip.opacity : 0
      setOverlay(strip, sTex, sOpacity)
      if (sTex) {
        const scale = entry.strip.scale ?? 1
        strip.scale.x = scale
        strip.position.x = entry.strip.side === 'far' ? this.pageWidth - ACCENT_WIDTH * scale : 0
      }
      any = any || oOpacity > 0.001 || sOpacity > 0.001
    }
    this.overlayVisible = any
    return any
  }

  get meshes() {
    return [this.body, this.backSurface, this.frontSurface, this.backShadow, this.frontShadow, this.backAccent, this.frontAccent]
  }

  #columns() {
    const rest = restOf(this.frontSurface.geometry)
    const map = this.columnMap
    if (!map || map.count !== rest.length / 3 || map.pageWidth !== this.pageWidth) this.columnMap = buildColumnMap(rest, this.pageWidth)
    return this.columnMap
  }

  /** Deforms the surfaces for a bend state; unchanged signatures are not deformed again. */
  applyBend(state, { overlays = false } = {}) {
    const signature = bendSignature(state, this.deformSide, overlays)
    if (signature === this.lastBendSignature) return false
    this.lastBendSignature = signature
    const front = this.frontSurface.geometry
    const back = this.backSurface.geometry
    if (isFlatBend(state)) {
      for (const g of [front, back, this.frontShadow.geometry, this.backShadow.geometry]) this.#restore(g)
      return true
    }
    const rest = restOf(front)
    const map = this.#columns()
    deformPositions(rest, front.attributes.position.array, map, state, {
      side: this.deformSide,
      pageWidth: this.pageWidth,
      pageHeight: this.pageHeight,
    })
    this.#commit(front)
    restOf(back)
    if (back.attributes.position.count === front.attributes.position.count) {
      back.attributes.position.array.set(front.attributes.position.array)
    } else {
      deformPositions(restOf(back), back.attributes.position.array, buildColumnMap(restOf(back), this.pageWidth), state, {
        side: this.deformSide,
        pageWidth: this.pageWidth,
        pageHeight: this.pageHeight,
      })
    }
    this.#commit(back)
    if (overlays) {
      this.#hug(this.frontShadow.geometry, front, 0.0028)
      this.#hug(this.backShadow.geometry, front, -0.0028)
    }
    return true
  }

  #restore(geometry) {
    if (!geometry.userData.rest || geometry.userData.atRest) return
    geometry.attributes.position.array.set(geometry.userData.rest)
    geometry.userData.atRest = true
    geometry.attributes.position.needsUpdate = true
    geometry.computeVertexNormals()
    geometry.computeBoundingSphere()
  }

  #commit(geometry) {
    geometry.userData.atRest = false
    geometry.attributes.position.needsUpdate = true
    geometry.computeVertexNormals()
    geometry.computeBoundingSphere()
  }

  /** Overlay follows the bent page, moved along the page normal so it never pierces it. */
  #hug(overlay, surface, offset) {
    restOf(overlay)
    const out = overlay.attributes.position.array
    const pos = surface.attributes.position.array
    const nor = surface.attributes.normal.array
    if (out.length !== pos.length) return
    for (let i = 0; i < pos.length; i += 1) out[i] = pos[i] + nor[i] * offset
    this.#commit(overlay)
  }

  /** Flexible while turning: the rigid body box would not follow the bend. */
  setFlexible(flexible, { showBody = false } = {}) {
    this.flexible = !!flexible
    this.body.visible = !this.flexible && showBody
    this.setDrawPriority(this.flexible)
  }

  setDrawPriority(turning) {
    for (const s of [this.frontSurface, this.backSurface]) {
      s.renderOrder = turning ? 6.25 : 0
      s.material.polygonOffset = turning
      s.material.polygonOffsetFactor = turning ? -1 : 0
      s.material.polygonOffsetUnits = turning ? -1 : 0
    }
    this.body.renderOrder = turning ? 6.2 : 0
    for (const o of [this.frontShadow, this.backShadow]) {
      o.renderOrder = turning ? 6.55 : 6
      o.material.polygonOffsetFactor = turning ? -4 : -2
      o.material.polygonOffsetUnits = turning ? -4 : -2
    }
    for (const a of [this.frontAccent, this.backAccent]) {
      a.renderOrder = turning ? 7.35 : 7
      a.material.depthTest = !turning
      a.material.polygonOffset = !turning
      a.material.polygonOffsetFactor = turning ? 0 : -2
      a.material.polygonOffsetUnits = turning ? 0 : -2
    }
  }

  /** Places the card on one side of the spine at rest. */
  placeOnSide(side, { z = 0, xOffset = 0 } = {}) {
    this.deformSide = side
    this.group.rotation.set(0, side === 'left' ? -Math.PI : 0, 0)
    this.group.position.set(xOffset, 0, z)
  }

  dispose() {
    if (this.holedGeometries) for (const g of Object.values(this.holedGeometries)) g.dispose()
    for (const g of Object.values(this.plainGeometries)) g.dispose()
    for (const mesh of this.meshes) {
      mesh.geometry.dispose()
      for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) m.dispose()
    }
  }
}
