// Marks where the reader was entered from and wraps the configuration
// reader once (the wrapper answers the configuration unchanged).
;(function () {
  'use strict'
  window.__QV_PREVIEW_HOST_SOURCE__ = 'preview-host/index.html'
  var original = window.readPreviewQueryConfig
  if (typeof original !== 'function' || original.__qvHostConfigWrapped) return
  var wrapped = function readPreviewQueryConfig() {
    return original.apply(this, arguments)
  }
  wrapped.__qvHostConfigWrapped = true
  window.readPreviewQueryConfig = wrapped
})()
