// The part of the picture a hop changes: the hopping books at any height of
// their bounce, with room around them for their shadows on the boards and the
// backboard. Frames of the hop draw only this part again.
import * as THREE from 'three'
import type { ScreenRegion } from './look/shelfLook'
import type { BookState } from './shelfBooks'

// Scene units around a book: the highest hop (0.18), its 12 % growth and the shadow's reach.
const MARGIN = 0.75
// Beyond this share of the canvas a region saves too little to be worth it.
const MAX_SHARE = 0.5

const box = new THREE.Box3()
const corner = new THREE.Vector3()

/** The canvas region (CSS pixels, origin bottom-left) covering the books, or null to draw everything. */
export function hopRegion(books: BookState[], camera: THREE.Camera, width: number, height: number): ScreenRegion | null {
  if (!books.length || width <= 0 || height <= 0) return null
  let left = Infinity,
    right = -Infinity,
    bottom = Infinity,
    top = -Infinity
  for (const st of books) {
    const group = st.visual.group
    group.updateWorldMatrix(true, true)
    box.setFromObject(group)
    if (box.isEmpty()) return null
    box.expandByScalar(MARGIN)
    for (let i = 0; i < 8; i++) {
      corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(camera)
      // A corner behind the camera has no place on the canvas.
      if (corner.z > 1) return null
      left = Math.min(left, corner.x)
      right = Math.max(right, corner.x)
      bottom = Math.min(bottom, corner.y)
      top = Math.max(top, corner.y)
    }
  }
  const x0 = Math.max(0, Math.floor(((left + 1) / 2) * width))
  const x1 = Math.min(width, Math.ceil(((right + 1) / 2) * width))
  const y0 = Math.max(0, Math.floor(((bottom + 1) / 2) * height))
  const y1 = Math.min(height, Math.ceil(((top + 1) / 2) * height))
  if (x1 <= x0 || y1 <= y0) return { x: 0, y: 0, width: 0, height: 0 }
  if ((x1 - x0) * (y1 - y0) > MAX_SHARE * width * height) return null
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 }
}
