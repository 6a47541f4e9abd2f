// Appended to the book's configuration script of the runtime book program
// test: once the reader is up, checks what a reader of the book sees (toolbar,
// edge buttons, page label, a host jump) and reports it in the window title,
// which the runner's test log prints.
;(function () {
  'use strict'
  var errors = []
  window.addEventListener('error', function (e) {
    if (!e.target || e.target === window) errors.push(String(e.message))
  })
  var WANT = 'search,thumbs,toc,autoplay,zoomToggle,first,prev,currentPage,next,last,sound,pageMode,share,download,fullscreen'
  function hitAt(el) {
    var r = el.getBoundingClientRect()
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
  }
  function onTop(el) {
    var hit = hitAt(el)
    return !!hit && (hit === el || el.contains(hit))
  }
  function describe(el) {
    var hit = hitAt(el)
    var r = el.getBoundingClientRect()
    return (
      el.dataset.buttonId + '@' + Math.round(r.left) + ',' + Math.round(r.top) + ':' + (hit ? hit.tagName + '.' + String(hit.className).split(' ')[0] : 'none')
    )
  }
  function check() {
    var app = window.__QV_PREVIEW_ENGINE_APP__
    var ids = Array.prototype.map.call(document.querySelectorAll('.qv-engine-toolbar-main > :not([hidden])'), function (n) {
      return n.dataset.buttonId
    })
    var bar = document.querySelector('.qv-engine-toolbar').getBoundingClientRect()
    // A narrow window moves the last items into the "more" menu; what stays on the bar must be reachable.
    var buttons = document.querySelectorAll('.qv-engine-toolbar-main > button:not([hidden]):not(.is-overflowed)')
    var overflowed = document.querySelectorAll('.qv-engine-toolbar-main > .is-overflowed').length
    var more = document.querySelector('.qv-engine-more-button')
    var covered = Array.prototype.filter.call(buttons, function (b) {
      return !onTop(b)
    })
    var problems = []
    if (ids.join(',') !== WANT) problems.push('toolbar=' + ids.join(','))
    if (!(bar.height > 30 && bar.width > 400)) problems.push('toolbar-size=' + Math.round(bar.width) + 'x' + Math.round(bar.height))
    if (buttons.length < 8) problems.push('on-bar=' + buttons.length)
    if (overflowed && (!more || more.hidden || !onTop(more))) problems.push('no-more-button')
    if (covered.length) problems.push('covered=' + covered.map(describe).join(','))
    if (!onTop(document.querySelector('.qv-engine-edge-nav-next'))) problems.push('no-edge-next')
    if (document.querySelector('.qv-engine-edge-nav-prev').hidden) problems.push('no-edge-prev')
    var label = document.querySelector('.qv-engine-page-label').textContent
    if (label !== '1 / 12') problems.push('label=' + label)
    window.__qvGoToBookPage(null, 3, { instant: true })
    if (window.__qvGetCurrentDisplayPage() !== 2) problems.push('jump=' + window.__qvGetCurrentDisplayPage())
    if (app.currentActualPages().join(',') !== '2,3') problems.push('pages=' + app.currentActualPages().join(','))
    if (errors.length) problems.push('errors=' + errors.join('|'))
    document.title = problems.length ? 'E2E FAIL ' + problems.join(' ') : 'E2E PASS toolbar=' + ids.length + ' on-bar=' + buttons.length + ' label=' + label
  }
  var deadline = Date.now() + 45000
  ;(function wait() {
    var app = window.__QV_PREVIEW_ENGINE_APP__
    if (app && app.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__) {
      // One more frame so the shell's first layout pass has run.
      setTimeout(function () {
        try {
          check()
        } catch (e) {
          document.title = 'E2E FAIL ' + (e && e.message)
        }
      }, 600)
      return
    }
    if (Date.now() > deadline) {
      document.title = 'E2E FAIL reader not ready: ' + ((document.getElementById('qv-preview-loading-status') || {}).textContent || '')
      return
    }
    setTimeout(wait, 200)
  })()
})()
