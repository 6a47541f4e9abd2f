// Textures on the faces of the book's cards: page images through the shared
// texture cache, washed previews, the loading, error and paper placeholders,
// and the sharpening each face samples with.
import * as THREE from '../shared/three.js'
import {
  PageTextureCache,
  configurePageTexture,
  createErrorPlaceholderCanvas,
  createLoadingPlaceholderCanvas,
  createPaperBackCanvas,
  drawErrorPlaceholder,
  drawLoadingPlaceholder,
  drawWashedPreview,
  isDrawableSource,
  sourceKind,
} from './page-textures.js'

const SPINNER_INTERVAL_MS = 56

export function payloadSource(payload) {
  return payload?.source ?? payload?.image ?? payload?.canvas ?? null
}

export function payloadVersion(payload) {
  for (const key of ['textureVersion', 'renderVersion', 'version', 'updatedAt'])
    if (payload?.[key] !== undefined && payload[key] !== null) return payload[key]
  return ''
}

/** The cache key of a page image on one face. */
export function faceTextureKey(faceName, payload, source, anisotropy) {
  return PageTextureCache.variantKey({
    face: faceName,
    kind: sourceKind(source),
    role: payload.textureRole ?? 'full',
    quality: payload.textureQuality ?? 'base',
    anisotropy,
    version: payloadVersion(payload),
  })
}

/** Asks for an upload of `texture` at a payload version, once per version. */
export function requestUpload(texture, version) {
  if (texture.userData.qvVersion === version && texture.version > 0) return
  texture.userData.qvVersion = version
  texture.needsUpdate = true
}

export class FaceTextures {
  constructor(renderer) {
    this.r = renderer
    const r = renderer
    this.textureCache = new PageTextureCache({ limit: r.safeGpu ? 8 : 12 })
    this.loadingCanvas = createLoadingPlaceholderCanvas(r.pageAspect)
    drawLoadingPlaceholder(this.loadingCanvas, { accent: '#818181' })
    this.loadingTexture = configurePageTexture(new THREE.CanvasTexture(this.loadingCanvas), { rotate: this.rotatePages() })
    this.errorCanvas = createErrorPlaceholderCanvas(r.pageAspect, r.texts.loadFailedText)
    this.errorTexture = configurePageTexture(new THREE.CanvasTexture(this.errorCanvas), { rotate: this.rotatePages() })
    this.paperTexture = configurePageTexture(new THREE.CanvasTexture(createPaperBackCanvas(r.pageAspect)), {
      back: true,
      rotate: this.rotatePages(),
    })
    this.lastSpinnerAt = 0
  }

  /** Vertical books keep their pages upright unless the pages turn with the axis. */
  rotatePages() {
    return this.r.pageFlipAxis === 'vertical' && !this.r.rotatePageWithFlipAxis
  }

  /** Whether a face that can be seen shows a page still loading (hidden faces of resting cards do not count). */
  loadingVisible() {
    const r = this.r
    const shows = (payload) =>
      payload && payload.status !== 'error' && !(payload.status === 'ready' && isDrawableSource(payloadSource(payload)))
    const resting = [
      [r.slots.left, r.slots.left.deformSide === 'left' ? 'back' : 'front'],
      [r.slots.right, r.slots.right.deformSide === 'left' ? 'back' : 'front'],
    ]
    for (const [slot, face] of resting) if (slot.group.visible && shows(slot.faces[face].payload)) return true
    for (const flip of r.turns.pool.running) if (shows(flip.card.faces.front.payload) || shows(flip.card.faces.back.payload)) return true
    return false
  }

  /** Turns the loading spinner on when its interval passed; answers whether it was redrawn. */
  spinLoading(now) {
    if (now - this.lastSpinnerAt < SPINNER_INTERVAL_MS) return false
    this.lastSpinnerAt = now
    drawLoadingPlaceholder(this.loadingCanvas, { angle: (now / 160) % (Math.PI * 2), accent: '#818181' })
    this.loadingTexture.needsUpdate = true
    return true
  }

  /** Redraws the error placeholder in the current language. */
  setLoadFailedText(text) {
    drawErrorPlaceholder(this.errorCanvas, text)
    this.errorTexture.needsUpdate = true
  }

  sharpenStrength(washed, drawable) {
    const r = this.r
    if (washed || !drawable || this.lowInteraction()) return 0
    return r.zoom > 1.001 ? r.zoomedPageSharpen : r.pageSharpen
  }

  /** Pinches, touch pans on small touch screens and viewport transitions sample pages cheaply. */
  lowInteraction() {
    const r = this.r
    const v = r.viewport
    if (!v) return false
    return !!v.pinch || !!v.transition || !!r.compositor?.zoomState || (r.smallTouch && !!v.pan?.started && r.lastPointerType !== 'mouse')
  }

  bindFace(slot, faceName, payload, { washed = false } = {}) {
    const face = slot.faces[faceName]
    const mesh = faceName === 'front' ? slot.frontSurface : slot.backSurface
    const back = faceName === 'back'
    face.payload = payload ?? null
    const source = payloadSource(payload)
    const drawable = payload && isDrawableSource(source)
    let texture
    if (!payload) {
      this.#releaseFace(face)
      texture = back ? this.paperTexture : this.loadingTexture
    } else if (!drawable) {
      this.#releaseFace(face)
      texture = payload.status === 'error' ? this.errorTexture : this.loadingTexture
    } else if (washed) {
      if (face.entry) {
        this.textureCache.release(face.entry)
        face.entry = null
      }
      face.washedCanvas ??= document.createElement('canvas')
      let washSource = face.washedCanvas
      try {
        drawWashedPreview(face.washedCanvas, source)
      } catch {
        washSource = source
      }
      if (!face.washedTexture || face.washedTexture.image !== washSource) {
        face.washedTexture?.dispose()
        face.washedTexture = configurePageTexture(new THREE.Texture(washSource), {
          back: false,
          rotate: this.rotatePages(),
          anisotropy: this.anisotropy(payload),
        })
      }
      face.washedTexture.needsUpdate = true
      texture = face.washedTexture
    } else {
      const anisotropy = this.anisotropy(payload)
      const key = faceTextureKey(faceName, payload, source, anisotropy)
      if (!face.entry || face.entry.source !== source || face.entry.key !== key) {
        const previous = face.entry
        face.entry = this.textureCache.acquire(source, key)
        configurePageTexture(face.entry.texture, { back, rotate: this.rotatePages(), anisotropy })
        if (previous) this.textureCache.release(previous)
      }
      texture = face.entry.texture
      const version = payloadVersion(payload)
      if (face.entry.uploadedVersion !== version) {
        requestUpload(texture, version)
        face.pending = true
        face.attempts = 0
      }
    }
    if (mesh.material.map !== texture) {
      mesh.material.map = texture
      mesh.material.needsUpdate = true
    }
    const sharpen = mesh.material.userData.qvSharpen
    if (sharpen) {
      sharpen.qvPageSharpenStrength.value = this.sharpenStrength(washed, drawable)
      const img = texture.image
      const w = img?.naturalWidth || img?.width || 1024
      const h = img?.naturalHeight || img?.height || 1024
      sharpen.qvPageTexelSize.value.set(1 / w, 1 / h)
    }
  }

  anisotropy(payload) {
    const r = this.r
    let a = r.pageAnisotropy
    if (payload?.textureRole === 'focus') a = Math.max(16, a)
    return Math.max(1, Math.min(a, r.maxAnisotropy || 1))
  }

  #releaseFace(face) {
    if (face.entry) this.textureCache.release(face.entry)
    face.entry = null
    face.pending = false
  }

  releaseFaces(slot) {
    for (const name of ['front', 'back']) {
      this.#releaseFace(slot.faces[name])
      slot.faces[name].payload = null
    }
  }

  /** Re-applies sharpening after the zoomed state changed. */
  resyncSampling() {
    const r = this.r
    for (const slot of [r.slots.leftUnder, r.slots.rightUnder, r.slots.left, r.slots.right, r.slots.flip]) {
      for (const name of ['front', 'back']) {
        const mesh = name === 'front' ? slot.frontSurface : slot.backSurface
        const sharpen = mesh.material.userData.qvSharpen
        const payload = slot.faces[name].payload
        if (!sharpen || !payload) continue
        const washed = !!slot.faces[name].washedTexture && mesh.material.map === slot.faces[name].washedTexture
        sharpen.qvPageSharpenStrength.value = this.sharpenStrength(washed, isDrawableSource(payloadSource(payload)))
      }
    }
    r.sceneDirty = true
  }

  dispose() {
    this.textureCache.clear()
    for (const t of [this.loadingTexture, this.errorTexture, this.paperTexture]) t.dispose()
  }
}
