// The visual side of the 3D shelf: renderer, camera, room, lights, textures
// and meshes. The view component positions what this module builds.
import * as THREE from 'three'
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js'
import type { ShelfTheme } from '../../shelves/themes'
import type { LightSettings, ViewSettings } from '../../shelves/viewSettings'
import { ShelfLights } from './shelfLights'
import { LookResources, collectUsed } from './lookResources'
import { BookCovers } from './bookVisuals'
import { buildBackdrops, buildBoard, disposeBackdrops, reskinBoard, skinBackdrops, type RoomSkin } from './roomMeshes'
import { backgroundKey, backgroundPlan, sceneBackground, type BackgroundPlan } from './backgroundPlan'
import { canvasTexture, drawBackgroundGradient } from './canvasTextures'
import type { ShelfLook } from './lookTypes'
import { BookLifting } from './bookLifting'

export type { BackdropSpec, BoardSpec, BookLookCard, BookVisual, FrameState, LayoutLightSpec, ScreenRegion, ShelfLook } from './lookTypes'

export const CAMERA_FOV = 42
export const CAMERA_DISTANCE = 18.5
export const CAMERA_Y = 0.15
export const VISIBLE_HEIGHT = 2 * Math.tan(((CAMERA_FOV / 2) * Math.PI) / 180) * CAMERA_DISTANCE
export const FOG_NEAR = 32
export const FOG_FAR = 92

const pixelRatio = () => Math.min(globalThis.devicePixelRatio || 1, 2)

function isAttached(obj: THREE.Object3D, scene: THREE.Scene): boolean {
  let o: THREE.Object3D | null = obj
  while (o) {
    if (o === scene) return true
    o = o.parent
  }
  return false
}

/**
 * Software rasterisers (no GPU) sample every anisotropic tap on the CPU; there
 * the many-times slower frames would make the shelf unusable, so textures
 * fall back to plain trilinear filtering.
 */
export function isSoftwareRenderer(gl: WebGLRenderingContext | WebGL2RenderingContext): boolean {
  let name = ''
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info')
    name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '')
  } catch {
    return false
  }
  return /swiftshader|llvmpipe|softpipe|software/i.test(name)
}

export function createShelfLook(
  canvas: HTMLCanvasElement,
  // `wake` asks the view for frames when something changes between them (a loaded image, new settings).
  init: { theme: ShelfTheme; view: ViewSettings; light: LightSettings; wake?: () => void },
): ShelfLook {
  const wake = init.wake ?? (() => {})
  const renderer = new THREE.WebGLRenderer({
    canvas,
    alpha: true,
    antialias: true,
    powerPreference: 'high-performance',
  })
  renderer.outputColorSpace = THREE.SRGBColorSpace
  renderer.toneMapping = THREE.NeutralToneMapping
  renderer.transmissionResolutionScale = 0.5
  renderer.shadowMap.enabled = true
  // This three.js version's PCF map is the soft percentage-closer filter (radius, samples).
  renderer.shadowMap.type = THREE.PCFShadowMap
  renderer.setPixelRatio(pixelRatio())

  const scene = new THREE.Scene()
  const camera = new THREE.PerspectiveCamera(CAMERA_FOV, 1, 0.1, 120)
  camera.position.set(0, CAMERA_Y, CAMERA_DISTANCE)
  camera.lookAt(0, CAMERA_Y, 0)

  const pmrem = new THREE.PMREMGenerator(renderer)
  const room = new RoomEnvironment()
  const envTarget = pmrem.fromScene(room, 0.04)
  room.dispose()
  pmrem.dispose()
  scene.environment = envTarget.texture

  const res = new LookResources(init.theme, isSoftwareRenderer(renderer.getContext()) ? 1 : renderer.capabilities.getMaxAnisotropy())
  const lights = new ShelfLights(scene, init.theme, init.light, VISIBLE_HEIGHT)
  const covers = new BookCovers(res, wake)
  const boards = new Set<THREE.Group>()
  const backdrops = new Set<THREE.Group>()
  let view = init.view
  let skin: RoomSkin = { plan: backgroundPlan(view), image: null }
  let paintedKey = ''
  let requestedKey = ''
  let repaintPending = true
  let backgroundTexture: THREE.Texture | null = null
  let imageToken = 0
  let version = 0
  let disposed = false

  const lifting = new BookLifting(renderer, scene, camera)
  const fog = new THREE.Fog(init.theme.fog, FOG_NEAR, FOG_FAR)
  scene.fog = fog

  function paintSceneBackground(plan: BackgroundPlan): void {
    backgroundTexture?.dispose()
    backgroundTexture = null
    const bg = sceneBackground(plan, res.theme)
    if ('color' in bg) {
      scene.background = new THREE.Color(bg.color)
    } else {
      const { start, end, angle } = bg.gradient
      backgroundTexture = canvasTexture(drawBackgroundGradient(start, end, angle), { anisotropy: 1 })
      scene.background = backgroundTexture
    }
  }

  /** Background settings or theme changed: the scene background and both planes follow. */
  function repaint(): void {
    repaintPending = false
    const plan = backgroundPlan(view)
    requestedKey = backgroundKey(plan)
    if (plan.kind === 'image') {
      const ready = skin.plan.kind === 'image' && skin.image && paintedKey === requestedKey
      if (!ready) {
        // The planes keep the theme's room until the image has loaded.
        skin = { plan: { kind: 'theme' }, image: null }
        const token = ++imageToken
        const key = requestedKey
        const img = new Image()
        img.decoding = 'async'
        img.onload = () => {
          if (disposed || token !== imageToken) return
          skin = { plan, image: img }
          paintedKey = key
          for (const g of backdrops) skinBackdrops(res, g, skin)
          wake()
        }
        img.src = plan.url
      }
    } else {
      imageToken++
      skin = { plan, image: null }
      paintedKey = requestedKey
    }
    for (const g of backdrops) skinBackdrops(res, g, skin)
    paintSceneBackground(plan)
  }
  repaint()

  return {
    renderer,
    scene,
    camera,
    visibleHeight: VISIBLE_HEIGHT,

    setSize(w, h) {
      renderer.setPixelRatio(pixelRatio())
      renderer.setSize(Math.max(1, w), Math.max(1, h), false)
      camera.aspect = Math.max(1, w) / Math.max(1, h)
      camera.updateProjectionMatrix()
    },

    setTheme(theme) {
      if (theme.id === res.theme.id && theme === res.theme) return
      res.setTheme(theme)
      fog.color.set(theme.fog)
      lights.setTheme(theme)
      for (const g of boards) reskinBoard(res, g)
      covers.themeChanged()
      repaint()
      wake()
    },

    setLightSettings(light) {
      lights.setLightSettings(light)
      wake()
    },

    setViewSettings(next) {
      view = next
      if (backgroundKey(backgroundPlan(next)) === requestedKey) return
      repaintPending = true
      wake()
    },

    board(spec) {
      const g = buildBoard(res, spec)
      boards.add(g)
      return g
    },

    backdrops(spec) {
      const g = buildBackdrops(res, spec, skin)
      backdrops.add(g)
      return g
    },

    book(card, width, height, depth, layoutVersion) {
      version = Math.max(version, layoutVersion)
      return covers.build(card, width, height, depth, layoutVersion)
    },

    layoutDone(spec, shownBooks) {
      lights.layout(spec)
      // Boards and backdrops the view let go of are released with their caches.
      for (const g of [...boards]) if (!isAttached(g, scene)) boards.delete(g)
      for (const g of [...backdrops]) {
        if (isAttached(g, scene)) continue
        backdrops.delete(g)
        disposeBackdrops(g)
      }
      covers.layoutDone(version, shownBooks)
      const roots: THREE.Object3D[] = [scene, ...boards, ...backdrops, ...[...covers.live].map((m) => m.group)]
      res.pruneUnused(collectUsed(roots))
    },

    frame(state) {
      version = Math.max(version, state.layoutVersion)
      if (repaintPending) repaint()
      const lit = lights.frame(state.elapsedMs, state.spotlightBlend, state.pageOffsetX)
      renderer.toneMappingExposure = lit.exposure
      scene.environmentIntensity = lit.sceneEnvironment
      covers.frame(state.layoutVersion)
      return !lit.settled || covers.busy || repaintPending
    },

    render() {
      renderer.render(scene, camera)
    },

    lift(groups) {
      lifting.lift(groups)
    },

    capture(region) {
      return lifting.capture(region)
    },

    dispose() {
      if (disposed) return
      disposed = true
      imageToken++
      lifting.lift([])
      covers.dispose()
      for (const g of backdrops) disposeBackdrops(g)
      backdrops.clear()
      boards.clear()
      lights.dispose()
      res.dispose()
      backgroundTexture?.dispose()
      scene.background = null
      scene.environment = null
      envTarget.dispose()
      renderer.renderLists.dispose()
      renderer.dispose()
    },
  }
}
