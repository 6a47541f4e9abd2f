// The one list of slideshow effects. The book configuration offers the
// first nine; the host may also switch a live book to the four plain
// transitions that the configuration does not offer. The studio's own
// configuration writer reads the same list.

/** The effects a book configuration may name, in the order the configuration lists them. */
export const CONFIG_SLIDESHOW_EFFECTS = Object.freeze([
  'slide',
  'push',
  'fade',
  'reverse',
  'star-gate',
  'timeline-track',
  'depth-tunnel-track',
  'cinema-reel-3d',
  'ring-focus-album',
])

/** Plain transitions that reach the reader only through a live structure change. */
export const LIVE_ONLY_SLIDESHOW_EFFECTS = Object.freeze(['wipe', 'zoom', 'cube', 'carousel'])

/** Every effect a live structure change may name. */
export const LIVE_SLIDESHOW_EFFECTS = Object.freeze([...CONFIG_SLIDESHOW_EFFECTS, ...LIVE_ONLY_SLIDESHOW_EFFECTS])

/** The transitions drawn with elements and CSS transforms. */
export const PLAIN_SLIDESHOW_EFFECTS = Object.freeze(['slide', 'push', 'fade', 'reverse', ...LIVE_ONLY_SLIDESHOW_EFFECTS])

/** The effects drawn on the WebGL stage. */
export const WEBGL_SLIDESHOW_EFFECTS = Object.freeze(CONFIG_SLIDESHOW_EFFECTS.filter((e) => !PLAIN_SLIDESHOW_EFFECTS.includes(e)))

/** A known effect name, else "slide". `live` also accepts the host-only transitions. */
export function normalizeSlideshowEffect(value, { live = false } = {}) {
  const id = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return (live ? LIVE_SLIDESHOW_EFFECTS : CONFIG_SLIDESHOW_EFFECTS).includes(id) ? id : 'slide'
}

/**
 * Which renderer draws a reading mode: "book", "document", "slideshow" (the
 * element transitions) or "slideshow-webgl". `webglStage` is true or the
 * list of 3D effects the WebGL stage can draw; the others fall back to the
 * plain renderer with "slide".
 */
export function slideshowRendererChoice(readingMode, effect, { webglStage = false } = {}) {
  if (readingMode === 'document') return { kind: 'document', effect }
  if (readingMode !== 'slideshow') return { kind: 'book', effect }
  const id = normalizeSlideshowEffect(effect, { live: true })
  if (PLAIN_SLIDESHOW_EFFECTS.includes(id)) return { kind: 'slideshow', effect: id }
  const drawn = webglStage === true || (Array.isArray(webglStage) && webglStage.includes(id))
  return drawn ? { kind: 'slideshow-webgl', effect: id } : { kind: 'slideshow', effect: 'slide' }
}
