// The page background behind the book: colour, gradient, image, GIF, video or
// the animated canvas background (whose engine lives in ../canvas-bg/).
import { adjustLegacyAssetPath, cssUrl, getRuntimeBaseUrl, resolveRuntimeUrl } from './runtime-url.js'

const CANVAS_ID = 'qv-dynamic-background-canvas'
const VIDEO_ID = 'qv-dynamic-background-video'
const CANVAS_BG_BASE = '../canvas-bg/'
const CANVAS_BG_SCRIPTS = [
  'backgrounds.js',
  'canvas-bg.core.js',
  'canvas-bg.kit.js',
  'canvas-bg.shapes.js',
  'canvas-bg.layers.js',
  'canvas-bg.loader.js',
]
const DEFAULT_BACKDROP = [
  'radial-gradient(circle at top left, rgba(112, 176, 255, 0.18), transparent 22%)',
  'radial-gradient(circle at 85% 10%, rgba(255, 207, 139, 0.1), transparent 18%)',
  'radial-gradient(circle at 70% 70%, rgba(156, 230, 207, 0.08), transparent 22%)',
]

/** "#rgb"/"#rrggbb" with an alpha as rgba(); an invalid colour reads as 10, 13, 18. */
export function colorWithOpacity(color, opacity) {
  const hex = String(color ?? '')
    .trim()
    .replace(/^#/, '')
  let r = 10
  let g = 13
  let b = 18
  if (/^[0-9a-fA-F]{3}$/.test(hex)) {
    ;[r, g, b] = hex.split('').map((c) => parseInt(c + c, 16))
  } else if (/^[0-9a-fA-F]{6}$/.test(hex)) {
    ;[r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16))
  }
  return `rgba(${r}, ${g}, ${b}, ${opacity})`
}

export function resolveBackgroundAssetUrl(value) {
  const adjusted = adjustLegacyAssetPath(value)
  return adjusted ? resolveRuntimeUrl(adjusted, getRuntimeBaseUrl()) : ''
}

function appRoot() {
  return document.getElementById('qv-preview-app')
}

function setImportant(el, prop, value) {
  el.style.setProperty(prop, value, 'important')
}

function writeRootBackground({ color, image, size, position = 'center center', repeat = 'no-repeat' }) {
  const root = document.documentElement
  root.style.setProperty('--qv-preview-background-color', color)
  root.style.setProperty('--qv-preview-background-image', image)
  root.style.setProperty('--qv-preview-background-size', size)
  root.style.setProperty('--qv-preview-background-position', position)
  root.style.setProperty('--qv-preview-background-repeat', repeat)
}

function paintSurface(el, { color, image, size, position = 'center center', repeat = 'no-repeat' }) {
  if (!el) return
  if (color !== undefined) el.style.backgroundColor = color
  el.style.backgroundImage = image
  el.style.backgroundSize = size
  el.style.backgroundPosition = position
  el.style.backgroundRepeat = repeat
}

function layerElement(el) {
  const root = appRoot()
  setImportant(el, 'position', root ? 'absolute' : 'fixed')
  el.style.left = '0'
  el.style.top = '0'
  el.style.width = '100vw'
  el.style.height = '100vh'
  setImportant(el, 'z-index', '0')
  setImportant(el, 'pointer-events', 'none')
  if (root) {
    if (!root.style.position) root.style.position = 'fixed'
    root.style.isolation = 'isolate'
    setImportant(root, 'z-index', '10')
    root.style.backgroundColor = 'transparent'
    if (root.firstChild !== el) root.insertBefore(el, root.firstChild)
  } else if (document.body.firstChild !== el) {
    document.body.insertBefore(el, document.body.firstChild)
  }
  for (const shell of document.querySelectorAll('.qv-engine-shell')) {
    setImportant(shell, 'position', 'absolute')
    setImportant(shell, 'z-index', '2')
  }
}

/** Re-applies the background layers' position and z-order after the interface is built. */
export function refreshDynamicBackgroundLayering() {
  for (const id of [CANVAS_ID, VIDEO_ID]) {
    const el = document.getElementById(id)
    if (el) layerElement(el)
  }
}

// ---- canvas background -------------------------------------------------------

const loadedScripts = new Map()

function loadScriptOnce(src) {
  const absolute = new URL(src, document.baseURI).href
  if (loadedScripts.has(absolute)) return loadedScripts.get(absolute)
  const present = [...document.scripts].some((s) => s.src && s.src.split('?')[0] === absolute)
  const promise = present
    ? Promise.resolve()
    : new Promise((resolve, reject) => {
        const s = document.createElement('script')
        s.src = src
        s.async = false
        s.onload = () => resolve()
        s.onerror = () => reject(new Error(`failed to load ${src}`))
        document.head.appendChild(s)
      })
  loadedScripts.set(absolute, promise)
  promise.catch(() => loadedScripts.delete(absolute))
  return promise
}

export function removeCanvasBackground() {
  const controller = window.__qvDynamicBackgroundController
  try {
    const current = controller && typeof controller.currentBg === 'function' ? controller.currentBg() : controller?.currentBg
    if (current && typeof current.destroy === 'function') current.destroy()
    else if (controller && typeof controller.destroy === 'function') controller.destroy()
  } catch (error) {
    console.warn('[qv-preview-engine] dynamic background destroy failed', error)
  }
  window.__qvDynamicBackgroundController = null
  window.__qvDynamicBackgroundId = null
  document.getElementById(CANVAS_ID)?.remove()
}

// The controller being created by the first load; later calls wait for it
// and switch instead of starting a second engine on the same canvas.
let controllerPending = null

async function startOrSwitch(engine, id) {
  if (controllerPending) await controllerPending.catch(() => {})
  const running = window.__qvDynamicBackgroundController
  if (running && typeof running.switchTo === 'function') {
    // The loader starts the new background before retiring the old one; a
    // failed switch rejects here and the old background keeps running.
    await running.switchTo(id)
    return running
  }
  const controller = engine.initBackground(CANVAS_ID, id, { fps: 30, staticMode: false })
  controllerPending = Promise.resolve(controller?.ready).then(() => controller)
  try {
    await controllerPending
  } finally {
    controllerPending = null
  }
  return controller
}

export async function installDynamicBackground(id, color) {
  let canvas = document.getElementById(CANVAS_ID)
  if (!canvas) {
    canvas = document.createElement('canvas')
    canvas.id = CANVAS_ID
    canvas.setAttribute('aria-hidden', 'true')
  }
  canvas.style.backgroundColor = color
  layerElement(canvas)
  if (window.__qvDynamicBackgroundController && window.__qvDynamicBackgroundId === id) return
  try {
    for (const name of CANVAS_BG_SCRIPTS) await loadScriptOnce(CANVAS_BG_BASE + name)
    const engine = window.CanvasBg
    if (!engine || typeof engine.initBackground !== 'function') return
    if (typeof engine.setBasePath === 'function') engine.setBasePath(CANVAS_BG_BASE)
    const controller = await startOrSwitch(engine, id)
    window.__qvDynamicBackgroundController = controller ?? null
    window.__qvDynamicBackgroundId = id
  } catch (error) {
    console.warn('[qv-preview-engine] dynamic background failed', error)
  }
}

// ---- video background --------------------------------------------------------

let videoRetryInstalled = false

export function removeVideoBackground() {
  const video = document.getElementById(VIDEO_ID)
  if (!video) return
  try {
    video.pause()
  } catch {
    /* already stopped */
  }
  video.removeAttribute('src')
  try {
    video.load()
  } catch {
    /* nothing loaded */
  }
  video.remove()
}

function showVideoBackground(url, color) {
  let video = document.getElementById(VIDEO_ID)
  if (!video) {
    video = document.createElement('video')
    video.id = VIDEO_ID
    video.muted = true
    video.loop = true
    video.autoplay = true
    video.playsInline = true
    video.setAttribute('playsinline', '')
    video.preload = 'auto'
    video.style.objectFit = 'cover'
  }
  video.style.backgroundColor = color
  layerElement(video)
  const resolved = resolveBackgroundAssetUrl(url)
  if (video.getAttribute('src') !== resolved) {
    if (/^https?:/i.test(resolved)) video.setAttribute('crossorigin', 'anonymous')
    else video.removeAttribute('crossorigin')
    video.src = resolved
  }
  const play = () => video.play?.()?.catch?.(() => {})
  play()
  if (!videoRetryInstalled) {
    videoRetryInstalled = true
    const retry = () => {
      document
        .getElementById(VIDEO_ID)
        ?.play?.()
        ?.catch?.(() => {})
    }
    for (const type of ['pointerdown', 'keydown', 'touchstart']) window.addEventListener(type, retry, { once: true, passive: true })
  }
}

// ---- the whole background ----------------------------------------------------

export function applyBackgroundAppearance(config) {
  const c = config ?? {}
  let color = (typeof c.backgroundColor === 'string' && c.backgroundColor.trim()) || '#0a0d12'
  const opacity = Number(c.backgroundOpacity)
  if (Number.isFinite(opacity) && opacity < 0.999) color = colorWithOpacity(color, Math.max(0, opacity))
  const root = document.documentElement
  const body = document.body
  const app = appRoot()
  root.style.backgroundColor = color
  body.style.backgroundColor = color

  if (c.backgroundMode !== 'static') {
    writeRootBackground({ color: 'transparent', image: 'none', size: 'auto' })
    body.style.backgroundImage = 'none'
    if (app) app.style.backgroundImage = 'none'
    const source = c.dynamicBackgroundSource
    if (source === 'video') {
      removeCanvasBackground()
      if (c.backgroundVideoUrl) showVideoBackground(c.backgroundVideoUrl, color)
      else removeVideoBackground()
    } else if (source === 'gif') {
      removeCanvasBackground()
      removeVideoBackground()
      const url = c.backgroundGifUrl ? resolveBackgroundAssetUrl(c.backgroundGifUrl) : ''
      if (url) {
        const layer = { image: cssUrl(url), size: 'cover' }
        writeRootBackground({ color: 'transparent', ...layer })
        paintSurface(body, layer)
        paintSurface(app, layer)
      }
    } else {
      removeVideoBackground()
      void installDynamicBackground(c.dynamicBackgroundId || 'waves', color)
    }
    return
  }

  removeCanvasBackground()
  removeVideoBackground()
  let layer = { image: 'none', size: 'auto' }
  if (c.backgroundStaticType === 'gradient' && c.backgroundGradient) {
    layer = { image: c.backgroundGradient, size: 'cover' }
  } else if (c.backgroundStaticType === 'image' && c.backgroundImageUrl) {
    const url = resolveBackgroundAssetUrl(c.backgroundImageUrl)
    if (url) layer = { image: `linear-gradient(rgba(8,12,18,0.18), rgba(8,12,18,0.12)), ${cssUrl(url)}`, size: 'cover' }
  } else if (c.__qvUsesDefaultBackground && c.backgroundStaticType !== 'image') {
    // The custom property carries the colour as the last layer (for the
    // `background` shorthand); element styles take it as background colour.
    writeRootBackground({ color, image: [...DEFAULT_BACKDROP, color].join(', '), size: 'auto' })
    layer = { image: DEFAULT_BACKDROP.join(', '), size: 'auto' }
    paintSurface(body, { color, ...layer })
    paintSurface(app, { color, ...layer })
    return
  }
  writeRootBackground({ color, ...layer })
  paintSurface(body, { color, ...layer })
  paintSurface(app, { color, ...layer })
}
