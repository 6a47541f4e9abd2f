// Runs before the engine: the host-API registry, the configuration lookup,
// the host-aware external-link opener, debug switch and frame radius.
import { readPreviewQueryConfigFor } from '../../preview-host-engine/shared/query-config.js'
import { normalizeExternalUrl } from '../../preview-host-engine/shared/runtime-url.js'

// Debug logging is fixed once, from the page's own switch.
if (window.__QV_RUNTIME_DEBUG__ === undefined) {
  let on = false
  try {
    on = new URLSearchParams(window.location.search).get('debug') === '1'
  } catch {
    on = false
  }
  window.__QV_RUNTIME_DEBUG__ = on
}

// ---- host API registry ---------------------------------------------------------
const registry = window.__QV_PREVIEW_HOST__ && typeof window.__QV_PREVIEW_HOST__ === 'object' ? window.__QV_PREVIEW_HOST__ : {}
registry.apiNames = Array.isArray(registry.apiNames) ? registry.apiNames : []
registry.notes = Array.isArray(registry.notes) ? registry.notes : []
registry.apiDescriptions = registry.apiDescriptions && typeof registry.apiDescriptions === 'object' ? registry.apiDescriptions : {}
window.__QV_PREVIEW_HOST__ = registry

window.__qvExposePreviewHostApi = function exposePreviewHostApi(name, value) {
  const key = String(name)
  if (!registry.apiNames.includes(key)) registry.apiNames.push(key)
  registry[key] = value
  window[key] = value
  return value
}

// ---- configuration lookup --------------------------------------------------------
if (typeof window.readPreviewQueryConfig !== 'function') {
  window.readPreviewQueryConfig = () => readPreviewQueryConfigFor(window)
}

// ---- external links ----------------------------------------------------------------
function postToHost(target, url) {
  if (!target || target === window) return false
  try {
    target.postMessage({ source: 'qv-3dbook-preview', type: 'qv-open-external', url }, '*')
    return true
  } catch (error) {
    console.warn('[QV-PREVIEW-BOOT] posting to the host failed', error)
    return false
  }
}

function openWindow(url) {
  let opened = false
  try {
    // With "noopener" the answer is null even on success; it is never used to retry.
    window.open(url, '_blank', 'noopener,noreferrer')
    opened = true
  } catch {
    opened = false
  }
  if (opened) return true
  try {
    const a = document.createElement('a')
    a.href = url
    a.target = '_blank'
    a.rel = 'noopener noreferrer'
    a.style.display = 'none'
    document.body.appendChild(a)
    a.click()
    a.remove()
    return true
  } catch {
    return false
  }
}

window.__qvExposePreviewHostApi('__qvRequestHostExternalOpen', function requestHostExternalOpen(value) {
  const url = normalizeExternalUrl(value)
  if (!url) return false
  if (postToHost(window.parent, url)) return true
  if (postToHost(window.top, url)) return true
  return openWindow(url)
})
registry.apiDescriptions.__qvRequestHostExternalOpen = 'Opens an http, https or mailto address outside the reader.'

// ---- host frame radius ---------------------------------------------------------------
function syncFrameRadius() {
  let radius = '0px'
  try {
    const frame = window.frameElement
    if (frame && window.parent && window.parent.getComputedStyle) {
      const value = window.parent.getComputedStyle(frame).borderRadius
      if (value) radius = value
    }
  } catch {
    radius = '0px'
  }
  document.documentElement.style.setProperty('--qv-host-frame-radius', radius)
  document.body?.style.setProperty('--qv-host-frame-radius', radius)
}
syncFrameRadius()
window.addEventListener('load', syncFrameRadius)
window.addEventListener('resize', syncFrameRadius)
