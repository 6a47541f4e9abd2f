// The document reader's pure rules: slide restore and wrap-around, the shorter
// way to a jump, swipe and flick decisions, wheel zoom, fitting and panning,
// scroll positions and the PDF neighbour prefetch. Shared by the studio side
// and the sandboxed frame that lays the document out.
import type { ReadingProgressEntry } from '../shared/readingProgress'

export const BASE_SLIDE_WIDTH = 960
export const BASE_SLIDE_HEIGHT = 540
export const FIT_MARGIN = 32
export const MIN_FIT = 0.1
export const BUTTON_ZOOM = { min: 0.5, max: 3, step: 0.25 }
export const DOUBLE_CLICK_ZOOM = 2
export const WHEEL_ZOOM = { max: 3, exponent: 0.0022, snap: 1.12 }
export const CLICK_DELAY = 190
export const DOUBLE_CLICK_DISTANCE = 28
export const DOUBLE_CLICK_UNDO_WINDOW = 900
export const AFTER_DRAG_QUIET = 500
export const DRAG_DISTANCE = 5
export const WHEEL_TURN_GAP = 220
export const SWIPE = { start: 8, commitProgress: 0.3, commitSpeed: 0.42, speedMinProgress: 0.08, minTravel: 140 }
export const AUTOPLAY_INTERVALS = [3, 5, 10, 15, 30] as const
export const SAVE_DELAY = 900
export const WORD_ZOOM = { min: 0.3, max: 3, step: 0.1, widthMargin: 48 }

const round2 = (v: number) => Math.round(v * 100) / 100
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

/** Previous and next wrap around the ends of the slide show. */
export function wrapIndex(index: number, count: number): number {
  if (count <= 0) return 0
  return ((index % count) + count) % count
}

/** The way to a jumped-to slide: forward when that is at most half the show, else backward; 0 for the same slide. */
export function jumpDirection(current: number, target: number, count: number): 1 | -1 | 0 {
  if (count <= 0 || wrapIndex(target, count) === wrapIndex(current, count)) return 0
  return wrapIndex(target - current, count) <= count / 2 ? 1 : -1
}

/** Only the reader's own kinds of stored position count. */
export function documentEntry(entry: ReadingProgressEntry | null): ReadingProgressEntry | null {
  return entry && (entry.kind === 'document-slide' || entry.kind === 'document-scroll') ? entry : null
}

/** The starting slide: a stored slide that still exists, else the first. */
export function restoredSlide(entry: ReadingProgressEntry | null, count: number): number {
  const e = documentEntry(entry)
  if (!e || e.kind !== 'document-slide') return 0
  const n = Math.round(Number(e.position))
  return Number.isInteger(n) && n >= 0 && n <= count - 1 ? n : 0
}

export function slideEntry(index: number, count: number): Omit<ReadingProgressEntry, 'updatedAt'> {
  return { kind: 'document-slide', position: String(index), fraction: (index + 1) / count, label: `第 ${index + 1} 页 / 共 ${count} 页` }
}

/** The stored scroll fraction of a Word document, or 0 when there is none to restore. */
export function restoredScrollFraction(entry: ReadingProgressEntry | null): number {
  const e = documentEntry(entry)
  if (!e || e.kind !== 'document-scroll') return 0
  const v = Number(e.position)
  return Number.isFinite(v) && v > 0 ? v : 0
}

/** Where a restored fraction scrolls to, rounded and kept within the document. */
export function restoredScrollTop(fraction: number, scrollHeight: number, clientHeight: number): number {
  const room = Math.max(0, scrollHeight - clientHeight)
  return clamp(Math.round(fraction * room), 0, room)
}

/** A Word scroll position worth storing: only a document taller than its window (by more than 4 px), scrolled past its top. */
export function scrollEntry(scrollTop: number, scrollHeight: number, clientHeight: number): Omit<ReadingProgressEntry, 'updatedAt'> | null {
  const room = scrollHeight - clientHeight
  if (room <= 4) return null
  const fraction = clamp(scrollTop / room, 0, 1)
  if (!(fraction > 0)) return null
  return { kind: 'document-scroll', position: fraction.toFixed(4), fraction, label: `已读 ${Math.round(fraction * 100)}%` }
}

export function fitFactor(viewportWidth: number, viewportHeight: number, slideWidth: number, slideHeight: number): number {
  return Math.max(MIN_FIT, Math.min((viewportWidth - FIT_MARGIN) / slideWidth, (viewportHeight - FIT_MARGIN) / slideHeight))
}

/** The pan keeps the scaled slide covering the viewport on each axis. */
export function clampPan(offset: number, scaledSize: number, viewportSize: number): number {
  const limit = Math.max(0, (scaledSize - viewportSize) / 2)
  return clamp(offset, -limit, limit) || 0
}

export function buttonZoom(zoom: number, delta: number): number {
  return clamp(round2(zoom + delta), BUTTON_ZOOM.min, BUTTON_ZOOM.max)
}

/** The wheel's amount: the larger axis, in pixels (lines are 16, pages 100). */
export function wheelAmount(deltaX: number, deltaY: number, deltaMode: number): number {
  const raw = Math.abs(deltaY) >= Math.abs(deltaX) ? deltaY : deltaX
  return raw * (deltaMode === 1 ? 16 : deltaMode === 2 ? 100 : 1)
}

/**
 * The zoom after a frame's wheel amount while zoomed in: exponential, at most
 * 3, snapping to 1 below 1.12 (and never below 1); null when the change is too
 * small to matter.
 */
export function wheelZoom(zoom: number, amount: number): { zoom: number; snapped: boolean } | null {
  let next = Math.min(WHEEL_ZOOM.max, zoom * Math.exp(-amount * WHEEL_ZOOM.exponent))
  const snapped = next < WHEEL_ZOOM.snap
  next = snapped ? 1 : Math.max(1, next)
  if (Math.abs(next - zoom) < 0.001) return null
  return { zoom: next, snapped }
}

/** At zoom 1 the wheel turns pages: small amounts are ignored, and turns are at least 220 ms apart. */
export function wheelTurn(amount: number, now: number, lastTurnAt: number): 1 | -1 | 0 {
  if (Math.abs(amount) < 2 || now - lastTurnAt < WHEEL_TURN_GAP) return 0
  return amount > 0 ? 1 : -1
}

/** Keeps the point under the pointer (relative to the viewport centre) in place across a zoom change. */
export function zoomAroundPoint(offset: number, fromZoom: number, toZoom: number, point: number): number {
  const k = toZoom / fromZoom
  return k * offset + (1 - k) * point
}

/** The swipe's travel: the viewport width, at least 140 px. */
export function swipeTravel(viewportWidth: number): number {
  return Math.max(SWIPE.minTravel, viewportWidth)
}

/**
 * Whether a released swipe turns the page: far enough (30 %), or a flick
 * (0.42 px/ms in its own direction) past 8 %. A cancelled pointer never does.
 */
export function swipeStands(progress: number, speedInDirection: number, cancelled = false): boolean {
  if (cancelled) return false
  return progress >= SWIPE.commitProgress || (speedInDirection >= SWIPE.commitSpeed && progress >= SWIPE.speedMinProgress)
}

/** Once 8 px of horizontal travel is reached a swipe begins, unless the movement was mostly vertical. */
export function swipeBegins(dx: number, dy: number): 'wait' | 'begin' | 'drop' {
  if (Math.abs(dx) < SWIPE.start) return 'wait'
  return Math.abs(dy) >= Math.abs(dx) ? 'drop' : 'begin'
}

export function swipeFinishDurations(duration: number, progress: number): { commit: number; back: number } {
  return {
    commit: Math.round(Math.max(150, duration * (1 - progress) * 1.05)),
    back: Math.round(Math.max(220, duration * Math.max(0.28, progress) * 0.9)),
  }
}

/** "Page width" Word zoom: the container's room less 48 px over the page width, two decimals, within 0.3 .. 3. */
export function wordWidthZoom(parentWidth: number, pageWidth: number): number {
  return clamp(round2(Math.max(1, parentWidth - WORD_ZOOM.widthMargin) / Math.max(1, pageWidth)), WORD_ZOOM.min, WORD_ZOOM.max)
}

export function wordStepZoom(zoom: number, delta: number): number {
  return clamp(round2(zoom + delta), WORD_ZOOM.min, WORD_ZOOM.max)
}

/** The neighbours a PDF slide show renders ahead at idle time: none for a single page. */
export function prefetchNeighbours(index: number, count: number): number[] {
  if (count < 2) return []
  const next = wrapIndex(index + 1, count)
  const prev = wrapIndex(index - 1, count)
  return next === prev ? [next] : [next, prev]
}

/** The slide show's keys: previous, next, first and last. */
export function slideKeyAction(key: string, shift: boolean): 'prev' | 'next' | 'home' | 'end' | null {
  if (key === ' ' || key === 'Spacebar') return shift ? 'prev' : 'next'
  if (['ArrowLeft', 'ArrowUp', 'PageUp', 'Backspace'].includes(key) || key.toLowerCase() === 'p') return 'prev'
  if (['ArrowRight', 'ArrowDown', 'PageDown'].includes(key) || key.toLowerCase() === 'n') return 'next'
  if (key === 'Home') return 'home'
  if (key === 'End') return 'end'
  return null
}
