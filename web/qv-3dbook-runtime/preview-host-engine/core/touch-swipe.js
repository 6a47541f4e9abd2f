// One-finger swipes on the reader's stage turn pages. When the renderer
// takes touches itself (drag turns), touches that start off its canvas are
// handed to it instead, and the whole gesture follows.
import { swipeStep } from './navigation.js'
import { TOUCH_IGNORED_SELECTOR } from '../shared/overlay-classes.js'

export function isInteractiveTouchTarget(target) {
  return target instanceof Element && !!target.closest(TOUCH_IGNORED_SELECTOR)
}

/**
 * reader: { renderer() → renderer, horizontal(), zoom(), swapped(), step(direction) }.
 * Answers a function that removes the listeners.
 */
export function installTouchSwipe(stage, reader) {
  let gesture = null
  const canvasOf = () => reader.renderer()?.renderer?.domElement ?? null
  const onCanvas = (e) => !!canvasOf() && e.target instanceof Node && canvasOf().contains(e.target)
  const forward = (type, e) => {
    const r = reader.renderer()
    if (!onCanvas(e) && r?.handleExternalTouchEvent?.(type, e)) e.preventDefault()
  }
  const start = (e) => {
    gesture = null
    if (isInteractiveTouchTarget(e.target)) return
    const r = reader.renderer()
    if (typeof r?.handleExternalTouchEvent === 'function') {
      const taken = !onCanvas(e) && r.handleExternalTouchEvent('touchstart', e)
      if (taken) e.preventDefault()
      gesture = { external: taken }
      return
    }
    if (e.touches.length !== 1) return
    const t = e.touches[0]
    gesture = { x: t.clientX, y: t.clientY, at: performance.now(), dx: 0, dy: 0 }
  }
  const move = (e) => {
    if (!gesture) return
    if (gesture.external !== undefined) {
      if (gesture.external) forward('touchmove', e)
      return
    }
    if (e.touches.length > 1) {
      gesture = null
      return
    }
    const t = e.touches[0]
    gesture.dx = t.clientX - gesture.x
    gesture.dy = t.clientY - gesture.y
    const horizontal = reader.horizontal()
    const along = Math.abs(horizontal ? gesture.dx : gesture.dy)
    const across = Math.abs(horizontal ? gesture.dy : gesture.dx)
    if (along > 10 && along > across * 1.15) e.preventDefault()
  }
  const end = (e) => {
    const g = gesture
    gesture = null
    if (!g) return
    if (g.external !== undefined) {
      if (g.external) forward(e.type, e)
      return
    }
    if (e.type === 'touchcancel') return
    const horizontal = reader.horizontal()
    const step = swipeStep({
      dx: g.dx,
      dy: g.dy,
      ms: performance.now() - g.at,
      axis: horizontal ? 'horizontal' : 'vertical',
      axisExtent: horizontal ? window.innerWidth : window.innerHeight,
      zoom: reader.zoom(),
      swapped: reader.swapped(),
    })
    if (step) reader.step(step)
  }
  const opts = { capture: true, passive: false }
  const pairs = [
    ['touchstart', start],
    ['touchmove', move],
    ['touchend', end],
    ['touchcancel', end],
  ]
  for (const [type, fn] of pairs) stage.addEventListener(type, fn, opts)
  return () => {
    for (const [type, fn] of pairs) stage.removeEventListener(type, fn, opts)
  }
}
