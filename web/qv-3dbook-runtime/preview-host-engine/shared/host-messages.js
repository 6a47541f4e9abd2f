// Messages from the reader to the page that hosts it (the studio preview).

export function hasParentHost() {
  try {
    return !!window.parent && window.parent !== window
  } catch {
    return false
  }
}

/** Posts { source: "qv-3dbook-preview", type, ...payload } to the parent; answers whether it was sent. */
export function postToHost(type, payload = {}) {
  if (!hasParentHost()) return false
  try {
    window.parent.postMessage({ ...payload, source: 'qv-3dbook-preview', type }, '*')
    return true
  } catch (error) {
    console.warn('[qv-preview-engine] posting to the host failed', error)
    return false
  }
}
