// The loading overlay's state: visible or hidden, its status line, and the
// minimum time it stays up after the engine script started.

export const LOADING_MIN_VISIBLE_MS = 900

function overlay() {
  return document.getElementById('qv-preview-loading')
}

function doubleFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())))
}

export function setLoadingStatus(text) {
  const status = document.getElementById('qv-preview-loading-status')
  if (status) status.textContent = String(text ?? '')
}

export function showLoadingOverlay() {
  const el = overlay()
  if (el) el.dataset.state = 'visible'
  document.body?.classList.add('qv-preview-booting')
  window.__QV_PREVIEW_LOADING_VISIBLE_SINCE__ = performance.now()
}

export function hideLoadingOverlay() {
  const el = overlay()
  if (el) el.dataset.state = 'hidden'
  document.body?.classList.remove('qv-preview-booting')
  document.documentElement.classList.remove('qv-preview-shell-pending')
  window.__QV_INITIAL_LOADING_SHELL_RELEASED__ = true
}

/** Hides the overlay once it has been up LOADING_MIN_VISIBLE_MS since `startedAt`, then a double frame. */
export async function releaseLoadingOverlay(startedAt, statusText) {
  const since = Math.max(Number(startedAt) || 0, Number(window.__QV_PREVIEW_LOADING_VISIBLE_SINCE__) || 0)
  const wait = LOADING_MIN_VISIBLE_MS - (performance.now() - since)
  if (wait > 0) await new Promise((r) => setTimeout(r, wait))
  await doubleFrame()
  if (statusText) setLoadingStatus(statusText)
  hideLoadingOverlay()
}
