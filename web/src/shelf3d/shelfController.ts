// The 3D shelf's controller: it owns the shelf state (shelfState.ts), mounts
// and unmounts the scene, and hands the view its refs, handlers and the
// methods it exposes. The parts work on that state: the scene (shelfScene.ts),
// the layout on boards (shelfLayout.ts), highlights (shelfHighlights.ts), the
// pointer gestures (shelfPointer.ts, shelfDrag.ts), the props followed
// (shelfWatchers.ts) and one frame (shelfFrame.ts); the frame loop
// (frameLoop.ts) draws only while something moves. Shelf3D.vue is its view
// (template, canvas and events).
import { onBeforeUnmount, onMounted } from 'vue'
import { registerNewBookFocus } from '../importing/newBookPlacement'
import type { Shelf3DEmit, Shelf3DProps } from './shelfTypes'
import { createShelfState, goToPage, now } from './shelfState'
import { frameStep } from './shelfFrame'
import { onContextLost, onContextRestored, resyncViewport, setupScene, teardown } from './shelfScene'
import { prepareHorizontalPageDeletion, requestAddedPage, setHorizontalPageSnap } from './shelfLayout'
import { clearNewBookFlash, clearSpotlight, flashNewBooks, focusBook } from './shelfHighlights'
import { onClick, onContextMenu, onLostCapture, onPointerDown, onPointerLeave, onPointerMove, onPointerUp } from './shelfPointer'
import { watchShelfProps } from './shelfWatchers'

export type { Card, Shelf3DEmit, Shelf3DProps } from './shelfTypes'

const INPUT_EVENTS = [
  'pointerdown',
  'pointermove',
  'pointerup',
  'pointercancel',
  'pointerleave',
  'wheel',
  'scroll',
  'click',
  'contextmenu',
] as const

export function createShelfController(props: Shelf3DProps, emit: Shelf3DEmit) {
  const s = createShelfState(props, emit, (time, elapsed) => frameStep(s, time, elapsed))
  const { shell, canvas, loop, wake, scroll } = s
  const onShellScroll = () => scroll.onShellScroll(s.mode === 'pan' || s.mode === 'drag')
  const onWheel = (ev: WheelEvent) => scroll.onWheel(ev, now())
  const lost = (ev: Event) => onContextLost(s, ev)
  const restored = () => onContextRestored(s)
  const exposed = {
    focusBook: (id: string, options: { spotlight?: boolean } | boolean = {}) => focusBook(s, id, options),
    clearSpotlight: () => clearSpotlight(s),
    flashNewBooks: (ids: string[]) => flashNewBooks(s, ids),
    clearNewBookFlash: () => clearNewBookFlash(s),
    prepareHorizontalPageDeletion: (index: number) => prepareHorizontalPageDeletion(s, index),
    setHorizontalPageSnap: (index: number) => setHorizontalPageSnap(s, index),
    isBookAt: (x: number, y: number) => !!s.bookAt(x, y),
    resyncViewport: () => resyncViewport(s),
  }

  watchShelfProps(s)

  let observer: ResizeObserver | null = null
  let unregister = () => {}
  const mediaListeners: (() => void)[] = []
  function follow(query: string, target: { value: boolean }): void {
    if (typeof matchMedia !== 'function') return
    const mq = matchMedia(query)
    target.value = mq.matches
    const on = () => {
      target.value = mq.matches
    }
    mq.addEventListener?.('change', on)
    mediaListeners.push(() => mq.removeEventListener?.('change', on))
  }

  onMounted(() => {
    follow('(max-width: 760px)', s.compact)
    follow('(prefers-reduced-motion: reduce)', s.reducedMotion)
    setupScene(s)
    canvas.value?.addEventListener('webglcontextlost', lost)
    canvas.value?.addEventListener('webglcontextrestored', restored)
    observer = new ResizeObserver(() => {
      resyncViewport(s)
    })
    if (shell.value) observer.observe(shell.value)
    unregister = registerNewBookFocus({
      focusBook: (id, spotlight) => focusBook(s, id, { spotlight }),
      flashNewBooks: exposed.flashNewBooks,
      clearSpotlight: exposed.clearSpotlight,
    })
    // Input on the shelf, and any change of what it shows, wakes the frame loop.
    for (const type of INPUT_EVENTS) shell.value?.addEventListener(type, wake, { capture: true, passive: true })
    document.addEventListener('visibilitychange', loop.onVisibilityChange)
    wake()
  })
  onBeforeUnmount(() => {
    unregister()
    loop.stop()
    for (const type of INPUT_EVENTS) shell.value?.removeEventListener(type, wake, { capture: true })
    document.removeEventListener('visibilitychange', loop.onVisibilityChange)
    observer?.disconnect()
    for (const off of mediaListeners) off()
    for (const timer of [s.toastTimer, s.autoReportTimer, s.resizeLayoutTimer, s.restoreTimer]) clearTimeout(timer)
    scroll.dispose()
    canvas.value?.removeEventListener('webglcontextlost', lost)
    canvas.value?.removeEventListener('webglcontextrestored', restored)
    teardown(s)
  })

  return {
    shell,
    canvas,
    hopHost: s.hopHost,
    toast: s.toast,
    currentPage: s.currentPage,
    hoverBook: s.hoverBook,
    dragging: s.dragging,
    orbiting: s.orbiting,
    tooltip: s.tooltip,
    pageCount: s.pageCount,
    onWheel,
    onShellScroll,
    onClick: (ev: MouseEvent) => onClick(s, ev),
    onContextMenu: (ev: MouseEvent) => onContextMenu(s, ev),
    onPointerDown: (ev: PointerEvent) => onPointerDown(s, ev),
    onPointerMove: (ev: PointerEvent) => onPointerMove(s, ev),
    onPointerUp: (ev: PointerEvent) => onPointerUp(s, ev),
    onLostCapture: (ev: PointerEvent) => onLostCapture(s, ev),
    onPointerLeave: () => onPointerLeave(s),
    goToPage: (index: number, jump = false) => goToPage(s, index, jump),
    requestAddedPage: () => requestAddedPage(s),
    exposed,
  }
}
