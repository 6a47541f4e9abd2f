// New books' hop without drawing the scene per step. While nothing but the hop
// moves, each hopping book is drawn once alone (at rest and at its brightest)
// into a small picture laid over the canvas at its place, the scene once
// without it (its shadow stays), and the page's own animations bounce the
// pictures with the hop's height, growth and brightening over one period. Any
// other change ends this: the books go back into the scene where they stand.
import * as THREE from 'three'
import { HOP_PERIOD_MS, coverBrightnessGoal, hopCycle, type HopPose } from './bookMotion'
import type { ScreenRegion, ShelfLook } from './look/shelfLook'
import type { BookState } from './shelfBooks'

// Scene units around a book's picture, for its edges' smoothing.
const MARGIN = 0.03

export interface HopScene {
  look: ShelfLook
  host: HTMLElement
  books: BookState[]
  rowSpacing: number
  /** The flash clock (same clock as performance.now). */
  flashStart: number
  spotlight: { on: boolean; id: string; blend: number }
}

const box = new THREE.Box3()
const corner = new THREE.Vector3()
const size = new THREE.Vector2()

/** The drawing-buffer region covering the group, null when part of it is behind the camera. */
export function bufferRegion(group: THREE.Object3D, camera: THREE.Camera, width: number, height: number): ScreenRegion | null {
  group.updateWorldMatrix(true, true)
  box.setFromObject(group)
  if (box.isEmpty()) return { x: 0, y: 0, width: 0, height: 0 }
  box.expandByScalar(MARGIN)
  let left = Infinity,
    right = -Infinity,
    bottom = Infinity,
    top = -Infinity
  for (let i = 0; i < 8; i++) {
    corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(camera)
    if (corner.z > 1) return null
    left = Math.min(left, corner.x)
    right = Math.max(right, corner.x)
    bottom = Math.min(bottom, corner.y)
    top = Math.max(top, corner.y)
  }
  const x0 = Math.max(0, Math.floor(((left + 1) / 2) * width))
  const x1 = Math.min(width, Math.ceil(((right + 1) / 2) * width))
  const y0 = Math.max(0, Math.floor(((bottom + 1) / 2) * height))
  const y1 = Math.min(height, Math.ceil(((top + 1) / 2) * height))
  if (x1 <= x0 || y1 <= y0) return { x: 0, y: 0, width: 0, height: 0 }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 }
}

function canvasOf(image: ImageData, kx: number, ky: number): HTMLCanvasElement {
  const c = document.createElement('canvas')
  c.width = image.width
  c.height = image.height
  c.style.width = `${image.width / kx}px`
  c.style.height = `${image.height / ky}px`
  c.getContext('2d')?.putImageData(image, 0, 0)
  return c
}

export class HopOverlay {
  /** The ids shown, in order; '' while the books are in the scene. */
  private shownKey = ''
  private readonly animations: Animation[] = []

  get active(): boolean {
    return this.shownKey !== ''
  }

  /** Whether these hopping books are the ones shown. */
  shows(books: BookState[]): boolean {
    return this.active && this.shownKey === keyOf(books)
  }

  /**
   * Draws the scene without the hopping books and lays their pictures over it;
   * answers false (the books back in the scene, nothing drawn) when it cannot.
   */
  show(h: HopScene): boolean {
    const { look, host, books } = h
    this.clear(host)
    if (!books.length || typeof host.animate !== 'function') return false
    const renderer = look.renderer
    renderer.getDrawingBufferSize(size)
    // Drawing-buffer pixels per CSS pixel of the canvas as laid out (not always the pixel ratio).
    const canvas = renderer.domElement
    if (!canvas.clientWidth || !canvas.clientHeight) return false
    const kx = size.x / canvas.clientWidth
    const ky = size.y / canvas.clientHeight
    const camera = look.camera
    const sprites: { st: BookState; region: ScreenRegion; rest: ImageData; bright: ImageData | null; cycle: HopPose[]; restB: number }[] =
      []
    look.lift(books.map((st) => st.visual.group))
    try {
      for (const st of books) {
        // The picture shows the book at rest; the page adds the hop.
        const group = st.visual.group
        group.position.set(st.pos.x, st.pos.y, st.pos.z)
        group.scale.setScalar(st.targetScale)
        const spotlit = h.spotlight.on && st.id === h.spotlight.id
        const restB = coverBrightnessGoal(spotlit, h.spotlight.blend, 0)
        st.visual.setCoverBrightness(restB)
        const region = bufferRegion(group, camera, size.x, size.y)
        if (!region) throw new Error('behind the camera')
        // A book out of sight needs no picture.
        if (!region.width || !region.height) continue
        const cycle = hopCycle(h.rowSpacing, restB)
        const rest = look.capture(region)
        if (!rest) throw new Error('no picture')
        const peak = Math.max(...cycle.map((p) => p.brightness))
        let bright: ImageData | null = null
        if (peak - restB > 0.001) {
          st.visual.setCoverBrightness(peak)
          bright = look.capture(region)
          st.visual.setCoverBrightness(restB)
        }
        sprites.push({ st, region, rest, bright, cycle, restB })
      }
      look.render()
    } catch {
      look.lift([])
      return false
    }
    const now = performance.now()
    for (const { st, region, rest, bright, cycle, restB } of sprites) {
      const group = st.visual.group
      // CSS pixels per scene unit upward at the book, and the book's centre in its picture.
      const centre = new THREE.Vector3().setFromMatrixPosition(group.matrixWorld)
      const c0 = centre.clone().project(camera)
      const c1 = centre.add(new THREE.Vector3(0, 1, 0)).project(camera)
      const perUnit = ((c1.y - c0.y) / 2) * (size.y / ky)
      const cx = ((c0.x + 1) / 2) * size.x - region.x
      const cy = size.y - ((c0.y + 1) / 2) * size.y - (size.y - region.y - region.height)
      const el = document.createElement('div')
      el.className = 'shelf3d-hop'
      el.dataset.bookId = st.id
      el.style.left = `${region.x / kx}px`
      el.style.top = `${(size.y - region.y - region.height) / ky}px`
      el.style.width = `${region.width / kx}px`
      el.style.height = `${region.height / ky}px`
      el.style.transformOrigin = `${cx / kx}px ${cy / ky}px`
      el.appendChild(canvasOf(rest, kx, ky))
      const timing: KeyframeAnimationOptions = { duration: HOP_PERIOD_MS, iterations: Infinity }
      const at = (((now - h.flashStart) / HOP_PERIOD_MS + st.flashOffset) % 1) * HOP_PERIOD_MS
      const moves = cycle.map((p, i) => ({
        offset: i / cycle.length,
        transform: `translateY(${(-p.hop * perUnit).toFixed(2)}px) scale(${p.scale.toFixed(4)})`,
      }))
      moves.push({ ...moves[0], offset: 1 })
      const bounce = el.animate(moves, timing)
      bounce.currentTime = at
      this.animations.push(bounce)
      if (bright) {
        const peak = Math.max(...cycle.map((p) => p.brightness))
        const glow = canvasOf(bright, kx, ky)
        const fades = cycle.map((p, i) => ({ offset: i / cycle.length, opacity: ((p.brightness - restB) / (peak - restB)).toFixed(3) }))
        fades.push({ ...fades[0], offset: 1 })
        el.appendChild(glow)
        const fade = glow.animate(fades, timing)
        fade.currentTime = at
        this.animations.push(fade)
      }
      host.appendChild(el)
    }
    this.shownKey = keyOf(books)
    return true
  }

  /** Puts the books back into the scene (the caller draws it). */
  end(look: ShelfLook | null, host: HTMLElement | null): void {
    if (!this.active) return
    look?.lift([])
    if (host) this.clear(host)
    this.shownKey = ''
  }

  private clear(host: HTMLElement): void {
    for (const a of this.animations) a.cancel()
    this.animations.length = 0
    host.replaceChildren()
    this.shownKey = ''
  }
}

// The books and the meshes shown (a book rebuilt for a new cover is another picture).
const keyOf = (books: BookState[]) => books.map((b) => `${b.id} ${b.visual.group.uuid}`).join('\n') || '\n'
