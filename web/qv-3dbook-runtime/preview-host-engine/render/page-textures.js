// Page images as textures of the 3D book: page-shaped placeholder and paper
// canvases, the washed back-face preview, the shared texture cache and the
// sharpening added to the unlit page material.
import * as THREE from '../shared/three.js'
import { isCanvasMarkedDrawn } from '../shared/drawn-canvases.js'

/** Size of a page-shaped canvas for a page aspect and a requested long edge. */
export function pageCanvasSize(pageAspect, requestedLongEdge) {
  const raw = Number(pageAspect)
  const a = Math.min(2.4, Math.max(0.35, Number.isFinite(raw) && raw > 0 ? raw : 0.707))
  const L = Math.max(768, Math.round(requestedLongEdge))
  return a >= 1 ? { width: L, height: Math.max(420, Math.round(L / a)) } : { width: Math.max(420, Math.round(L * a)), height: L }
}

function makeCanvas(width, height) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

function paperGradient(ctx, w, stops) {
  const g = ctx.createLinearGradient(0, 0, w, 0)
  for (const [at, color] of stops) g.addColorStop(at, color)
  return g
}

const PLACEHOLDER_STOPS = [
  [0, 'rgba(0,0,0,0.07)'],
  [0.08, 'rgba(255,255,255,0.15)'],
  [0.55, 'rgba(255,255,255,0.03)'],
  [1, 'rgba(0,0,0,0.03)'],
]

export function createLoadingPlaceholderCanvas(pageAspect) {
  const { width, height } = pageCanvasSize(pageAspect, 1360)
  return makeCanvas(width, height)
}

/** Draws the loading placeholder with the spinner at `angle`. */
export function drawLoadingPlaceholder(canvas, { angle = 0, tint = '#ffffff', accent = '#8f8f8f' } = {}) {
  const ctx = canvas.getContext('2d')
  if (!ctx) return canvas
  const w = canvas.width
  const h = canvas.height
  ctx.fillStyle = tint
  ctx.fillRect(0, 0, w, h)
  ctx.fillStyle = paperGradient(ctx, w, PLACEHOLDER_STOPS)
  ctx.fillRect(0, 0, w, h)
  const radius = 0.07 * Math.min(w, h)
  const lineWidth = Math.max(8, 0.12 * radius)
  ctx.lineWidth = lineWidth
  ctx.strokeStyle = 'rgba(96,96,96,0.12)'
  ctx.beginPath()
  ctx.arc(w / 2, h / 2, radius, 0, Math.PI * 2)
  ctx.stroke()
  ctx.strokeStyle = accent
  ctx.lineCap = 'round'
  ctx.beginPath()
  ctx.arc(w / 2, h / 2, radius, angle, angle + 1.18 * Math.PI)
  ctx.stroke()
  return canvas
}

export function createErrorPlaceholderCanvas(pageAspect, text = 'Failed to load page') {
  const { width, height } = pageCanvasSize(pageAspect, 1360)
  return drawErrorPlaceholder(makeCanvas(width, height), text)
}

export function drawErrorPlaceholder(canvas, text = 'Failed to load page') {
  const ctx = canvas.getContext('2d')
  if (!ctx) return canvas
  const w = canvas.width
  const h = canvas.height
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, w, h)
  ctx.fillStyle = paperGradient(ctx, w, PLACEHOLDER_STOPS)
  ctx.fillRect(0, 0, w, h)
  const radius = 0.065 * Math.min(w, h)
  const cx = w * 0.5
  const cy = h * 0.47
  ctx.lineWidth = Math.max(7, 0.1 * radius)
  ctx.strokeStyle = 'rgba(171,54,54,0.82)'
  ctx.beginPath()
  ctx.arc(cx, cy, radius, 0, Math.PI * 2)
  ctx.stroke()
  ctx.fillStyle = 'rgba(151,39,39,0.9)'
  ctx.textAlign = 'center'
  ctx.textBaseline = 'middle'
  ctx.font = `600 ${Math.max(42, Math.round(1.05 * radius))}px "Segoe UI", "Microsoft YaHei", sans-serif`
  ctx.fillText('!', cx, cy)
  ctx.font = `${Math.max(24, Math.round(0.026 * h))}px "Microsoft YaHei", "Segoe UI", sans-serif`
  ctx.fillText(String(text), cx, h * 0.62)
  return canvas
}

export function createPaperBackCanvas(pageAspect) {
  const { width, height } = pageCanvasSize(pageAspect, 1200)
  const canvas = makeCanvas(width, height)
  const ctx = canvas.getContext('2d')
  if (ctx) {
    ctx.fillStyle = '#f0ebe2'
    ctx.fillRect(0, 0, width, height)
    ctx.fillStyle = paperGradient(ctx, width, [
      [0, 'rgba(0,0,0,0.08)'],
      [0.1, 'rgba(255,255,255,0.12)'],
      [0.52, 'rgba(255,255,255,0.04)'],
      [1, 'rgba(0,0,0,0.025)'],
    ])
    ctx.fillRect(0, 0, width, height)
  }
  return canvas
}

/** The page seen through the paper: the image washed out (its mirror is natural). */
export function drawWashedPreview(canvas, source) {
  const w = source.naturalWidth || source.width
  const h = source.naturalHeight || source.height
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w
    canvas.height = h
  }
  const ctx = canvas.getContext('2d')
  ctx.drawImage(source, 0, 0, w, h)
  ctx.fillStyle = 'rgba(255,255,255,0.72)'
  ctx.fillRect(0, 0, w, h)
  ctx.fillStyle = 'rgba(248,249,250,0.24)'
  ctx.fillRect(0, 0, w, h)
  return canvas
}

const notBlank = new WeakSet()

/** Whether a source can be drawn: more than 1 × 1 and, for canvases, not fully transparent. */
export function isDrawableSource(source) {
  if (!source) return false
  const w = source.naturalWidth || source.videoWidth || source.width || 0
  const h = source.naturalHeight || source.videoHeight || source.height || 0
  if (w <= 1 || h <= 1) return false
  const isCanvas = typeof HTMLCanvasElement !== 'undefined' && source instanceof HTMLCanvasElement
  const isOffscreen = typeof OffscreenCanvas !== 'undefined' && source instanceof OffscreenCanvas
  if (!isCanvas && !isOffscreen) return true
  // The page source marks the canvases it drew: no pixels need reading back.
  if (notBlank.has(source) || isCanvasMarkedDrawn(source)) return true
  let ctx = null
  try {
    ctx = source.getContext('2d', { willReadFrequently: false })
  } catch {
    ctx = null
  }
  if (!ctx) {
    // A canvas with another context kind cannot be probed; trust it.
    notBlank.add(source)
    return true
  }
  const probes = [
    [0.5, 0.5],
    [0.25, 0.25],
    [0.75, 0.25],
    [0.25, 0.75],
    [0.75, 0.75],
  ]
  for (const [fx, fy] of probes) {
    try {
      if (ctx.getImageData(Math.floor(w * fx), Math.floor(h * fy), 1, 1).data[3] > 0) {
        notBlank.add(source)
        return true
      }
    } catch {
      notBlank.add(source)
      return true
    }
  }
  return false
}

export function sourceKind(source) {
  const isCanvas =
    (typeof HTMLCanvasElement !== 'undefined' && source instanceof HTMLCanvasElement) ||
    (typeof OffscreenCanvas !== 'undefined' && source instanceof OffscreenCanvas)
  return isCanvas ? 'canvas' : 'image'
}

/** The shared sampling setup of page textures. */
export function configurePageTexture(texture, { back = false, rotate = false, anisotropy = 1 } = {}) {
  texture.generateMipmaps = true
  texture.minFilter = THREE.LinearMipmapLinearFilter
  texture.magFilter = THREE.LinearFilter
  texture.premultiplyAlpha = false
  texture.colorSpace = THREE.SRGBColorSpace
  texture.anisotropy = anisotropy
  // The anisotropy for slanted views; a page seen square on samples with less (view-sampling).
  texture.userData.qvAnisotropy = anisotropy
  if (back) {
    texture.wrapS = THREE.RepeatWrapping
    texture.repeat.x = -1
    texture.offset.x = 1
  } else {
    texture.wrapS = THREE.ClampToEdgeWrapping
    texture.repeat.x = 1
    texture.offset.x = 0
  }
  texture.wrapT = THREE.ClampToEdgeWrapping
  if (rotate) {
    texture.center.set(0.5, 0.5)
    texture.rotation = Math.PI / 2
  } else {
    texture.rotation = 0
  }
  return texture
}

/**
 * Textures shared by every card that shows the same source: source → variant
 * key → entry { texture, refs, tick, uploadedVersion }. Unreferenced entries
 * beyond the limit are disposed, least recently used first.
 */
export class PageTextureCache {
  constructor({ limit = 12, createTexture = (source) => new THREE.Texture(source) } = {}) {
    this.limit = limit
    this.createTexture = createTexture
    this.bySource = new Map()
    this.tick = 0
  }

  static variantKey({ face, kind, role = 'full', quality = 'base', anisotropy = 1, version = '' }) {
    return [face, kind, role, quality, `1:${anisotropy}:${quality}`, version].join('|')
  }

  get size() {
    let n = 0
    for (const variants of this.bySource.values()) n += variants.size
    return n
  }

  acquire(source, key) {
    let variants = this.bySource.get(source)
    if (!variants) {
      variants = new Map()
      this.bySource.set(source, variants)
    }
    let entry = variants.get(key)
    if (!entry) {
      const texture = this.createTexture(source)
      texture.needsUpdate = true
      entry = { source, key, texture, refs: 0, tick: 0, uploadedVersion: null }
      // Whoever uploads it (a draw, a commit, an idle pre-upload), the entry knows which version the GPU holds.
      texture.onUpdate = () => {
        if (texture.userData.qvVersion !== undefined) entry.uploadedVersion = texture.userData.qvVersion
      }
      variants.set(key, entry)
    }
    entry.refs += 1
    entry.tick = ++this.tick
    return entry
  }

  release(entry) {
    if (!entry) return
    entry.refs = Math.max(0, entry.refs - 1)
    entry.tick = ++this.tick
    this.evict()
  }

  evict() {
    while (this.size > this.limit) {
      let oldest = null
      for (const variants of this.bySource.values()) {
        for (const entry of variants.values()) if (entry.refs === 0 && (!oldest || entry.tick < oldest.tick)) oldest = entry
      }
      if (!oldest) return
      this.#remove(oldest)
    }
  }

  #remove(entry) {
    const variants = this.bySource.get(entry.source)
    variants?.delete(entry.key)
    if (variants && !variants.size) this.bySource.delete(entry.source)
    entry.texture.dispose?.()
  }

  clear() {
    for (const variants of this.bySource.values()) for (const entry of variants.values()) entry.texture.dispose?.()
    this.bySource.clear()
  }
}

/** Adds the sharpening filter to an unlit page material (strength and texel size update without recompiling). */
export function installPageSharpening(material) {
  const uniforms = { qvPageTexelSize: { value: new THREE.Vector2(1 / 1024, 1 / 1024) }, qvPageSharpenStrength: { value: 0 } }
  material.userData.qvSharpen = uniforms
  material.onBeforeCompile = (shader) => {
    shader.uniforms.qvPageTexelSize = uniforms.qvPageTexelSize
    shader.uniforms.qvPageSharpenStrength = uniforms.qvPageSharpenStrength
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nuniform vec2 qvPageTexelSize;\nuniform float qvPageSharpenStrength;')
      .replace(
        '#include <map_fragment>',
        `#ifdef USE_MAP
          vec4 sampledDiffuseColor = texture2D( map, vMapUv );
          if ( qvPageSharpenStrength > 0.0001 ) {
            vec3 qvN = texture2D( map, vMapUv + vec2( -qvPageTexelSize.x, 0.0 ) ).rgb
              + texture2D( map, vMapUv + vec2( qvPageTexelSize.x, 0.0 ) ).rgb
              + texture2D( map, vMapUv + vec2( 0.0, qvPageTexelSize.y ) ).rgb
              + texture2D( map, vMapUv + vec2( 0.0, -qvPageTexelSize.y ) ).rgb;
            sampledDiffuseColor.rgb = clamp( sampledDiffuseColor.rgb + ( sampledDiffuseColor.rgb - qvN * 0.25 ) * qvPageSharpenStrength, 0.0, 1.0 );
          }
          diffuseColor *= sampledDiffuseColor;
        #endif`,
      )
  }
  material.customProgramCacheKey = () => '|qv-page-sharpen-v1'
  return uniforms
}
