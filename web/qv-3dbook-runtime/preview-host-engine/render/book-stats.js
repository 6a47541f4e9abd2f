// What the book renderer reports about its drawing: frame rate, pixel
// ratios, the interaction under way and the compositor previews, published
// for tests and benchmarks and shown by the debug HUD.

/** The renderer's statistics as one plain object. */
export function runtimePerformanceStats(r) {
  const preview = !!(r.compositor.zoomState || r.compositor.panSurface || r.compositor.focusPreview)
  const counter = preview ? r.stats.preview : r.stats.drawn
  const canvas = r.renderer.domElement
  const interaction = r.viewport.pinch
    ? 'pinch'
    : r.viewport.pan?.started
      ? r.lastPointerType === 'mouse'
        ? 'pan'
        : 'touch-pan'
      : r.turns.focusDrag
        ? 'focus'
        : r.turns.active
          ? 'flip'
          : 'idle'
  const vt = r.viewport.transition ?? r.compositor.zoomState
  return {
    fps: counter.fps,
    frameTimeMs: counter.frameTimeMs,
    pixelRatio: r.activePixelRatio,
    maxPixelRatio: r.maxPixelRatio,
    zoom: r.zoom,
    interaction,
    panDragActive: !!r.viewport.pan?.started,
    panLowLatency: !!r.compositor.panSurface,
    sceneDirty: r.sceneDirty,
    shadowDirty: r.shadows.updateRequested,
    viewportTransition: vt ? (r.viewport.transition ? r.viewport.transition.reason || 'transition' : 'zoom') : '',
    viewportWidth: r.viewportWidth,
    viewportHeight: r.viewportHeight,
    canvasWidth: canvas.width,
    canvasHeight: canvas.height,
    focusCssPreview: !!r.compositor.focusPreview,
    pinchCssPreview: false,
    panCssPreview: !!r.compositor.panSurface,
    cssPreview: preview,
    drawnFrames: r.stats.frames,
    drawCalls: r.stats.drawCalls,
  }
}

export function publishStats(r) {
  const stats = r.getRuntimePerformanceStats()
  if (typeof window !== 'undefined') window.__QV_BOOK_RENDER_STATS__ = stats
  r.hud?.update(stats)
}
