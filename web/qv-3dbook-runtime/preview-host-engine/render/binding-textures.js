// Overlay textures of the bindings: transparent gradients and details drawn
// once into canvases that every card shares. Each gradient runs across the
// width, starting at the spine edge (x 0).
import * as THREE from '../shared/three.js'

function makeCanvas(width, height) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

function fillStops(ctx, w, h, stops) {
  const g = ctx.createLinearGradient(0, 0, w, 0)
  for (const [at, color] of stops) g.addColorStop(at, color)
  ctx.fillStyle = g
  ctx.fillRect(0, 0, w, h)
}

/** A highlight band: transparent at the spine, `color` at `peak`, gone by `end`. */
function fillPeak(ctx, w, h, peak, end, color, start = 0) {
  const transparent = color.replace(/[\d.]+\)$/, '0)')
  fillStops(ctx, w, h, [
    [start, transparent],
    [peak, color],
    [end, transparent],
    [1, transparent],
  ])
}

export function drawInnerSpineShadow(canvas = makeCanvas(384, 1024)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  fillStops(ctx, w, h, [
    [0, 'rgba(28,18,12,0.48)'],
    [0.06, 'rgba(22,14,8,0.34)'],
    [0.16, 'rgba(0,0,0,0.18)'],
    [0.24, 'rgba(0,0,0,0.07)'],
    [0.42, 'rgba(0,0,0,0)'],
    [1, 'rgba(0,0,0,0)'],
  ])
  fillPeak(ctx, w, h, 0.11, 0.32, 'rgba(255,248,235,0.05)')
  return canvas
}

export function drawHardInnerShadow(canvas = makeCanvas(360, 1024)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  fillStops(ctx, w, h, [
    [0, 'rgba(18,11,7,0.42)'],
    [0.04, 'rgba(14,9,6,0.28)'],
    [0.095, 'rgba(0,0,0,0.13)'],
    [0.145, 'rgba(0,0,0,0.05)'],
    [0.22, 'rgba(0,0,0,0)'],
    [1, 'rgba(0,0,0,0)'],
  ])
  fillPeak(ctx, w, h, 0.05, 0.18, 'rgba(255,248,236,0.046)')
  return canvas
}

export function drawSaddleOuter(canvas = makeCanvas(420, 1024)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  fillStops(ctx, w, h, [
    [0, 'rgba(36,36,36,0.98)'],
    [0.02, 'rgba(36,36,36,0)'],
    [1, 'rgba(36,36,36,0)'],
  ])
  fillPeak(ctx, w, h, 0.009, 0.032, 'rgba(255,250,240,0.18)')
  fillPeak(ctx, w, h, 0.015, 0.04, 'rgba(255,249,240,0.15)')
  return canvas
}

export function drawGlueOuter(canvas = makeCanvas(420, 1024)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  fillStops(ctx, w, h, [
    [0, 'rgba(15,10,7,0.82)'],
    [0.002, 'rgba(12,8,6,0.62)'],
    [0.006, 'rgba(0,0,0,0.22)'],
    [0.012, 'rgba(0,0,0,0.05)'],
    [0.018, 'rgba(0,0,0,0)'],
    [1, 'rgba(0,0,0,0)'],
  ])
  fillPeak(ctx, w, h, 0.002, 0.011, 'rgba(255,247,224,0.6)')
  for (const [x, color] of [
    [0, 'rgba(22,14,8,0.42)'],
    [1, 'rgba(255,248,228,0.62)'],
    [2, 'rgba(255,255,255,0.28)'],
  ]) {
    ctx.fillStyle = color
    ctx.fillRect(x, 0, 1, h)
  }
  return canvas
}

export function drawHardcoverOuter(canvas = makeCanvas(560, 1024)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  fillStops(ctx, w, h, [
    [0, 'rgba(6,6,6,0.28)'],
    [0.03, 'rgba(6,6,6,0)'],
    [1, 'rgba(6,6,6,0)'],
  ])
  fillStops(ctx, w, h, [
    [0, 'rgba(255,255,255,0)'],
    [0.01, 'rgba(255,255,255,0.085)'],
    [0.028, 'rgba(0,0,0,0.06)'],
    [0.04, 'rgba(0,0,0,0)'],
    [1, 'rgba(0,0,0,0)'],
  ])
  fillPeak(ctx, w, h, 0.029, 0.076, 'rgba(0,0,0,0.24)', 0.012)
  let white = true
  for (let x = 0; x < 0.05 * w; x += 10) {
    ctx.fillStyle = white ? 'rgba(255,255,255,0.018)' : 'rgba(0,0,0,0.018)'
    ctx.fillRect(x, 0, 1, h)
    white = !white
  }
  return canvas
}

function roundedRect(ctx, x, y, w, h, r) {
  ctx.beginPath()
  ctx.moveTo(x + r, y)
  ctx.arcTo(x + w, y, x + w, y + h, r)
  ctx.arcTo(x + w, y + h, x, y + h, r)
  ctx.arcTo(x, y + h, x, y, r)
  ctx.arcTo(x, y, x + w, y, r)
  ctx.closePath()
}

export function drawStaples(canvas = makeCanvas(320, 1024)) {
  const ctx = canvas.getContext('2d')
  const { height: h } = canvas
  const sw = 24
  const sh = 82
  const cx = 20
  for (const at of [0.27, 0.73]) {
    const x = cx - sw / 2
    const y = at * h - sh / 2
    // Pressed into the paper: the shadow falls away from the spine.
    ctx.fillStyle = 'rgba(0,0,0,0.28)'
    roundedRect(ctx, x + 3, y + 2, sw, sh, 10)
    ctx.fill()
    ctx.fillStyle = 'rgb(154,154,154)'
    roundedRect(ctx, x, y, sw, sh, 10)
    ctx.fill()
    const metal = ctx.createLinearGradient(x, 0, x + sw, 0)
    metal.addColorStop(0, 'rgb(130,134,140)')
    metal.addColorStop(0.5, 'rgb(244,246,250)')
    metal.addColorStop(1, 'rgb(122,126,132)')
    ctx.fillStyle = metal
    roundedRect(ctx, x + 1, y + 1, sw - 2, sh - 2, 9)
    ctx.fill()
    ctx.fillStyle = 'rgb(246,248,252)'
    ctx.fillRect(cx - 1.5, y + 6, 3, sh - 12)
  }
  return canvas
}

export function drawThread(canvas = makeCanvas(512, 4096)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  const ropeX = 0.68 * w
  const ropeW = 16
  for (const at of [0.095, 0.335, 0.62, 0.86]) {
    ctx.fillStyle = 'rgba(228,226,210,0.98)'
    ctx.fillRect(0, at * h - 7, ropeX + ropeW / 2 + 6, 14)
    ctx.fillStyle = 'rgba(255,255,246,0.68)'
    ctx.fillRect(0, at * h - 4, ropeX + ropeW / 2 + 6, 3)
  }
  ctx.fillStyle = 'rgba(228,226,210,0.98)'
  ctx.fillRect(ropeX - ropeW / 2, 0, ropeW, h)
  ctx.fillStyle = 'rgba(255,255,246,0.68)'
  ctx.fillRect(ropeX - ropeW / 2 + 3, 0, 4, h)
  const step = Math.max(12, 1.8 * ropeW)
  ctx.strokeStyle = 'rgba(92,90,80,0.34)'
  ctx.lineWidth = 2
  for (let y = 0; y < h; y += step) {
    ctx.beginPath()
    ctx.moveTo(ropeX - ropeW / 2, y)
    ctx.lineTo(ropeX + ropeW / 2, y + step * 0.45)
    ctx.stroke()
  }
  return canvas
}

/** Frames around the punched holes, drawn on the narrow accent strip so they look square. */
export function drawRingHoles(ring, pageHeight, canvas = makeCanvas(512, 4096)) {
  const ctx = canvas.getContext('2d')
  const { width: W, height: H } = canvas
  ctx.clearRect(0, 0, W, H)
  const count = Math.min(28, Math.max(5, ring.ringCount))
  const margin = 0.075 * pageHeight
  const spacing = (pageHeight - 2 * margin) / Math.max(1, count - 1)
  const side = Math.min(ring.holeSize, 0.02 * pageHeight, 0.42 * spacing)
  const pw = (side / ring.accentWidth) * W
  const ph = (side / pageHeight) * H
  const cx = W * ring.holeRatio
  const frame = Math.max(1, Math.round(0.12 * Math.min(pw, ph)))
  for (let i = 0; i < count; i += 1) {
    const cy = ((margin + spacing * i) / pageHeight) * H
    const x = cx - pw / 2
    const y = cy - ph / 2
    ctx.fillStyle = 'rgba(5,6,7,0.42)'
    ctx.fillRect(x - frame, y - frame, pw + 2 * frame, ph + 2 * frame)
    ctx.clearRect(x, y, pw, ph)
    ctx.strokeStyle = 'rgba(255,255,255,0.28)'
    ctx.lineWidth = 1
    ctx.strokeRect(x + 0.5, y + 0.5, pw - 1, ph - 1)
    ctx.clearRect(x + 1, y + 1, pw - 2, ph - 2)
  }
  return canvas
}

/** The metal look of the rings: a lit sphere for the matcap material. */
export function drawRingMatcap(canvas = makeCanvas(192, 192)) {
  const ctx = canvas.getContext('2d')
  const s = canvas.width
  const g = ctx.createRadialGradient(0.46 * s, 0.42 * s, 0, 0.46 * s, 0.42 * s, 0.72 * s)
  g.addColorStop(0, '#ffffff')
  g.addColorStop(0.18, 'rgba(246,248,252,1)')
  g.addColorStop(0.4, 'rgba(211,218,228,1)')
  g.addColorStop(0.72, 'rgba(126,136,149,1)')
  g.addColorStop(1, 'rgba(42,48,57,1)')
  ctx.fillStyle = g
  ctx.fillRect(0, 0, s, s)
  ctx.globalCompositeOperation = 'screen'
  const hi = ctx.createRadialGradient(0.28 * s, 0.22 * s, 0, 0.28 * s, 0.22 * s, 0.3 * s)
  hi.addColorStop(0, 'rgba(255,255,255,0.9)')
  hi.addColorStop(1, 'rgba(255,255,255,0)')
  ctx.fillStyle = hi
  ctx.fillRect(0, 0, s, s)
  ctx.globalCompositeOperation = 'multiply'
  const shade = ctx.createRadialGradient(0.78 * s, 0.82 * s, 0, 0.78 * s, 0.82 * s, 0.44 * s)
  shade.addColorStop(0, 'rgba(34,38,45,0.52)')
  shade.addColorStop(1, 'rgba(34,38,45,0)')
  ctx.fillStyle = shade
  ctx.fillRect(0, 0, s, s)
  ctx.globalCompositeOperation = 'source-over'
  return canvas
}

/** The soft shadow under the book. */
export function drawFloorShadow(canvas = makeCanvas(512, 256)) {
  const ctx = canvas.getContext('2d')
  const { width: w, height: h } = canvas
  const g = ctx.createRadialGradient(w / 2, h / 2, 24, w / 2, h / 2, 180)
  g.addColorStop(0, 'rgba(0,0,0,0.24)')
  g.addColorStop(0.52, 'rgba(0,0,0,0.12)')
  g.addColorStop(1, 'rgba(0,0,0,0)')
  ctx.fillStyle = g
  ctx.fillRect(0, 0, w, h)
  return canvas
}

let sharedCanvases = null

/** The binding canvases that do not depend on the book, drawn once per page. */
export function sharedBindingCanvases() {
  if (!sharedCanvases) {
    sharedCanvases = {
      'inner-spine': drawInnerSpineShadow(),
      'hard-inner': drawHardInnerShadow(),
      'saddle-stitch-outer': drawSaddleOuter(),
      'glue-outer': drawGlueOuter(),
      'hardcover-outer': drawHardcoverOuter(),
      staples: drawStaples(),
      thread: drawThread(),
    }
  }
  return sharedCanvases
}

/** How far from the spine (fraction of the width) each page-wide gradient has any colour. */
const GRADIENT_EXTENT = {
  'inner-spine': 0.42,
  'hard-inner': 0.22,
  'saddle-stitch-outer': 0.04,
  'glue-outer': 0.02,
  'hardcover-outer': 0.08,
}

function overlayTexture(canvas, { mirrored = false, anisotropy = 4, nearest = false, extent = 1 } = {}) {
  const texture = new THREE.CanvasTexture(canvas)
  texture.userData.extent = extent
  texture.colorSpace = THREE.SRGBColorSpace
  texture.anisotropy = Math.min(4, anisotropy)
  texture.wrapT = THREE.ClampToEdgeWrapping
  if (mirrored) {
    texture.wrapS = THREE.RepeatWrapping
    texture.repeat.x = -1
    texture.offset.x = 1
  } else {
    texture.wrapS = THREE.ClampToEdgeWrapping
  }
  if (nearest) texture.magFilter = THREE.NearestFilter
  return texture
}

/**
 * The overlay textures of one renderer, keyed by the names the spine-shadow
 * plan uses; outer spine, staple and ring-hole textures come with a
 * "-mirrored" variant for back faces.
 */
export class BindingTextureSet {
  constructor({ anisotropy = 4 } = {}) {
    this.anisotropy = anisotropy
    this.textures = new Map()
    const canvases = sharedBindingCanvases()
    for (const [name, canvas] of Object.entries(canvases)) {
      this.textures.set(name, overlayTexture(canvas, { anisotropy, extent: GRADIENT_EXTENT[name] }))
      if (name.endsWith('-outer') || name === 'staples')
        this.textures.set(`${name}-mirrored`, overlayTexture(canvas, { mirrored: true, anisotropy, extent: GRADIENT_EXTENT[name] }))
    }
    this.ringSignature = ''
  }

  /** Redraws the ring-hole frames when the ring geometry changed. */
  setRing(ring, pageHeight) {
    const signature = `${ring.ringCount}:${ring.holeRatio.toFixed(5)}:${ring.holeSize.toFixed(5)}:${ring.accentWidth.toFixed(5)}:${pageHeight}`
    if (signature === this.ringSignature) return
    this.ringSignature = signature
    this.ringCanvas ??= makeCanvas(512, 4096)
    drawRingHoles(ring, pageHeight, this.ringCanvas)
    if (!this.textures.has('ring-holes')) {
      this.textures.set('ring-holes', overlayTexture(this.ringCanvas, { anisotropy: this.anisotropy, nearest: true }))
      this.textures.set(
        'ring-holes-mirrored',
        overlayTexture(this.ringCanvas, { mirrored: true, anisotropy: this.anisotropy, nearest: true }),
      )
    } else {
      this.textures.get('ring-holes').needsUpdate = true
      this.textures.get('ring-holes-mirrored').needsUpdate = true
    }
  }

  get(name) {
    return name ? (this.textures.get(name) ?? null) : null
  }

  dispose() {
    for (const t of this.textures.values()) t.dispose()
    this.textures.clear()
  }
}
