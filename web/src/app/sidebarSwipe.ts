// A leftward swipe that starts on the open shelf sidebar or on the shelf canvas
// closes the sidebar; the move that closes it and the click that follows the
// release belong to the swipe, not to the shelf underneath.

export const SWIPE_MIN_PX = 54
export const SWIPE_SLOPE = 1.18
export const SWIPE_CLICK_GRACE_MS = 450

export interface SidebarSwipe {
  /** A press: tracked only while the sidebar is open and it starts on a tracked surface. */
  down(pointerId: number, x: number, y: number, sidebarOpen: boolean, onTrackedSurface: boolean): void
  /** A move: 'close' the first time the swipe qualifies, 'swallow' for later moves of that press. */
  move(pointerId: number, x: number, y: number): 'none' | 'close' | 'swallow'
  up(pointerId: number, now: number): void
  /** Whether a click at this time ends a swipe and must be swallowed (answers true once). */
  takeClick(now: number): boolean
}

export function createSidebarSwipe(): SidebarSwipe {
  let press: { id: number; x: number; y: number; closed: boolean } | null = null
  let swallowUntil = 0
  return {
    down(pointerId, x, y, sidebarOpen, onTrackedSurface) {
      press = sidebarOpen && onTrackedSurface ? { id: pointerId, x, y, closed: false } : null
    },
    move(pointerId, x, y) {
      if (!press || press.id !== pointerId) return 'none'
      if (press.closed) return 'swallow'
      const dx = press.x - x
      const dy = Math.abs(y - press.y)
      if (dx < SWIPE_MIN_PX || dx < dy * SWIPE_SLOPE) return 'none'
      press.closed = true
      return 'close'
    },
    up(pointerId, now) {
      if (!press || press.id !== pointerId) return
      if (press.closed) swallowUntil = now + SWIPE_CLICK_GRACE_MS
      press = null
    },
    takeClick(now) {
      if (now > swallowUntil) return false
      swallowUntil = 0
      return true
    },
  }
}
