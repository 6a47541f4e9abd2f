// Boards (wood, glass or smooth), their support ropes and the room's back
// planes. Geometry and materials come from the shared caches.
import * as THREE from 'three'
import { RoundedBoxGeometry } from 'three/examples/jsm/geometries/RoundedBoxGeometry.js'
import { mixColor } from '../../shelves/themes'
import type { LookResources } from './lookResources'
import type { BackdropSpec, BoardSpec } from './lookTypes'
import {
  drawCustomWall,
  drawGrainBump,
  drawRopeStrands,
  drawSpeckleBump,
  drawThemeWall,
  drawVignette,
  drawWoodGrain,
} from './canvasTextures'
import { backgroundKey, type BackgroundPlan } from './backgroundPlan'

export const BOARD_DEPTH = 0.9
/** Boards are centred at z −0.08 and the backboard lies at −0.56: 0.48 behind a board's origin. */
const BACKBOARD_BEHIND_BOARD = 0.48
const ROPE_INSET = 0.22

const r3 = (n: number) => Math.round(n * 1000) / 1000

export type BoardKind = 'glass' | 'smooth' | 'wood'

export function boardKind(themeId: string): BoardKind {
  return themeId === 'crystal-modern' ? 'glass' : themeId === 'paper-vault' ? 'smooth' : 'wood'
}

export function boardCornerRadius(thickness: number): number {
  return Math.min(0.036, Math.max(0.014, thickness * 0.18))
}

export function boardMaterial(res: LookResources): THREE.Material {
  const theme = res.theme
  const kind = boardKind(theme.id)
  const env = res.factors.env
  return res.material(`board|${theme.id}|${kind}|${env}`, () => {
    if (kind === 'glass') {
      return new THREE.MeshPhysicalMaterial({
        color: '#ffffff',
        transmission: 0.88,
        thickness: 0.18,
        ior: 1.52,
        roughness: 0.38,
        attenuationColor: new THREE.Color(theme.shelf),
        attenuationDistance: 3.7,
        side: THREE.DoubleSide,
        envMapIntensity: env,
      })
    }
    if (kind === 'smooth') {
      return new THREE.MeshPhysicalMaterial({ color: theme.shelf, roughness: 0.98, envMapIntensity: 0 })
    }
    const ivory = theme.id === 'ivory-gallery'
    return new THREE.MeshStandardMaterial({
      color: mixColor(theme.shelf, theme.shelfEdge, ivory ? 0.11 : 0.08),
      map: res.canvasTexture(`grain|${theme.id}`, () => drawWoodGrain(theme.id)),
      bumpMap: res.canvasTexture(`grain-bump|${theme.id}`, () => drawGrainBump(theme.id)),
      bumpScale: ivory ? 0.016 : 0.0035,
      roughness: 1,
      envMapIntensity: 0,
    })
  })
}

function ropeMaterials(res: LookResources): { rope: THREE.Material; rim: THREE.Material; hole: THREE.Material } {
  const t = res.theme
  const rope = res.material(
    `rope|${t.id}`,
    () =>
      new THREE.MeshStandardMaterial({
        color: mixColor(t.shelfHighlight, t.accent, 0.34),
        map: res.canvasTexture('rope-strands', drawRopeStrands, true),
        roughness: 0.96,
      }),
  )
  const rim = res.material(
    `rope-rim|${t.id}`,
    () =>
      new THREE.MeshStandardMaterial({
        color: mixColor(t.frame, t.shelfHighlight, 0.16),
        roughness: 0.72,
        metalness: 0.08,
      }),
  )
  const hole = res.material(`rope-hole|${t.id}`, () => new THREE.MeshBasicMaterial({ color: mixColor(t.frame, t.canvasStart, 0.54) }))
  return { rope, rim, hole }
}

/** One rope from its collar on the board to its grommet in the backboard. */
function addRope(res: LookResources, group: THREE.Group, x: number, spec: BoardSpec): void {
  const r = spec.ropeRadius
  const mats = ropeMaterials(res)
  const top = spec.thickness / 2
  const rise = Math.min(1.18, Math.max(0.9, spec.rowSpacing * 0.42))
  const outer = Math.min(0.088, Math.max(0.066, 3.8 * r))
  const from = new THREE.Vector3(x, top, 0.27)
  const to = new THREE.Vector3(x, top + rise, -BACKBOARD_BEHIND_BOARD - 0.01)
  const length = from.distanceTo(to)

  const ropeGeo = res.geometry(`rope|${r3(r)}|${r3(length)}`, () => new THREE.CylinderGeometry(0.92 * r, 0.98 * r, length, 12, 1, true))
  const rope = new THREE.Mesh(ropeGeo, mats.rope)
  rope.position.copy(from).add(to).multiplyScalar(0.5)
  rope.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), to.clone().sub(from).normalize())
  rope.castShadow = true

  const collarGeo = res.geometry(`collar|${r3(outer)}`, () => new THREE.CylinderGeometry(outer, outer, 0.012, 28))
  const collar = new THREE.Mesh(collarGeo, mats.rim)
  collar.position.set(x, top + 0.006, 0.27)
  collar.receiveShadow = true
  const collarHoleGeo = res.geometry(`disc|${r3(outer * 0.43)}`, () => new THREE.CircleGeometry(outer * 0.43, 24))
  const collarHole = new THREE.Mesh(collarHoleGeo, mats.hole)
  collarHole.rotation.x = -Math.PI / 2
  collarHole.position.set(x, top + 0.0125, 0.27)

  // The grommet stands out of the backboard a little; its hole takes the rope.
  const grommetGeo = res.geometry(`grommet|${r3(outer)}`, () => new THREE.CylinderGeometry(outer, outer, 0.02, 28).rotateX(Math.PI / 2))
  const grommet = new THREE.Mesh(grommetGeo, mats.rim)
  grommet.position.set(x, top + rise, -BACKBOARD_BEHIND_BOARD + 0.004)
  const grommetHoleGeo = res.geometry(`disc|${r3(outer * 0.4)}`, () => new THREE.CircleGeometry(outer * 0.4, 24))
  const grommetHole = new THREE.Mesh(grommetHoleGeo, mats.hole)
  grommetHole.position.set(x, top + rise, -BACKBOARD_BEHIND_BOARD + 0.0145)

  group.add(rope, collar, collarHole, grommet, grommetHole)
}

export function buildBoard(res: LookResources, spec: BoardSpec): THREE.Group {
  const group = new THREE.Group()
  group.name = 'shelf-board'
  const geo = res.geometry(
    `board|${r3(spec.width)}|${r3(spec.thickness)}`,
    () => new RoundedBoxGeometry(spec.width, spec.thickness, BOARD_DEPTH, 3, boardCornerRadius(spec.thickness)),
  )
  const mesh = new THREE.Mesh(geo, boardMaterial(res))
  mesh.castShadow = mesh.receiveShadow = true
  mesh.userData.boardMesh = true
  group.add(mesh)
  if (spec.ropes) {
    for (const side of [-1, 1]) addRope(res, group, side * (spec.width / 2 - ROPE_INSET), spec)
  }
  group.userData.boardSpec = { ...spec }
  return group
}

/** Puts the current theme's materials on a kept board. */
export function reskinBoard(res: LookResources, group: THREE.Group): void {
  const spec = group.userData.boardSpec as BoardSpec | undefined
  if (!spec) return
  const fresh = buildBoard(res, spec)
  const old = [...group.children]
  group.remove(...old)
  group.add(...fresh.children)
}

// ---------------------------------------------------------------- backdrops

export interface RoomSkin {
  plan: BackgroundPlan
  /** A loaded background image (for the image plan), else null. */
  image: HTMLImageElement | null
}

function planeTexture(res: LookResources, skin: RoomSkin, kind: 'wall' | 'backboard'): THREE.Texture | null {
  const t = res.theme
  if (skin.plan.kind === 'image') return null
  if (skin.plan.kind === 'theme') return res.canvasTexture(`${kind}|${t.id}`, () => drawThemeWall(t, kind))
  const plan = skin.plan
  return res.canvasTexture(`${kind}|${backgroundKey(plan)}`, () => drawCustomWall(plan, kind))
}

/** The image shown whole in height and repeated (mirrored) across, never stretched. */
function imageTexture(image: HTMLImageElement, width: number, height: number, anisotropy: number): THREE.Texture {
  const t = new THREE.Texture(image)
  t.colorSpace = THREE.SRGBColorSpace
  t.wrapS = THREE.MirroredRepeatWrapping
  const aspect = (image.naturalWidth || 1) / (image.naturalHeight || 1)
  t.repeat.set(Math.max(1, width / (height * aspect)), 1)
  t.anisotropy = Math.min(16, anisotropy)
  t.needsUpdate = true
  return t
}

export function skinBackdrops(res: LookResources, group: THREE.Group, skin: RoomSkin): void {
  const spec = group.userData.backdropSpec as BackdropSpec
  const height = spec.top - spec.bottom
  const t = res.theme
  for (const kind of ['wall', 'backboard'] as const) {
    const mesh = group.getObjectByName(kind) as THREE.Mesh<THREE.PlaneGeometry, THREE.MeshStandardMaterial | THREE.MeshBasicMaterial>
    const mat = mesh.material
    const own = mat.userData.ownMap as THREE.Texture | undefined
    if (own) own.dispose()
    mat.userData.ownMap = undefined
    let map = planeTexture(res, skin, kind)
    if (!map && skin.image) {
      map = imageTexture(skin.image, spec.width, height, res.anisotropy)
      mat.userData.ownMap = map
    }
    mat.map = map
    mat.color.set(map ? '#ffffff' : mixColor(t.wallTop, t.wallBottom, 0.5))
    if (mat instanceof THREE.MeshStandardMaterial) {
      mat.bumpMap = skin.plan.kind === 'theme' ? res.canvasTexture('speckle', () => drawSpeckleBump(1024, 29), true) : null
      mat.bumpScale = 0.4
    }
    mat.needsUpdate = true
  }
  const vignette = group.getObjectByName('vignette') as THREE.Mesh<THREE.PlaneGeometry, THREE.MeshBasicMaterial>
  vignette.material.map = res.canvasTexture(`vignette|${t.id}`, () => drawVignette(t))
  vignette.material.needsUpdate = true
}

export function buildBackdrops(res: LookResources, spec: BackdropSpec, skin: RoomSkin): THREE.Group {
  const group = new THREE.Group()
  group.name = 'shelf-backdrops'
  group.userData.backdropSpec = { ...spec }
  const height = spec.top - spec.bottom
  const centreY = (spec.top + spec.bottom) / 2
  const geo = res.geometry(`plane|${r3(spec.width)}|${r3(height)}`, () => new THREE.PlaneGeometry(spec.width, height))
  const plane = (name: string, z: number, material: THREE.Material) => {
    const m = new THREE.Mesh(geo, material)
    m.name = name
    m.position.set(0, centreY, z)
    group.add(m)
    return m
  }
  // Backdrop materials belong to their group: their maps change with the background.
  // The wall lies just behind the equally large backboard and only shows at its
  // edges: an unlit material keeps software renderers fast.
  plane('wall', -0.61, new THREE.MeshBasicMaterial())
  const board = plane('backboard', -0.56, new THREE.MeshStandardMaterial({ roughness: 0.94, envMapIntensity: 0 }))
  board.receiveShadow = true
  const vignette = plane(
    'vignette',
    -0.555,
    new THREE.MeshBasicMaterial({ transparent: true, opacity: 0.52, depthWrite: false, fog: false }),
  )
  vignette.renderOrder = 1
  skinBackdrops(res, group, skin)
  return group
}

/** Releases what a backdrop group alone owns (its materials and image textures). */
export function disposeBackdrops(group: THREE.Group): void {
  group.traverse((o) => {
    const mesh = o as THREE.Mesh
    const mat = mesh.material as THREE.Material | undefined
    if (!mat) return
    ;(mat.userData.ownMap as THREE.Texture | undefined)?.dispose()
    mat.dispose()
  })
}
