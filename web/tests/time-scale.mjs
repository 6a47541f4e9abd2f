// How long the tests wait before they call a condition missed. Every wait ceiling of the tests — Vitest's
// test time-out and its waitFor, the browser tests' Playwright waits, the real-studio lane's WebDriver
// waits, the native end-to-end scripts — is written for an ordinary machine and multiplied by one setting:
// QV_TEST_TIME_SCALE (default 3; e.g. 10 on a slow, shared machine). Waits end as soon as their condition
// holds, so a large scale costs time only when a test fails.
const DEFAULT_SCALE = 3

function readScale() {
  const raw = typeof process === 'undefined' ? undefined : process.env.QV_TEST_TIME_SCALE
  const value = Number(raw)
  return raw && Number.isFinite(value) && value > 0 ? value : DEFAULT_SCALE
}

export const timeScale = readScale()

/** A wait ceiling of `ms` on an ordinary machine, scaled for this one. */
export function ceiling(ms) {
  return Math.round(ms * timeScale)
}
