// One frame of the books' motion: the dragged book follows the pointer, the
// others settle, hover-lift, hop while flashing and brighten under the spotlight.
import { advanceSettle, approach, coverBrightnessGoal, flashHop, restRates, type Vec3 } from './bookMotion'
import type { BookState } from './shelfBooks'

export const HOVER_LIFT = 0.2
export const DRAG_LIFT = 0.12
export const DRAG_SCALE = 1.03

export interface BookFrame {
  time: number
  /** The frame-rate factor for the easing rates. */
  c: number
  /** Milliseconds for the settle tweens. */
  dt: number
  reduced: boolean
  rowSpacing: number
  mode: 'idle' | 'press' | 'drag' | 'pan' | 'orbit'
  pressBookId: string
  dragPos: Vec3
  hoveredId: string
  flashIds: string[]
  flashStart: number
  spotlightOn: boolean
  spotlightId: string
  spotlightBlend: number
}

/**
 * What a frame changed among the books: nothing, only the hop of flashing books
 * (their height, scale and brightness; they stay at their rest spots), or more.
 */
export type BooksMotion = 'still' | 'hop' | 'moved'

/** Moves every book one frame; answers what changed (the hopping books are listed in `hopping`). */
export function stepBooks(books: Map<string, BookState>, f: BookFrame, hopping: BookState[] = []): BooksMotion {
  let moved = false
  let hopped = false
  hopping.length = 0
  const flashing = f.flashIds.length > 0
  const A = f.rowSpacing
  const reduced = f.reduced
  const c = f.c
  for (const st of books.values()) {
    const was = { x: st.pos.x, y: st.pos.y, z: st.pos.z, scale: st.scale, brightness: st.brightness, hop: st.hop }
    const hop =
      flashing && f.flashIds.includes(st.id) && st.id !== f.hoveredId && !reduced ? flashHop(f.time - f.flashStart, st.flashOffset, A) : 0
    st.hop = hop
    const isDragged = (f.mode === 'drag' || f.mode === 'press') && st.id === f.pressBookId
    if (isDragged) {
      const goal = f.mode === 'drag' ? f.dragPos : { x: st.base.x, y: st.base.y, z: st.base.z + DRAG_LIFT }
      st.pos = reduced
        ? { ...goal }
        : { x: approach(st.pos.x, goal.x, 0.32, c), y: approach(st.pos.y, goal.y, 0.32, c), z: approach(st.pos.z, goal.z, 0.32, c) }
      st.scale = reduced ? DRAG_SCALE : approach(st.scale, DRAG_SCALE, 0.24, c)
    } else {
      const goalScale = st.targetScale * (1 + hop * 0.12)
      st.scale = reduced ? goalScale : approach(st.scale, goalScale, 0.11, c)
      if (st.tween && !st.preview) {
        const res = advanceSettle(st.tween, f.dt)
        st.pos = res.pos
        if (res.done) st.tween = null
      } else {
        const rest = st.preview ?? st.base
        const liftY = st.id === f.hoveredId && f.time >= st.hoverSuppressUntil && f.mode === 'idle' ? HOVER_LIFT : 0
        const goal = { x: rest.x, y: rest.y + liftY, z: rest.z + st.liftZ }
        if (reduced) st.pos = goal
        else {
          const rates = restRates({ x: goal.x - st.pos.x, y: goal.y - st.pos.y, z: goal.z - st.pos.z }, !!st.preview, st.id === f.hoveredId)
          st.pos = {
            x: approach(st.pos.x, goal.x, rates.x, c),
            y: approach(st.pos.y, goal.y, rates.y, c),
            z: approach(st.pos.z, goal.z, rates.z, c),
          }
        }
      }
    }
    st.visual.group.position.set(st.pos.x, st.pos.y + hop, st.pos.z)
    st.visual.group.scale.setScalar(st.scale)
    const goalBrightness = coverBrightnessGoal(f.spotlightOn && st.id === f.spotlightId, f.spotlightBlend, hop)
    const pulsing = hop > 0 || (f.spotlightBlend > 0 && f.spotlightBlend < 1)
    st.brightness = reduced ? goalBrightness : approach(st.brightness, goalBrightness, pulsing ? 0.35 : 0.12, c)
    st.visual.setCoverBrightness(st.brightness)
    const listed = flashing && f.flashIds.includes(st.id)
    if (listed) hopping.push(st)
    if (was.x !== st.pos.x || was.y !== st.pos.y || was.z !== st.pos.z) moved = true
    else if (was.scale !== st.scale || was.brightness !== st.brightness || was.hop !== hop) {
      if (listed) hopped = true
      else moved = true
    }
  }
  return moved ? 'moved' : hopped ? 'hop' : 'still'
}
