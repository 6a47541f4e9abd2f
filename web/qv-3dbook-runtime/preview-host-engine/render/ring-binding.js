// The ring binding's 3D parts: page grids with punched holes and the metal
// rings swept along closed curves through them.
import * as THREE from '../shared/three.js'
import { drawRingMatcap } from './binding-textures.js'

const EPS = 0.00001

function sortedUnique(values) {
  const out = []
  for (const v of [...values].sort((a, b) => a - b)) if (!out.length || Math.abs(v - out[out.length - 1]) > EPS) out.push(v)
  return out
}

/** Hole squares (side 1.12 × hole size) in page-local coordinates: x from the spine, y centred. */
export function ringHoles(ring) {
  const side = 1.12 * ring.holeSize
  return ring.ringYs.map((y) => ({
    x0: ring.holePosition - side / 2,
    x1: ring.holePosition + side / 2,
    y0: y - side / 2,
    y1: y + side / 2,
  }))
}

/**
 * Positions, uvs and indices of a page grid w × h with holes: at least
 * 32 × 48 cells plus grid lines at every hole edge; cells whose centre lies
 * in a hole are left out; coinciding vertices are shared.
 */
export function buildHoledGrid(w, h, ring, { columns = 32, rows = 48 } = {}) {
  const holes = ringHoles(ring)
  const cols = Math.max(32, columns)
  const rws = Math.max(48, rows)
  const xs = sortedUnique([
    ...Array.from({ length: cols + 1 }, (_, i) => (w * i) / cols),
    ...holes.flatMap((o) => [o.x0, o.x1]).filter((x) => x > 0 && x < w),
  ])
  const ys = sortedUnique([
    ...Array.from({ length: rws + 1 }, (_, i) => -h / 2 + (h * i) / rws),
    ...holes.flatMap((o) => [o.y0, o.y1]).filter((y) => y > -h / 2 && y < h / 2),
  ])
  const inHole = (x, y) => holes.some((o) => x > o.x0 && x < o.x1 && y > o.y0 && y < o.y1)
  const positions = []
  const uvs = []
  const indices = []
  const index = new Map()
  const vertex = (i, j) => {
    const key = i * ys.length + j
    let v = index.get(key)
    if (v === undefined) {
      v = positions.length / 3
      index.set(key, v)
      positions.push(xs[i], ys[j], 0)
      uvs.push(xs[i] / w, (ys[j] + h / 2) / h)
    }
    return v
  }
  let removed = 0
  for (let i = 0; i < xs.length - 1; i += 1) {
    for (let j = 0; j < ys.length - 1; j += 1) {
      if (inHole((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2)) {
        removed += 1
        continue
      }
      const a = vertex(i, j)
      const b = vertex(i + 1, j)
      const c = vertex(i + 1, j + 1)
      const d = vertex(i, j + 1)
      indices.push(a, b, d, b, c, d)
    }
  }
  return {
    positions: new Float32Array(positions),
    uvs: new Float32Array(uvs),
    indices,
    columns: xs.length - 1,
    rows: ys.length - 1,
    removed,
  }
}

export function holedGridGeometry(w, h, ring, options) {
  const grid = buildHoledGrid(w, h, ring, options)
  const geometry = new THREE.BufferGeometry()
  geometry.setAttribute('position', new THREE.BufferAttribute(grid.positions, 3))
  geometry.setAttribute('uv', new THREE.BufferAttribute(grid.uvs, 2))
  geometry.setIndex(grid.indices)
  geometry.computeVertexNormals()
  return geometry
}

/** One closed ring: 48 points on a circle in the x–z plane, a centripetal Catmull-Rom curve swept into a tube. */
export function ringCurve(ring, y) {
  const points = Array.from({ length: 48 }, (_, i) => {
    const a = (i / 48) * Math.PI * 2
    return new THREE.Vector3(ring.centreX + ring.radius * Math.cos(a), y, ring.centreZ + ring.radius * Math.sin(a))
  })
  return new THREE.CatmullRomCurve3(points, true, 'centripetal', 0.5)
}

function mergeGeometries(geometries) {
  let vertexCount = 0
  let indexCount = 0
  for (const g of geometries) {
    vertexCount += g.attributes.position.count
    indexCount += g.index.count
  }
  const position = new Float32Array(vertexCount * 3)
  const normal = new Float32Array(vertexCount * 3)
  const uv = new Float32Array(vertexCount * 2)
  const index = new Uint32Array(indexCount)
  let v = 0
  let k = 0
  for (const g of geometries) {
    position.set(g.attributes.position.array, v * 3)
    normal.set(g.attributes.normal.array, v * 3)
    uv.set(g.attributes.uv.array, v * 2)
    const src = g.index.array
    for (let i = 0; i < src.length; i += 1) index[k + i] = src[i] + v
    v += g.attributes.position.count
    k += src.length
    g.dispose()
  }
  const merged = new THREE.BufferGeometry()
  merged.setAttribute('position', new THREE.BufferAttribute(position, 3))
  merged.setAttribute('normal', new THREE.BufferAttribute(normal, 3))
  merged.setAttribute('uv', new THREE.BufferAttribute(uv, 2))
  merged.setIndex(new THREE.BufferAttribute(index, 1))
  return merged
}

/** The rings of the binding, all in one mesh sharing one matcap material. */
export class RingGroup {
  constructor() {
    this.group = new THREE.Group()
    this.group.name = 'ring-binding'
    this.group.visible = false
    this.matcap = new THREE.CanvasTexture(drawRingMatcap())
    this.matcap.colorSpace = THREE.SRGBColorSpace
    this.material = new THREE.MeshMatcapMaterial({
      color: 0xf4f7fb,
      matcap: this.matcap,
      transparent: false,
      depthTest: true,
      depthWrite: true,
      toneMapped: false,
    })
    this.mesh = null
    this.signature = ''
  }

  /** Rebuilds the tubes when the ring geometry changed. */
  setRing(ring) {
    const signature = `${ring.ringCount}:${ring.radius}:${ring.tubeRadius}:${ring.ringYs.join(',')}`
    if (signature === this.signature) return
    this.signature = signature
    if (this.mesh) {
      this.group.remove(this.mesh)
      this.mesh.geometry.dispose()
    }
    const tubes = ring.ringYs.map((y) => new THREE.TubeGeometry(ringCurve(ring, y), 56, ring.tubeRadius, 8, true))
    this.mesh = new THREE.Mesh(mergeGeometries(tubes), this.material)
    this.mesh.renderOrder = 6.92
    this.mesh.castShadow = false
    this.mesh.receiveShadow = false
    this.group.add(this.mesh)
  }

  /** After a settle the rings are solid again, whatever a turn did to the material. */
  forceOpaque() {
    const m = this.material
    if (m.transparent || !m.depthTest || !m.depthWrite) {
      m.transparent = false
      m.depthTest = true
      m.depthWrite = true
      m.needsUpdate = true
    }
  }

  dispose() {
    this.mesh?.geometry.dispose()
    this.material.dispose()
    this.matcap.dispose()
  }
}
