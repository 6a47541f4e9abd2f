// Start-up diagnostics of the stand-alone PDF reader page, inlined after the
// shell script. When the reader has not come up in time it probes the page's
// files and covers the page with what it found, so that a user's screenshot
// (or the window title, in ASCII) tells what went wrong.
;(function () {
  var diag = (window.__QV_PDF_DIAG__ = { href: String(location.href), errs: [] })
  var reported = false
  var tail = function (s, n) {
    s = String(s || '')
    return s.length > n ? s.slice(s.length - n) : s
  }
  window.addEventListener(
    'error',
    function (e) {
      var t = e && e.target
      if (t && t !== window && t.tagName) diag.errs.push(t.tagName + ':' + tail(t.src || t.href, 64))
      else diag.errs.push(String((e && (e.message || e.type)) || 'error').slice(0, 88))
    },
    true,
  )
  window.addEventListener('unhandledrejection', function (e) {
    var r = e && e.reason
    diag.errs.push('R:' + String((r && r.message) || r || 'rejection').slice(0, 80))
  })
  var shell = function () {
    return window.__QV_PDF_SHELL__ || {}
  }
  var config = function () {
    return window.__QV_PDF_READER_CONFIG__ || {}
  }
  var measure = function () {
    var el = document.querySelector('.pdf-reader-shell')
    var canvas = document.querySelector('canvas')
    return {
      mounted: shell().step === 'mounted',
      height: el ? Math.round(el.getBoundingClientRect().height) : -1,
      canvas: canvas ? canvas.width + 'x' + canvas.height : '',
      alert: !!document.querySelector('[role="alert"]'),
    }
  }
  var nameOf = function (url) {
    var s = String(url)
    return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1)
  }
  var probe = function (url) {
    if (!url) return Promise.resolve('-')
    var name = nameOf(url)
    try {
      return fetch(url, { cache: 'no-store' }).then(
        function (res) {
          return res.arrayBuffer().then(
            function (b) {
              return name + ' ' + res.status + '/' + b.byteLength
            },
            function () {
              return name + ' ' + res.status + '/读取失败'
            },
          )
        },
        function () {
          return name + ' FETCH-FAIL'
        },
      )
    } catch (err) {
      return Promise.resolve(name + ' THROW:' + ((err && err.message) || err))
    }
  }
  var report = function (reason) {
    if (reported) return
    reported = true
    var script = document.querySelector('script[type="module"][src]')
    var sheet = document.querySelector('link[rel="stylesheet"][href]')
    var body = document.body || { dataset: {} }
    var pdf = config().pdf || body.dataset.pdf || ''
    Promise.all([probe(script && script.src), probe(sheet && sheet.href), probe(config().worker), probe(pdf)]).then(function (probes) {
      var s = shell()
      var m = measure()
      var sheets = document.styleSheets.length
      var lines = [
        'PDF 阅读器未能启动 · 现场诊断',
        '原因：' + reason,
        '地址：' + diag.href,
        '阶段：' + (s.step || '壳脚本没执行（模块图未加载）'),
      ]
      if (s.error) lines.push('错误：' + s.error)
      if (s.bookFile) lines.push('PDF：' + s.bookFile + ' · 读到字节：' + (s.bytes === undefined ? '?' : s.bytes))
      if (s.worker) lines.push('worker：' + s.worker)
      lines.push('壳体高度：' + m.height + ' · canvas：' + (m.canvas || '无') + ' · 样式表：' + sheets)
      lines.push('ES 模块：' + ('noModule' in document.createElement('script') ? '支持' : '不支持') + ' · 资源探测：' + probes.join(' | '))
      if (diag.errs.length) lines.push('脚本错误：' + diag.errs.slice(0, 4).join(' ; '))
      lines.push('请把这一屏截图反馈给作者。')
      var panel = document.createElement('pre')
      panel.setAttribute('role', 'alert')
      panel.className = 'qv-pdf-diag'
      panel.style.cssText =
        'position:fixed;inset:0;z-index:2147483647;margin:0;padding:24px;overflow:auto;background:#0d0b08;color:#f4ead8;' +
        'font:13px/1.7 ui-monospace,"DejaVu Sans Mono",Consolas,monospace;white-space:pre-wrap;word-break:break-all'
      panel.textContent = lines.join('\n')
      ;(document.body || document.documentElement).appendChild(panel)
      var word = function (p) {
        return String(p).split(' ')[1] || '-'
      }
      var title =
        'DIAG ' +
        (s.step || 'no-shell') +
        ' js=' +
        word(probes[0]) +
        ' css=' +
        word(probes[1]) +
        ' worker=' +
        word(probes[2]) +
        ' pdf=' +
        word(probes[3]) +
        ' H' +
        m.height +
        ' S' +
        sheets +
        (m.canvas ? ' C' + m.canvas : '') +
        (diag.errs.length ? ' E' + String(diag.errs[0]).slice(0, 60) : '')
      document.title = title.replace(/[^\x20-\x7e]/g, '?')
    })
  }
  setTimeout(function () {
    var step = shell().step
    if (step !== 'mounted' && step !== 'pdf-fetch' && step !== 'pdf-bytes')
      report('启动卡在 ' + (step || '（壳脚本没执行）') + '，壳没挂到页面上')
  }, 18000)
  setTimeout(function () {
    var m = measure()
    if (m.mounted && m.height < 40) report('壳体高度只有 ' + m.height + '（样式或布局没生效）')
    else if (m.mounted && !m.canvas) report('界面已挂上但 25 秒内没渲染出页面')
  }, 25000)
  setTimeout(function () {
    var step = shell().step
    if (step !== 'mounted') report('读取超时，最后阶段：' + (step || '（壳脚本没执行）'))
  }, 75000)
})()
