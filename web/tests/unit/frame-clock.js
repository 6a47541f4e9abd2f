// Animation frames run by hand on a fake clock, for unit tests of code that
// animates with requestAnimationFrame and performance.now().
import { afterEach, beforeEach, vi } from 'vitest'

/**
 * Installs the fake clock around every test of the calling file. `run(ms, step)`
 * advances it by `step` ms at a time up to `ms`, runs the frames due at each
 * tick and lets promises settle between ticks.
 */
export function useFrameClock() {
  let clock = 0
  let queue = []
  beforeEach(() => {
    clock = 0
    queue = []
    vi.spyOn(performance, 'now').mockImplementation(() => clock)
    vi.stubGlobal('requestAnimationFrame', (fn) => queue.push(fn))
    vi.stubGlobal('cancelAnimationFrame', () => {})
  })
  afterEach(() => {
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
  })
  return async function run(ms, step = 16) {
    for (let t = 0; t <= ms; t += step) {
      clock += step
      const due = queue
      queue = []
      for (const fn of due) fn(clock)
      await Promise.resolve()
    }
  }
}
