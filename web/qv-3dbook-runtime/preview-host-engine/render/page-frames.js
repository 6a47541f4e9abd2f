// Where the book's pages are on screen: the projected frames of the visible
// resting pages (for text, link and search layers over the canvas) and the
// page under a client position (for presses and hover lifts).
import * as THREE from '../shared/three.js'

function framesSignature(r) {
  const c = r.renderer.domElement.getBoundingClientRect()
  const k = r.container.getBoundingClientRect()
  const slots = [r.slots.left, r.slots.right].map(
    (s) => `${s.group.visible}:${s.group.position.z}:${s.faces.front.payload?.actualPage}:${s.faces.back.payload?.actualPage}`,
  )
  return [
    r.currentMode,
    r.spread?.displayPage,
    c.left,
    c.top,
    c.width,
    c.height,
    k.left,
    k.top,
    r.viewportWidth,
    r.viewportHeight,
    r.fitScale,
    r.zoom,
    r.panX,
    r.panY,
    r.modeOffset,
    r.renderTilt,
    ...slots,
  ].join('|')
}

/** Screen frames of the visible pages (empty while a turn runs). */
export function visiblePageFrames(r) {
  if (r.flipState || r.activeAutoFlips.length || r.isAnimating) return []
  const canvasRect = r.renderer.domElement.getBoundingClientRect()
  if (!(canvasRect.width > 0) || !(canvasRect.height > 0)) return []
  const signature = framesSignature(r)
  if (signature === r.lastVisiblePageFramesSignature) return r.lastVisiblePageFrames
  const containerRect = r.container.getBoundingClientRect()
  r.scene.updateMatrixWorld(true)
  const frames = []
  const project = (v) => {
    const p = v.clone().project(r.camera)
    return {
      x: canvasRect.left - containerRect.left + ((p.x + 1) / 2) * canvasRect.width,
      y: canvasRect.top - containerRect.top + ((1 - p.y) / 2) * canvasRect.height,
    }
  }
  const camPos = r.camera.position
  for (const [slotName, slot] of [
    ['left', r.slots.left],
    ['right', r.slots.right],
  ]) {
    if (!slot.group.visible) continue
    for (const surface of ['front', 'back']) {
      const payload = slot.faces[surface].payload
      if (!(payload?.actualPage > 0)) continue
      const mesh = surface === 'front' ? slot.frontSurface : slot.backSurface
      const m = mesh.matrixWorld
      const W = r.pageWidth
      const H = r.pageHeight
      // Corners of the page as read: a back face is read mirrored.
      const local =
        surface === 'front'
          ? [
              [0, H / 2],
              [W, H / 2],
              [W, -H / 2],
              [0, -H / 2],
            ]
          : [
              [W, H / 2],
              [0, H / 2],
              [0, -H / 2],
              [W, -H / 2],
            ]
      const world = local.map(([x, y]) => new THREE.Vector3(x, y, 0).applyMatrix4(m))
      const centre = world.reduce((a, v) => a.add(v), new THREE.Vector3()).multiplyScalar(0.25)
      const normal = new THREE.Vector3(0, 0, 1).transformDirection(m)
      const toCamera = camPos.clone().sub(centre).normalize()
      const dot = normal.dot(toCamera)
      if (surface === 'front' ? dot <= 0.001 : dot >= -0.001) continue
      const quad = world.map(project)
      const xs = quad.map((q) => q.x)
      const ys = quad.map((q) => q.y)
      const rect = {
        left: Math.min(...xs),
        top: Math.min(...ys),
        width: Math.max(...xs) - Math.min(...xs),
        height: Math.max(...ys) - Math.min(...ys),
      }
      if (rect.width < 4 || rect.height < 4) continue
      frames.push({ actualPage: payload.actualPage, slot: slotName, surface, rect, quad, pageWidth: rect.width, pageHeight: rect.height })
    }
  }
  // Sub-pixel differences of the tops are projection noise, not a different row.
  frames.sort((a, b) => Math.round(a.rect.top) - Math.round(b.rect.top) || a.rect.left - b.rect.left)
  r.lastVisiblePageFramesSignature = signature
  r.lastVisiblePageFrames = frames
  return frames
}

/** The nearest visible left or right page under a client position. */
export function hitTestPages(r, clientX, clientY) {
  const rect = r.renderer.domElement.getBoundingClientRect()
  if (!(rect.width > 0)) return null
  const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1)
  const ray = new THREE.Raycaster()
  ray.setFromCamera(ndc, r.camera)
  const meshes = []
  for (const [slotName, slot] of [
    ['left', r.slots.left],
    ['right', r.slots.right],
  ]) {
    if (!slot.group.visible) continue
    meshes.push({ mesh: slot.frontSurface, slot, slotName, surface: 'front' }, { mesh: slot.backSurface, slot, slotName, surface: 'back' })
  }
  r.scene.updateMatrixWorld(true)
  const hits = ray.intersectObjects(
    meshes.map((m) => m.mesh),
    false,
  )
  if (!hits.length) return null
  const hit = hits[0]
  const meta = meshes.find((m) => m.mesh === hit.object)
  let u = hit.uv?.x ?? 0
  const v = 1 - (hit.uv?.y ?? 0)
  if (meta.surface === 'back') u = 1 - u
  const local = meta.slot.group.worldToLocal(hit.point.clone())
  return { ...meta, u, v, local: { x: local.x, y: local.y }, payload: meta.slot.faces[meta.surface].payload }
}
