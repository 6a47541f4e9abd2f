// The entry page of a PDF reader package: the configuration object, the shell
// from `reader/`, a minimal inline layout and the start-up diagnostics that
// cover the page with what went wrong when the shell never comes up.

export interface OutlineEntry {
  title: string
  page: number
  depth: number
}

export interface PdfEntrySource {
  title: string
  author: string
  description: string
  pageCount: number
  outline: OutlineEntry[]
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

/** JSON that cannot close the script element it sits in. */
export const scriptJson = (value: unknown): string => JSON.stringify(value).replace(/</g, '\\u003c').replace(/>/g, '\\u003e')

// Runs as a classic script after the shell module; reads the shell's step
// record and reports once, from timers, when start-up stalls.
export const PDF_DIAGNOSTICS_SCRIPT = `(function () {
  var diag = (window.__QV_PDF_DIAG__ = { href: location.href, errs: [] });
  window.addEventListener('error', function (ev) {
    var t = ev && ev.target;
    if (t && t !== window && t.tagName) diag.errs.push(t.tagName + ':' + String(t.src || t.href || '').slice(-64));
    else diag.errs.push(String((ev && (ev.message || ev.type)) || 'error').slice(0, 88));
  }, true);
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev && ev.reason;
    diag.errs.push('R:' + String((r && r.message) || r || 'rejection').slice(0, 80));
  });
  function shellState() { return window.__QV_PDF_SHELL__ || {}; }
  function measure() {
    var st = shellState(), el = document.querySelector('.pdf-reader-shell'), cv = document.querySelector('canvas');
    return {
      step: st.step || '',
      mounted: st.step === 'mounted',
      height: el ? Math.round(el.getBoundingClientRect().height) : -1,
      canvas: cv ? cv.width + 'x' + cv.height : '',
      alert: !!document.querySelector('[role="alert"]')
    };
  }
  function nameOf(u) { var s = String(u); return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\\\')) + 1); }
  function probe(url) {
    if (!url) return Promise.resolve('-');
    var name = nameOf(url);
    try {
      return fetch(url, { cache: 'no-store' }).then(function (res) {
        return res.arrayBuffer().then(function (b) { return name + ' ' + res.status + '/' + b.byteLength; },
          function () { return name + ' ' + res.status + '/读取失败'; });
      }, function () { return name + ' FETCH-FAIL'; });
    } catch (e) { return Promise.resolve(name + ' THROW:' + (e && e.message)); }
  }
  var reported = false;
  function report(reason) {
    if (reported) return;
    reported = true;
    var cfg = window.__QV_PDF_READER_CONFIG__ || {};
    var mod = document.querySelector('script[type="module"][src]');
    var css = document.querySelector('link[rel="stylesheet"]');
    Promise.all([probe(mod && mod.src), probe(css && css.href), probe(cfg.worker && new URL(cfg.worker, location.href).href),
      probe(cfg.pdf && new URL(cfg.pdf, location.href).href)]).then(function (probes) {
      var st = shellState(), m = measure();
      var lines = ['PDF 阅读器未能启动 · 现场诊断', '原因：' + reason, '地址：' + location.href,
        '阶段：' + (st.step || '壳脚本没执行（模块图未加载）')];
      if (st.error) lines.push('错误：' + st.error);
      if (st.bookFile) lines.push('PDF：' + st.bookFile + ' 读到字节：' + (st.bytes != null ? st.bytes : '?'));
      if (st.worker) lines.push('worker：' + st.worker);
      lines.push('壳体高度：' + m.height + ' · canvas：' + (m.canvas || '无') + ' · 样式表：' + document.styleSheets.length);
      lines.push('ES 模块：' + ('noModule' in document.createElement('script') ? '支持' : '不支持') + ' · 资源探测：' + probes.join(' | '));
      if (diag.errs.length) lines.push('脚本错误：' + diag.errs.slice(0, 4).join(' ; '));
      lines.push('请把这一屏截图反馈给作者。');
      var panel = document.createElement('pre');
      panel.setAttribute('role', 'alert');
      panel.style.cssText = 'position:fixed;inset:0;margin:0;z-index:2147483647;overflow:auto;background:#111;color:#eee;' +
        'font:13px/1.6 monospace;padding:16px;white-space:pre-wrap';
      panel.textContent = lines.join('\\n');
      document.body.appendChild(panel);
      var word = function (p) { return String(p).split(' ')[1] || '-'; };
      document.title = 'DIAG ' + (st.step || 'no-shell') + ' js=' + word(probes[0]) + ' css=' + word(probes[1]) +
        ' worker=' + word(probes[2]) + ' pdf=' + word(probes[3]) + ' H' + m.height + ' S' + document.styleSheets.length +
        (m.canvas ? ' C' + m.canvas : '') + (diag.errs.length ? ' E' + String(diag.errs[0]).slice(0, 60) : '');
    });
  }
  setTimeout(function () {
    var step = shellState().step;
    if (step !== 'mounted' && step !== 'pdf-fetch' && step !== 'pdf-bytes')
      report('启动卡在 ' + (step || '（壳脚本没执行）') + '，壳没挂到页面上');
  }, 18000);
  setTimeout(function () {
    var m = measure();
    if (m.mounted && m.height < 40) report('壳体高度只有 ' + m.height + '（样式或布局没生效）');
    else if (m.mounted && !m.canvas) report('界面已挂上但 25 秒内没渲染出页面');
  }, 25000);
  setTimeout(function () {
    var step = shellState().step;
    if (step !== 'mounted') report('读取超时，最后阶段：' + (step || '（壳脚本没执行）'));
  }, 75000);
})();`

const INLINE_LAYOUT =
  'html,body,#app{height:100%;margin:0;background:#1b1d22}' +
  '.pdf-reader-backdrop,.pdf-reader-shell{position:absolute;inset:0;width:100%;height:100%}'

export function buildPdfReaderIndexHtml(
  source: PdfEntrySource,
  options: { themeId?: string },
  iconPath: string,
  workerFile: string,
): string {
  const config = {
    title: source.title,
    author: source.author,
    description: source.description,
    pageCount: source.pageCount,
    outline: source.outline,
    pdf: 'assets/book.pdf',
    theme: options.themeId ?? '',
    worker: `reader/${workerFile}`,
  }
  const icon = iconPath ? `\n<link rel="icon" href="${escapeHtml(iconPath)}">` : ''
  return `\uFEFF<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(source.title)}</title>${icon}
<style>${INLINE_LAYOUT}</style>
<link rel="stylesheet" href="reader/pdf-reader-shell.css">
<script>window.__QV_PDF_READER_CONFIG__ = ${scriptJson(config)};</script>
</head>
<body data-pdf="assets/book.pdf">
<div id="app"></div>
<script type="module" src="reader/pdf-reader-shell.js"></script>
<script>${PDF_DIAGNOSTICS_SCRIPT}</script>
</body>
</html>
`
}
