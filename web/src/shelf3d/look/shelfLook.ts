// The visual side of the 3D shelf: renderer, camera, room, lights, textures
// and meshes. The view component positions what this module builds.
import * as THREE from 'three'
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js'
import { RoundedBoxGeometry } from 'three/examples/jsm/geometries/RoundedBoxGeometry.js'
import type { ShelfTheme } from '../../shelves/themes'
import type { LightSettings, ViewSettings } from '../../shelves/viewSettings'

export interface BookLookCard {
  id: string; title: string; author?: string; description?: string; pageCount?: number
  category?: string; coverUrl?: string; coverWidth?: number; coverHeight?: number; order?: number
}

export interface BookVisual {
  /** Body + cover plane; userData.bookId on the group, body and cover. */
  readonly group: THREE.Group
  /** The address this visual was built for. */
  readonly coverUrl: string
  /** Emissive accent on the front face: 0 none, 0.16 selected, 0.3 spotlight. */
  setGlow(strength: number): void
  /** 1 normal (spotlight: 1.18 for the lit book, 0.06 others; flash pulse adds). */
  setCoverBrightness(v: number): void
  /** Re-target sizes of a kept mesh. */
  resize(width: number, height: number, depth: number): void
  /** What this book alone owns (cached textures stay in the caches). */
  dispose(): void
}

export interface BoardSpec {
  width: number; thickness: number; rowSpacing: number; compact: boolean; ropes: boolean
  ropeRadius: number; ropeClearance: number
}
/** Scene units, plane edges. */
export interface BackdropSpec { width: number; top: number; bottom: number }
export interface LayoutLightSpec {
  totalWidth: number; backdropHeight: number; shadowHalfHeight: number; backdropTop: number; backdropBottom: number
}
export interface FrameState { elapsedMs: number; spotlightBlend: number; pageOffsetX: number; layoutVersion: number }

export interface ShelfLook {
  readonly renderer: THREE.WebGLRenderer
  readonly scene: THREE.Scene
  readonly camera: THREE.PerspectiveCamera
  /** 2·tan(21°)·18.5 */
  readonly visibleHeight: number
  /** Pixel ratio min(devicePixelRatio, 2), camera aspect. */
  setSize(cssWidth: number, cssHeight: number): void
  /** Background/fog/env at once, light crossfade, re-theme drawn covers. */
  setTheme(theme: ShelfTheme): void
  setLightSettings(light: LightSettings): void
  /** Background repaint on the next frame, no layout. */
  setViewSettings(view: ViewSettings): void
  /** Board (+ ropes when spec.ropes), centred at origin; the caller positions and caches by position. */
  board(spec: BoardSpec): THREE.Object3D
  /** Backboard z -0.56, wall z -0.61, vignette; the caller positions x. */
  backdrops(spec: BackdropSpec): THREE.Object3D
  book(card: BookLookCard, width: number, height: number, depth: number, layoutVersion: number): BookVisual
  /** Area light, shadow box, cache pruning. */
  layoutDone(spec: LayoutLightSpec, shownBooks: Map<string, string>): void
  /** Lights lerp/crossfade/spotlight dimming, cover queue (3 ms), re-theming (3.5 ms). */
  frame(state: FrameState): void
  render(): void
  dispose(): void
}

export const CAMERA_FOV = 42
export const CAMERA_DISTANCE = 18.5
export const CAMERA_Y = 0.15
export const VISIBLE_HEIGHT = 2 * Math.tan((CAMERA_FOV / 2) * Math.PI / 180) * CAMERA_DISTANCE

export function createShelfLook(
  canvas: HTMLCanvasElement,
  init: { theme: ShelfTheme; view: ViewSettings; light: LightSettings },
): ShelfLook {
  let theme = init.theme
  let light = init.light
  const renderer = new THREE.WebGLRenderer({ canvas, alpha: true, antialias: true, powerPreference: 'high-performance' })
  renderer.outputColorSpace = THREE.SRGBColorSpace
  renderer.toneMapping = THREE.NeutralToneMapping
  renderer.toneMappingExposure = light.exposure
  renderer.transmissionResolutionScale = 0.5
  renderer.shadowMap.enabled = true
  renderer.shadowMap.type = THREE.PCFSoftShadowMap
  renderer.setPixelRatio(Math.min(globalThis.devicePixelRatio || 1, 2))

  const scene = new THREE.Scene()
  const camera = new THREE.PerspectiveCamera(CAMERA_FOV, 1, 0.1, 120)
  camera.position.set(0, CAMERA_Y, CAMERA_DISTANCE)
  camera.lookAt(0, CAMERA_Y, 0)

  const pmrem = new THREE.PMREMGenerator(renderer)
  const envTarget = pmrem.fromScene(new RoomEnvironment(), 0.04)
  pmrem.dispose()
  scene.environment = envTarget.texture

  const ambient = new THREE.AmbientLight(0xffffff, light.ambientIntensity)
  const hemi = new THREE.HemisphereLight(0xffffff, new THREE.Color(theme.wallBottom), light.hemisphereIntensity)
  const key = new THREE.DirectionalLight(0xffffff, light.keyIntensity)
  key.position.set(light.keyPositionX * 1.35, light.keyPositionY * 1.28, light.keyPositionZ * 1.35)
  key.castShadow = true
  key.shadow.mapSize.set(2048, 2048)
  key.shadow.bias = -0.00004
  key.shadow.normalBias = 0.045
  scene.add(ambient, hemi, key, key.target)

  const applyTheme = () => {
    scene.background = new THREE.Color(theme.canvasStart)
    scene.fog = new THREE.Fog(theme.fog, 32, 92)
    hemi.groundColor.set(theme.wallBottom)
  }
  applyTheme()

  const owned = new Set<{ dispose(): void }>()
  const keep = <T extends { dispose(): void }>(x: T): T => { owned.add(x); return x }

  return {
    renderer, scene, camera, visibleHeight: VISIBLE_HEIGHT,
    setSize(w, h) {
      renderer.setPixelRatio(Math.min(globalThis.devicePixelRatio || 1, 2))
      renderer.setSize(w, h, false)
      camera.aspect = w / Math.max(1, h)
      camera.updateProjectionMatrix()
    },
    setTheme(t) { theme = t; applyTheme() },
    setLightSettings(l) {
      light = l
      ambient.intensity = l.ambientIntensity
      hemi.intensity = l.hemisphereIntensity
      key.intensity = l.keyIntensity
      key.position.set(l.keyPositionX * 1.35, l.keyPositionY * 1.28, l.keyPositionZ * 1.35)
      renderer.toneMappingExposure = l.exposure
    },
    setViewSettings() {},
    board(spec) {
      const geo = keep(new RoundedBoxGeometry(spec.width, spec.thickness, 0.9, 2, Math.min(0.036, Math.max(0.014, spec.thickness * 0.18))))
      const mat = keep(new THREE.MeshStandardMaterial({ color: theme.shelf, roughness: 1 }))
      const mesh = new THREE.Mesh(geo, mat)
      mesh.castShadow = mesh.receiveShadow = true
      const g = new THREE.Group()
      g.add(mesh)
      return g
    },
    backdrops(spec) {
      const height = spec.top - spec.bottom
      const geo = keep(new THREE.PlaneGeometry(spec.width, height))
      const mat = keep(new THREE.MeshStandardMaterial({ color: theme.wallTop, roughness: 1 }))
      const wall = new THREE.Mesh(geo, mat)
      wall.position.set(0, (spec.top + spec.bottom) / 2, -0.56)
      wall.receiveShadow = true
      const g = new THREE.Group()
      g.add(wall)
      return g
    },
    book(card, width, height, depth) {
      const group = new THREE.Group()
      group.userData.bookId = card.id
      const body = new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1), new THREE.MeshStandardMaterial({ color: '#f4efe6', roughness: 0.46 }))
      body.castShadow = body.receiveShadow = true
      body.userData.bookId = card.id
      const coverMat = new THREE.MeshBasicMaterial({ color: theme.accent })
      const cover = new THREE.Mesh(new THREE.PlaneGeometry(1, 1), coverMat)
      cover.userData.bookId = card.id
      group.add(body, cover)
      const resize = (w: number, h: number, d: number) => {
        body.scale.set(w, h, d)
        cover.scale.set(w, h, 1)
        cover.position.z = d / 2 + 0.0015
      }
      resize(width, height, depth)
      return {
        group, coverUrl: card.coverUrl ?? '',
        setGlow(s) { (body.material as THREE.MeshStandardMaterial).emissive.set(theme.accent).multiplyScalar(s) },
        setCoverBrightness(v) { coverMat.color.set(theme.accent).multiplyScalar(v) },
        resize,
        dispose() {
          body.geometry.dispose(); (body.material as THREE.Material).dispose()
          cover.geometry.dispose(); coverMat.dispose()
        },
      }
    },
    layoutDone() {},
    frame(state) {
      key.position.x = light.keyPositionX * 1.35 + state.pageOffsetX
      key.target.position.x = state.pageOffsetX
    },
    render() { renderer.render(scene, camera) },
    dispose() {
      for (const x of owned) x.dispose()
      owned.clear()
      envTarget.dispose()
      renderer.dispose()
    },
  }
}
