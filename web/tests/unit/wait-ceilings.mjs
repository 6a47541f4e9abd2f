// Vitest setup: vi.waitFor and vi.waitUntil wait up to their ceiling (1 s unless a test gives one) scaled
// by QV_TEST_TIME_SCALE, like every other wait of the tests, so a slow, busy machine does not fail a
// condition that only came late.
import { vi } from 'vitest'
import { ceiling } from '../time-scale.mjs'

const DEFAULT_TIMEOUT = 1000

function scaled(options) {
  if (typeof options === 'number') return ceiling(options)
  return { ...options, timeout: ceiling(options?.timeout ?? DEFAULT_TIMEOUT) }
}

// Wrapped once, also where test files share one module graph (no isolation).
if (!vi.waitFor.scaled) {
  const { waitFor, waitUntil } = vi
  vi.waitFor = Object.assign((callback, options) => waitFor(callback, scaled(options)), { scaled: true })
  vi.waitUntil = Object.assign((callback, options) => waitUntil(callback, scaled(options)), { scaled: true })
}
