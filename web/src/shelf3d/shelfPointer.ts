// The pointer on the shelf: a press on a book lifts it and may become a drag,
// a press beside the books pans between pages, the right button orbits the
// camera; hovering shows the tooltip, a click selects, the context menu asks
// for the book's menu.
import { pageAt, pageStep, panReleaseSpeed, panSnapPage, panVelocity } from './paging'
import { clamp } from './metrics'
import { DRAG_THRESHOLD_PX } from './dragModel'
import { startSettle } from './bookMotion'
import { DRAG_LIFT } from './bookFrame'
import { tooltipFor } from './shelfTooltip'
import { drop, updateDrag } from './shelfDrag'
import { goToPage, now, range, shellWidth, type ShelfState } from './shelfState'

/** The pointer's x inside the canvas. */
export function localX(s: ShelfState, clientX: number): number {
  const r = s.canvas.value?.getBoundingClientRect()
  return r ? clientX - r.left : clientX
}

export function onPointerDown(s: ShelfState, ev: PointerEvent): void {
  const canvas = s.canvas.value
  if (!canvas || s.mode !== 'idle') return
  s.pointerClient = { x: ev.clientX, y: ev.clientY }
  s.pressStart = { x: ev.clientX, y: ev.clientY }
  const id = s.bookAt(ev.clientX, ev.clientY)
  s.suppressClick = false
  if (ev.button === 0) {
    canvas.setPointerCapture?.(ev.pointerId)
    if (id) {
      const st = s.books.get(id)!
      s.mode = 'press'
      s.pressBookId = id
      st.tween = null
      const hit = s.planeHit(ev.clientX, ev.clientY, st.base.z)
      s.grabOffset = hit ? { x: hit.x - st.pos.x, y: hit.y - st.pos.y } : { x: 0, y: 0 }
      s.dragPos = { x: st.pos.x, y: st.pos.y, z: st.base.z + DRAG_LIFT }
      s.dragTarget = null
      s.edgeRequest.reset()
    } else {
      s.mode = 'pan'
      s.scroll.motion = { position: s.scroll.motion.position, velocity: 0, target: null }
      s.pan = {
        startX: ev.clientX,
        startScroll: s.scroll.motion.position,
        startPage: s.currentPage.value,
        lastX: ev.clientX,
        lastAt: now(),
        velocity: 0,
        moved: false,
      }
    }
  } else if (ev.button === 2) {
    s.contextBookId = id
    if (!id) {
      s.mode = 'orbit'
      s.orbiting.value = true
      canvas.setPointerCapture?.(ev.pointerId)
      s.orbit.start(ev.clientX, ev.clientY)
    }
  }
}

export function onPointerMove(s: ShelfState, ev: PointerEvent): void {
  s.pointerClient = { x: ev.clientX, y: ev.clientY }
  const moved = Math.hypot(ev.clientX - s.pressStart.x, ev.clientY - s.pressStart.y)
  if (s.mode === 'press' && moved > DRAG_THRESHOLD_PX) {
    s.mode = 'drag'
    s.dragging.value = true
    s.suppressClick = true
    setHover(s, '')
  }
  if (s.mode === 'drag') {
    updateDrag(s)
    return
  }
  if (s.mode === 'pan') {
    const { pan } = s
    const t = now()
    const dx = ev.clientX - pan.lastX
    pan.velocity = panVelocity(pan.velocity, dx, Math.max(1, t - pan.lastAt))
    pan.lastX = ev.clientX
    pan.lastAt = t
    if (Math.abs(ev.clientX - pan.startX) > DRAG_THRESHOLD_PX) pan.moved = true
    s.scroll.motion = { position: pan.startScroll - (ev.clientX - pan.startX), velocity: 0, target: null }
    return
  }
  if (s.mode === 'orbit') {
    s.orbit.drag(ev.clientX, ev.clientY)
    return
  }
  if (s.mode === 'idle') setHover(s, s.bookAt(ev.clientX, ev.clientY))
}

export function onPointerUp(s: ShelfState, ev: PointerEvent): void {
  s.canvas.value?.releasePointerCapture?.(ev.pointerId)
  if (s.mode === 'drag') drop(s)
  else if (s.mode === 'press') {
    // A press without a drag only lowers the book.
    const st = s.books.get(s.pressBookId)
    if (st) st.tween = startSettle(st.pos, st.base, s.reducedMotion.value)
  } else if (s.mode === 'pan') {
    const { pan } = s
    const t = now()
    const release = panReleaseSpeed(pan.velocity, t - pan.lastAt)
    const swipe = ev.clientX - pan.startX
    if (pan.moved) s.suppressClick = true
    const count = s.pageCount.value
    const step = pageStep(count, shellWidth(s))
    const nearest = pageAt(clamp(s.scroll.motion.position, 0, range(s)), count, shellWidth(s))
    goToPage(s, panSnapPage(pan.startPage, pan.moved ? swipe : 0, release, nearest, step, count))
  } else if (s.mode === 'orbit') {
    s.orbit.release()
    s.orbiting.value = false
  }
  if (s.mode !== 'idle') s.hoverNextFrame = true
  s.mode = 'idle'
  s.pressBookId = ''
  s.dragging.value = false
}

// A capture taken away mid-gesture (window switch, touch cancel) ends it like a release.
export function onLostCapture(s: ShelfState, ev: PointerEvent): void {
  if (s.mode === 'drag' || s.mode === 'pan' || s.mode === 'orbit') onPointerUp(s, ev)
}

export function onPointerLeave(s: ShelfState): void {
  if (s.mode === 'idle') setHover(s, '')
}

export function setHover(s: ShelfState, id: string): void {
  if (id === s.hoveredId) return
  s.hoveredId = id
  s.hoverBook.value = !!id
  if (id && s.flashIds.includes(id)) s.flashIds = s.flashIds.filter((f) => f !== id)
  if (!id) s.tooltip.value = null
}

export function positionTooltip(s: ShelfState): void {
  const st = s.hoveredId ? s.books.get(s.hoveredId) : undefined
  if (!st || !s.look || !s.canvas.value || s.mode !== 'idle') {
    if (s.tooltip.value) s.tooltip.value = null
    return
  }
  s.tooltip.value = tooltipFor(st, s.look.camera, s.canvas.value, s.scroll.offset)
}

export function onClick(s: ShelfState, ev: MouseEvent): void {
  if (s.suppressClick) {
    s.suppressClick = false
    return
  }
  const id = s.bookAt(ev.clientX, ev.clientY)
  if (!id) return
  s.flashIds = s.flashIds.filter((f) => f !== id)
  s.emit('select', id)
}

export function onContextMenu(s: ShelfState, ev: MouseEvent): void {
  ev.preventDefault()
  const id = s.contextBookId || s.bookAt(ev.clientX, ev.clientY)
  s.contextBookId = ''
  if (id) s.emit('book-contextmenu', { bookId: id, clientX: ev.clientX, clientY: ev.clientY })
}
