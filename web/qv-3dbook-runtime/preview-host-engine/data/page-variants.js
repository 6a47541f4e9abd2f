// A page's variants (thumb, base, detail): their names, their empty state and
// the image or canvas a ready one shows.
export const QUALITIES = Object.freeze(['thumb', 'base', 'detail'])
export const THUMB_LONG_EDGE = 420

export function resolveRenderQualityName(quality) {
  return quality === 'detail' || quality === 'thumb' ? quality : 'base'
}

export function newVariant(quality) {
  return {
    quality,
    status: 'idle',
    image: null,
    canvas: null,
    runtimeCanvases: new Map(),
    viewportWidth: 0,
    viewportHeight: 0,
    promise: null,
    error: null,
    lastAccessSequence: 0,
  }
}

export function resetVariant(v) {
  v.status = 'idle'
  v.image = null
  v.canvas = null
  v.runtimeCanvases = new Map()
  v.viewportWidth = 0
  v.viewportHeight = 0
  v.promise = null
  v.error = null
}

export function sourceOf(variant) {
  return variant.canvas ?? variant.image
}
