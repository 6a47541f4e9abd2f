// Pointer picking: which book lies under a point of the canvas, and where the
// pointer meets a plane in front of the boards.
import * as THREE from 'three'
import { LIFTED_LAYER } from './look/bookLifting'

export interface PickingScene {
  canvas: () => HTMLCanvasElement | null
  camera: () => THREE.Camera | null
  group: () => THREE.Group | null
  hasBook: (id: string) => boolean
  /** The shelf group's current horizontal offset. */
  offsetX: () => number
}

export function createShelfPicking(scene: PickingScene) {
  const raycaster = new THREE.Raycaster()
  // Books whose hop the page shows are still where they stand.
  raycaster.layers.enable(LIFTED_LAYER)
  const ndc = new THREE.Vector2()

  function setRay(clientX: number, clientY: number): boolean {
    const canvas = scene.canvas()
    const camera = scene.camera()
    if (!camera || !canvas) return false
    const r = canvas.getBoundingClientRect()
    if (r.width <= 0 || r.height <= 0) return false
    ndc.set(((clientX - r.left) / r.width) * 2 - 1, -((clientY - r.top) / r.height) * 2 + 1)
    raycaster.setFromCamera(ndc, camera)
    return true
  }

  /** The id of the book under the point, or ''. */
  function bookAt(clientX: number, clientY: number): string {
    const group = scene.group()
    if (!group || !setRay(clientX, clientY)) return ''
    for (const hit of raycaster.intersectObjects(group.children, true)) {
      const id = hit.object.userData.bookId ?? hit.object.parent?.userData.bookId
      if (id && scene.hasBook(id)) return id as string
    }
    return ''
  }

  /** Pointer hit on the plane z = depth, in shelf-group coordinates. */
  function planeHit(clientX: number, clientY: number, depth: number): { x: number; y: number } | null {
    if (!setRay(clientX, clientY)) return null
    const hit = raycaster.ray.intersectPlane(new THREE.Plane(new THREE.Vector3(0, 0, 1), -depth), new THREE.Vector3())
    return hit ? { x: hit.x - scene.offsetX(), y: hit.y } : null
  }

  return { bookAt, planeHit }
}
