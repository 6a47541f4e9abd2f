// The functions a host page or program calls on the reader (page jumps, the
// current page, zoom, layout refresh, native full screen), published through
// the boot script's registry when it is there.

/** Publishes the reader's host functions for `app` on the window. */
export function installHostApis(app) {
  const expose = typeof window.__qvExposePreviewHostApi === 'function' ? window.__qvExposePreviewHostApi : (name, fn) => (window[name] = fn)
  expose('__qvGoToBookPage', (_ignored, page, options = {}) =>
    app.goToDisplayPage(page, { animate: options?.instant !== true, source: options?.source ?? 'host' }),
  )
  expose('__qvGetCurrentDisplayPage', () => app.currentDisplayPage)
  expose('__qvGetDisplayedPageCount', () => app.totalPages)
  expose('__qvSetZoomLevel', (_ignored, level) => {
    app.applyZoom(level)
    return true
  })
  expose('__qvSyncManagedCurrentPageDisplay', () => {
    app.shell.stateSignature = ''
    app.updateUiState()
    return true
  })
  expose('__qvRefreshPreviewLayout', (options = {}) => {
    app.scheduleViewportMetricsRefresh('host', { delay: 0, forceSpreadReset: options?.forceSpreadReset === true })
    app.updateUiState()
    return true
  })
  expose('__qvSetNativeFullscreenState', (active) => app.setNativeFullscreenState(active))
}
