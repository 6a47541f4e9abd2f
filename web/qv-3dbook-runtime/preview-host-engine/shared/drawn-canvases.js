// Canvases known to hold a drawn page. The page source marks each canvas it
// draws a page into, so that the book can tell a drawn canvas from a blank one
// without reading pixels back from it (a read-back stalls the page and can move
// the canvas off the GPU).

const drawn = new WeakSet()

/** Marks `canvas` as holding a drawn page; answers the canvas. */
export function markCanvasDrawn(canvas) {
  if (canvas && typeof canvas === 'object') drawn.add(canvas)
  return canvas
}

export function isCanvasMarkedDrawn(canvas) {
  return !!canvas && typeof canvas === 'object' && drawn.has(canvas)
}
