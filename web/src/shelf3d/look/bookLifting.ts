// Books drawn apart from the rest of the scene. A lifted book's meshes move to
// a layer of their own: the shelf's camera no longer draws them, its lights
// still cast their shadows, and a capture draws them alone on a transparent
// ground and reads the pixels back, so that the page can show and move that
// picture without drawing the scene again.
import * as THREE from 'three'
import type { ScreenRegion } from './lookTypes'

/** The layer of lifted books (the scene draws layer 0). */
export const LIFTED_LAYER = 1

export class BookLifting {
  private readonly lifted = new Set<THREE.Object3D>()
  private readonly clearColor = new THREE.Color()

  constructor(
    private readonly renderer: THREE.WebGLRenderer,
    private readonly scene: THREE.Scene,
    private readonly camera: THREE.Camera,
  ) {}

  lift(groups: THREE.Object3D[]): void {
    for (const g of this.lifted) if (!groups.includes(g)) g.traverse((o) => o.layers.set(0))
    this.lifted.clear()
    for (const g of groups) {
      g.traverse((o) => o.layers.set(LIFTED_LAYER))
      this.lifted.add(g)
    }
    if (groups.length) this.lightLiftedLayer()
  }

  /** Lights reach the lifted layer, and its books cast shadows. */
  private lightLiftedLayer(): void {
    this.scene.traverse((o) => {
      if (!(o as THREE.Light).isLight) return
      o.layers.enable(LIFTED_LAYER)
      const shadow = (o as THREE.DirectionalLight).shadow as THREE.LightShadow | undefined
      shadow?.camera.layers.enable(LIFTED_LAYER)
    })
  }

  capture(region: ScreenRegion): ImageData | null {
    const { renderer, scene, camera } = this
    if (!this.lifted.size || region.width <= 0 || region.height <= 0) return null
    this.lightLiftedLayer()
    const ratio = renderer.getPixelRatio()
    const background = scene.background
    const clearAlpha = renderer.getClearAlpha()
    renderer.getClearColor(this.clearColor)
    const mask = camera.layers.mask
    scene.background = null
    renderer.setClearColor(0x000000, 0)
    camera.layers.set(LIFTED_LAYER)
    renderer.setScissor(region.x / ratio, region.y / ratio, region.width / ratio, region.height / ratio)
    renderer.setScissorTest(true)
    // The shadows of the last whole picture serve: drawing the shadow map again costs more than the book.
    renderer.shadowMap.autoUpdate = false
    try {
      renderer.render(scene, camera)
      const gl = renderer.getContext()
      const pixels = new Uint8Array(region.width * region.height * 4)
      // Read in the same task as the draw: the drawing buffer is not kept once the page is composited.
      gl.readPixels(region.x, region.y, region.width, region.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels)
      return imageFromBuffer(pixels, region.width, region.height)
    } catch {
      return null
    } finally {
      renderer.shadowMap.autoUpdate = true
      renderer.setScissorTest(false)
      camera.layers.mask = mask
      renderer.setClearColor(this.clearColor, clearAlpha)
      scene.background = background
    }
  }
}

/** WebGL rows run bottom-up with colours premultiplied by alpha; an image runs top-down, straight alpha. */
export function imageFromBuffer(pixels: Uint8Array, width: number, height: number): ImageData {
  const out = new Uint8ClampedArray(width * height * 4)
  const row = width * 4
  for (let y = 0; y < height; y++) {
    const from = (height - 1 - y) * row
    const to = y * row
    for (let i = 0; i < row; i += 4) {
      const a = pixels[from + i + 3]
      const k = a ? 255 / a : 0
      out[to + i] = pixels[from + i] * k
      out[to + i + 1] = pixels[from + i + 1] * k
      out[to + i + 2] = pixels[from + i + 2] * k
      out[to + i + 3] = a
    }
  }
  return new ImageData(out, width, height)
}
