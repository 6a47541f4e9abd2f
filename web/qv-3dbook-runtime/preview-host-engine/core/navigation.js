// Navigation rules of the reader as plain functions: turn kinds and
// durations, zoom steps and limits, the key map, swipes and the boundary
// toast. The application object applies them; these only decide.

export const BOOK_ZOOM_PRESETS = Object.freeze([1, 2, 4])
export const BOUNDARY_TOAST_MS = 2000

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

/** Flip speed as the durations use it: 0.25..3, 1 when not a positive number. */
export function normalizeFlipSpeed(value) {
  const n = Number(value)
  return Number.isFinite(n) && n > 0 ? clamp(n, 0.25, 3) : 1
}

/** Kind and duration (ms) of the move between two display pages. */
export function describeTransition({ from, to, readingMode = 'book', focusShift = false, effect = '', flipSpeed = 1 }) {
  const speed = normalizeFlipSpeed(flipSpeed)
  const steps = Math.max(1, Math.abs(to - from))
  const direction = to >= from ? 'forward' : 'backward'
  if (to === from) return { kind: 'none', direction, steps, duration: 0 }
  if (focusShift) return { kind: 'focus-shift', direction, steps, duration: Math.max(100, Math.round(320 / speed)) }
  const kind = readingMode === 'document' ? 'document-scroll' : readingMode === 'slideshow' ? 'slideshow' : 'spread-flip'
  let base = 760 + Math.min(720, (steps - 1) * 90)
  if (effect === 'ring-focus-album') base = Math.max(base, 1200 + Math.min(720, (steps - 1) * 90))
  else if (effect === 'timeline-track') base = Math.max(base, 920 + Math.min(780, (steps - 1) * 70))
  else if (effect === 'depth-tunnel-track') base = Math.max(base, 900 + Math.min(800, (steps - 1) * 54))
  return { kind, direction, steps, duration: Math.max(120, Math.round(base / speed)) }
}

/** Whether the interface's previous/next (and first/last) are swapped: right-to-left double books. */
export function toolbarSwapped({ rtl, pageSpreadMode }) {
  return rtl === true && pageSpreadMode !== 'single'
}

/** Whether page taps are swapped: right-to-left double books on a horizontal axis. */
export function tapsSwapped({ rtl, pageSpreadMode, pageFlipAxis }) {
  return toolbarSwapped({ rtl, pageSpreadMode }) && pageFlipAxis !== 'vertical'
}

/** The boundary toast of a refused step. */
export function boundaryToastKey(direction) {
  return direction === 'backward' ? 'alreadyFirstPage' : 'alreadyLastPage'
}

// ---- zoom ----------------------------------------------------------------------------

export function zoomLimits(readingMode) {
  return readingMode === 'document' ? { min: 0.5, max: 6 } : { min: 1, max: 4 }
}

export function clampZoom(level, readingMode) {
  const { min, max } = zoomLimits(readingMode)
  const n = Number(level)
  return clamp(Number.isFinite(n) ? n : 1, min, max)
}

/** The next zoom of the zoom buttons: book and slideshow step through the presets, documents multiply. */
export function nextZoomStep(current, direction, readingMode = 'book') {
  const z = Number(current) || 1
  if (readingMode === 'document') return clampZoom(direction === 'in' ? z * 1.18 : z / 1.18, readingMode)
  if (direction === 'in') return BOOK_ZOOM_PRESETS.find((p) => p > z + 0.05) ?? 4
  return [...BOOK_ZOOM_PRESETS].reverse().find((p) => p < z - 0.05) ?? 1
}

export function zoomDuration(readingMode) {
  return Math.max(120, readingMode === 'document' ? 320 : 240)
}

/** Zoom target of a double tap on a page. */
export function doubleTapZoom(current) {
  return current <= 1.001 ? 2 : 1
}

/** Zoom after a wheel gesture with the zoom modifier; null when the delta is too small. */
export function wheelZoomTarget(current, delta, readingMode = 'book') {
  const d = Number(delta)
  if (!Number.isFinite(d) || Math.abs(d) < 1) return null
  const step = readingMode === 'document' ? 1.08 : 1.12
  const n = clamp(Math.abs(d) / 120, 0.08, 1.5)
  const factor = step ** n
  const out = d > 0
  const { min } = zoomLimits(readingMode)
  let next = clampZoom(out ? current / factor : current * factor, readingMode)
  if (out && next - min <= 0.015) next = min
  return next
}

// ---- keys ----------------------------------------------------------------------------

const KEY_ACTIONS = {
  ArrowLeft: 'backward',
  ArrowUp: 'backward',
  PageUp: 'backward',
  ArrowRight: 'forward',
  ArrowDown: 'forward',
  PageDown: 'forward',
  ' ': 'forward',
  Spacebar: 'forward',
  Home: 'first',
  End: 'last',
  '+': 'zoomIn',
  '=': 'zoomIn',
  '-': 'zoomOut',
  _: 'zoomOut',
  0: 'zoomReset',
}
const CODE_ACTIONS = { NumpadAdd: 'zoomIn', NumpadSubtract: 'zoomOut', Numpad0: 'zoomReset', Space: 'forward' }
const LETTER_ACTIONS = { a: 'autoplay', m: 'sound', f: 'fullscreen' }

/**
 * The action of a key press, or null. Arrow keys never follow the reading
 * direction. `context`: { repeat, ctrl, meta, alt, editable, dialogOpen }.
 */
export function keyAction(key, code = '', context = {}) {
  if (key === 'F11') return context.repeat ? null : 'fullscreen'
  if (key === 'Escape' || key === 'Esc') return 'escape'
  if (context.ctrl || context.meta || context.alt || context.editable || context.dialogOpen) return null
  const letter = typeof key === 'string' && key.length === 1 ? key.toLowerCase() : ''
  if (LETTER_ACTIONS[letter]) return context.repeat ? null : LETTER_ACTIONS[letter]
  return CODE_ACTIONS[code] ?? KEY_ACTIONS[key] ?? null
}

// ---- touch swipe ---------------------------------------------------------------------

/**
 * The step of a finished one-finger swipe, or null. `dx`/`dy` in pixels,
 * `ms` the gesture's duration, `axisExtent` the window size along the axis.
 */
export function swipeStep({ dx, dy, ms, axis = 'horizontal', axisExtent, zoom = 1, swapped = false }) {
  if (zoom > 1.01) return null
  const along = axis === 'vertical' ? dy : dx
  const across = axis === 'vertical' ? dx : dy
  const distance = Math.abs(along)
  const minDistance = Math.max(42, Math.min(90, 0.08 * axisExtent))
  const speed = distance / Math.max(1, ms)
  if (distance < minDistance && speed < 0.42) return null
  if (distance < Math.abs(across) * 1.08) return null
  // A swipe towards the start of the axis (leftward or upward) reads on.
  const forward = along < 0
  return forward !== swapped ? 'forward' : 'backward'
}
