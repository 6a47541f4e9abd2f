// A wait on the test's own side (files on disk, processes, records read through the page): polls `check` until
// it answers a truthy value or the ceiling (on an ordinary machine, scaled by QV_TEST_TIME_SCALE) passes.
// Answers the last value; the caller's assertion says what was missing.
import { ceiling } from '../../../web/tests/time-scale.mjs'

export async function until(check, { timeout = 20_000, interval = 250 } = {}) {
  const deadline = Date.now() + ceiling(timeout)
  for (;;) {
    const value = await check()
    if (value || Date.now() > deadline) return value
    await new Promise((r) => setTimeout(r, interval))
  }
}
