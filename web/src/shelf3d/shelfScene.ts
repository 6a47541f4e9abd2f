// The shelf's scene: set up on a canvas, torn down, kept at the shell's size,
// and rebuilt after the WebGL context was lost and given back.
import * as THREE from 'three'
import { TEXT } from './sceneText'
import { createShelfLook } from './look/shelfLook'
import { requestLayout, runLayoutIfDue } from './shelfLayout'
import { endHops, now, showToast, type ShelfState } from './shelfState'

export function setupScene(s: ShelfState): void {
  if (!s.canvas.value || !s.shell.value) return
  try {
    s.look = createShelfLook(s.canvas.value, { theme: s.props.theme, view: s.view.value, light: s.light.value, wake: s.wake })
  } catch (error) {
    // Without WebGL the page navigation still works; nothing is drawn.
    console.warn(TEXT.webglUnavailableWarn, error)
    s.look = null
    return
  }
  s.shelfGroup = new THREE.Group()
  s.look.scene.add(s.shelfGroup)
  syncViewport(s)
  s.lastGeometryKey = ''
  s.lastStructureKey = ''
  requestLayout(s, true)
  runLayoutIfDue(s, now())
}

export function teardown(s: ShelfState): void {
  clearTimeout(s.autoReportTimer)
  endHops(s)
  for (const st of s.books.values()) st.visual.dispose()
  s.books.clear()
  s.boards.clear()
  s.rows = []
  if (s.shelfGroup && s.look) s.look.scene.remove(s.shelfGroup)
  s.shelfGroup = null
  s.look?.dispose()
  s.look = null
}

/** Measures the shell; answers whether its size or pixel ratio changed. */
function syncViewport(s: ShelfState): boolean {
  const shell = s.shell.value
  if (!shell) return false
  const w = shell.clientWidth,
    h = shell.clientHeight
  const dpr = Math.min(window.devicePixelRatio || 1, 2)
  const { viewportSize } = s
  const changed = w !== viewportSize.w || h !== viewportSize.h || dpr !== viewportSize.dpr
  s.viewportSize = { w, h, dpr }
  shell.style.setProperty('--shelf3d-viewport-width', `${w}px`)
  shell.style.setProperty('--shelf3d-viewport-height', `${h}px`)
  if (changed && s.look && w > 0 && h > 0) s.look.setSize(w, h)
  return changed
}

/** Follows a change of the shell's size: draws at once, lays out again shortly after. */
export function resyncViewport(s: ShelfState): boolean {
  if (!syncViewport(s)) return false // the size observer's first report and unchanged sizes wake nothing
  s.wake()
  // Pictures of hopping books laid over the old size would stand in the wrong place.
  endHops(s)
  if (s.look && !s.paused) {
    try {
      s.look.render()
    } catch {
      /* the frame loop reports render failures */
    }
  }
  clearTimeout(s.resizeLayoutTimer)
  s.resizeLayoutTimer = setTimeout(() => requestLayout(s), 140)
  return true
}

export function onContextLost(s: ShelfState, ev: Event): void {
  ev.preventDefault()
  endHops(s)
  s.paused = true
  console.warn(TEXT.contextLostWarn)
  showToast(s, TEXT.recovering, 6000, false)
}

export function onContextRestored(s: ShelfState): void {
  console.info(TEXT.contextRestoredNote)
  clearTimeout(s.restoreTimer)
  s.restoreTimer = setTimeout(() => {
    teardown(s)
    s.viewportSize = { w: 0, h: 0, dpr: 0 }
    setupScene(s)
    s.paused = false
    showToast(s, TEXT.recovered, 2600)
  }, 120)
}
