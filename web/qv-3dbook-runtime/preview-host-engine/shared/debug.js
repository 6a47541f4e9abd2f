// Debug logging of the engine: on when window.__QV_RUNTIME_DEBUG__ is set
// (its truth value), else when the page address has debug=1.

export function isDebugEnabled() {
  if (typeof window === 'undefined') return false
  if (window.__QV_RUNTIME_DEBUG__ !== undefined) return !!window.__QV_RUNTIME_DEBUG__
  try {
    return new URLSearchParams(window.location.search).get('debug') === '1'
  } catch {
    return false
  }
}

export function logDebug(message, payload) {
  if (!isDebugEnabled()) return
  if (payload === undefined) console.log('[qv-preview-engine]', message)
  else console.log('[qv-preview-engine]', message, payload)
}

export function logTraceLine(line) {
  if (isDebugEnabled()) console.log(line)
}
