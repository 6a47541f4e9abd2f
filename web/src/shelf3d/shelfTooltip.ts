// The hovered book's title bubble: its width from the text and its place above
// the book, projected to the canvas and kept inside it.
import * as THREE from 'three'
import { clamp } from './metrics'
import { TEXT } from './sceneText'
import type { BookState } from './shelfBooks'

export interface Tooltip {
  text: string
  left: number
  top: number
  width: number
}

const TOOLTIP_FONT = '13px "DengXian", "Microsoft YaHei", "Microsoft YaHei UI", sans-serif'
const TOOLTIP_HEIGHT = 28

let measureCtx: CanvasRenderingContext2D | null = null
function tooltipWidth(text: string, canvasWidth: number): number {
  measureCtx ??= document.createElement('canvas').getContext('2d')
  let w = text.length * 13
  if (measureCtx) {
    measureCtx.font = TOOLTIP_FONT
    w = measureCtx.measureText(text).width
  }
  return clamp(w + 24, 72, Math.max(72, canvasWidth - 24))
}

/** The bubble for a book drawn with the group shifted by offsetX. */
export function tooltipFor(st: BookState, camera: THREE.Camera, canvas: HTMLCanvasElement, offsetX: number): Tooltip {
  const cw = canvas.clientWidth,
    ch = canvas.clientHeight
  const p = new THREE.Vector3(st.pos.x + offsetX, st.pos.y + st.size.height / 2 + 0.18, st.pos.z).project(camera)
  const text = st.card.title || TEXT.untitled
  const width = tooltipWidth(text, cw)
  const sx = ((p.x + 1) / 2) * cw,
    sy = ((1 - p.y) / 2) * ch
  const left = clamp(sx - width / 2, 12, Math.max(12, cw - 12 - width))
  // The bubble hangs above its anchor point; keep all of it 16 px inside the canvas.
  const top = clamp(sy, 16 + TOOLTIP_HEIGHT, Math.max(16 + TOOLTIP_HEIGHT, ch - 16))
  return { text, left, top, width }
}
