// Pointer input of the PDF slide show: a click turns to the next slide, a
// double click zooms (and takes back the turn its first click made), the
// wheel turns or, zoomed in, zooms, and a drag pans the zoomed slide.
import * as R from './docReaderRules'
import type { SlideStage, SlideStageState } from './slideStage'
import { createWheelZoomGather } from './wheelZoomGather'

const WHEEL_ZOOM_MS = 130

export interface PdfSlidePointerState extends SlideStageState {
  count: number
  index: number
  quietUntil: number
  lastWheelTurn: number
}

export interface PdfSlidePointerOptions {
  viewport: HTMLElement
  view: SlideStage
  swipeActive: () => boolean
  step: (direction: 1 | -1) => Promise<void>
  setZoom: (zoom: number, ms?: number, point?: { x: number; y: number }) => void
  /** Goes back to the slide the first click of a double click turned away from. */
  undoTurn: (index: number) => void
}

export function attachPdfSlidePointer(s: PdfSlidePointerState, o: PdfSlidePointerOptions) {
  const { viewport, view } = o
  // Below the snap threshold the slide returns to fit (pan 0), animated like any wheel zoom.
  const wheelZoom = createWheelZoomGather<{ x: number; y: number }>({
    zoom: () => s.zoom,
    apply(z, at) {
      if (!s.count) return
      if (z.snapped) {
        s.panX = s.panY = 0
        o.setZoom(1, WHEEL_ZOOM_MS)
      } else o.setZoom(z.zoom, WHEEL_ZOOM_MS, at)
    },
  })

  let pan: { id: number; x0: number; y0: number; px: number; py: number; dragged: boolean } | null = null
  let clickTimer: ReturnType<typeof setTimeout> | undefined
  let lastClick: { t: number; x: number; y: number } | null = null
  let undo: { index: number; t: number } | null = null
  const listeners: [string, EventListener, AddEventListenerOptions?][] = [
    [
      'pointerdown',
      ((e: PointerEvent) => {
        if ((e.pointerType === 'mouse' && e.button !== 0) || s.zoom <= 1) return
        pan = { id: e.pointerId, x0: e.clientX, y0: e.clientY, px: s.panX, py: s.panY, dragged: false }
      }) as EventListener,
    ],
    [
      'pointermove',
      ((e: PointerEvent) => {
        if (pan?.id !== e.pointerId) return
        const dx = e.clientX - pan.x0
        const dy = e.clientY - pan.y0
        if (Math.abs(dx) > R.DRAG_DISTANCE || Math.abs(dy) > R.DRAG_DISTANCE) pan.dragged = true
        s.panX = pan.px + dx
        s.panY = pan.py + dy
        view.clampPans()
        view.apply()
      }) as EventListener,
    ],
    [
      'pointerup',
      ((e: PointerEvent) => {
        if (pan?.id !== e.pointerId) return
        if (pan.dragged) s.quietUntil = performance.now() + R.AFTER_DRAG_QUIET
        pan = null
      }) as EventListener,
    ],
    [
      'click',
      ((e: MouseEvent) => {
        if (performance.now() < s.quietUntil || !s.count) return
        const prev = lastClick
        const now = performance.now()
        lastClick = { t: now, x: e.clientX, y: e.clientY }
        if (
          prev &&
          now - prev.t <= R.CLICK_DELAY &&
          Math.abs(e.clientX - prev.x) <= R.DOUBLE_CLICK_DISTANCE &&
          Math.abs(e.clientY - prev.y) <= R.DOUBLE_CLICK_DISTANCE
        )
          return clearTimeout(clickTimer)
        if (s.zoom > 1) return
        const before = s.index
        clearTimeout(clickTimer)
        clickTimer = setTimeout(() => {
          undo = { index: before, t: performance.now() }
          void o.step(1)
        }, R.CLICK_DELAY)
      }) as EventListener,
    ],
    [
      'dblclick',
      ((e: MouseEvent) => {
        if (performance.now() < s.quietUntil || !s.count) return
        clearTimeout(clickTimer)
        if (undo && performance.now() - undo.t <= R.DOUBLE_CLICK_UNDO_WINDOW && undo.index !== s.index) o.undoTurn(undo.index)
        undo = null
        if (s.zoom > 1) o.setZoom(1)
        else o.setZoom(R.DOUBLE_CLICK_ZOOM, 230, view.centreOffset(e))
      }) as EventListener,
    ],
    [
      'wheel',
      ((e: WheelEvent) => {
        e.preventDefault()
        if (pan || o.swipeActive() || !s.count) return
        const amount = R.wheelAmount(e.deltaX, e.deltaY, e.deltaMode)
        if (s.zoom > 1) return wheelZoom.add(amount, view.centreOffset(e))
        const d = R.wheelTurn(amount, performance.now(), s.lastWheelTurn)
        if (d) {
          s.lastWheelTurn = performance.now()
          void o.step(d)
        }
      }) as EventListener,
      { passive: false },
    ],
  ]
  for (const [type, fn, opts] of listeners) viewport.addEventListener(type, fn, opts)
  return {
    detach() {
      clearTimeout(clickTimer)
      wheelZoom.cancel()
      for (const [type, fn, opts] of listeners) viewport.removeEventListener(type, fn, opts)
    },
  }
}
