// The lite HTML reader: the book's page images in one scrolling page with a
// top bar (title, author, position) and a bottom bar (previous, full screen,
// next). No runtime, no modules: it opens from disk in any browser.
import { ensurePngIcon } from './exportIcons'
import { analyzeExportOptions } from './exportOptions'
import { findPackageAsset, readExportableBook, type ExportBookRecord } from './exportableBook'
import { assetBytes } from './exportableBook'
import type { ExportOptions } from './exportNotes'
import { loadExportSidecars } from './exportSidecars'
import { sanitizeExportTitle } from './exportTitle'
import { writeExportFiles, type ExportFile, type ExportProgress } from './exportWriter'
import { exportCacheRecord, imageExtension, NoPageImagesError, resolveBookPageImages } from './flipbookPackage'

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

export interface LitePage {
  src: string
  w: number
  h: number
}

const LITE_SCRIPT = `
var stage = document.getElementById('stage'), pos = document.getElementById('pos');
var prev = document.getElementById('prev'), next = document.getElementById('next'), toggle = document.getElementById('toggle');
var imgs = stage.querySelectorAll('img.pg'), total = PAGES.length, current = 1;
function show() {
  pos.textContent = current + ' / ' + total;
  prev.disabled = current <= 1;
  next.disabled = current >= total;
}
function go(n) {
  current = Math.max(1, Math.min(total, n));
  var img = imgs[current - 1];
  if (img) img.scrollIntoView({ behavior: 'smooth', block: 'center' });
  show();
}
prev.addEventListener('click', function () { go(current - 1); });
next.addEventListener('click', function () { go(current + 1); });
function setChrome(hidden) {
  document.body.classList.toggle('no-chrome', hidden);
  try {
    if (hidden && !document.fullscreenElement && document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(function () {});
    if (!hidden && document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(function () {});
  } catch (e) { /* full screen refused: the bars still hide */ }
}
toggle.addEventListener('click', function () { setChrome(!document.body.classList.contains('no-chrome')); });
document.addEventListener('keydown', function (ev) {
  var k = ev.key;
  if (k === 'ArrowRight' || k === 'PageDown' || k === ' ') { ev.preventDefault(); go(current + 1); }
  else if (k === 'ArrowLeft' || k === 'PageUp') { ev.preventDefault(); go(current - 1); }
  else if (k === 'Home') go(1);
  else if (k === 'End') go(total);
  else if (k === 'F11' || k === 'Escape') document.body.classList.remove('no-chrome');
});
stage.addEventListener('scroll', function () {
  var mid = window.innerHeight / 2, best = current, bestDist = Infinity;
  for (var i = 0; i < imgs.length; i++) {
    var r = imgs[i].getBoundingClientRect(), d = Math.abs(r.top + r.height / 2 - mid);
    if (d < bestDist) { bestDist = d; best = i + 1; }
  }
  if (best !== current) { current = best; show(); }
}, { passive: true });
show();
`

/** The lite reader's index.html; every inserted text escaped, the page list as JSON with "<" escaped. */
export function buildLiteReaderHtml(
  title: string,
  record: { author?: unknown; description?: unknown },
  pages: LitePage[],
  coverPath = '',
  iconPath = '',
): string {
  const t = escapeHtml(title)
  const author = escapeHtml(sanitizeExportTitle(record.author ?? '', ''))
  const description = escapeHtml(String(record.description ?? ''))
  const icon = iconPath || coverPath
  const images = pages
    .map((p, i) => {
      const size = p.w > 0 && p.h > 0 ? ` width="${p.w}" height="${p.h}"` : ''
      return `<img class="pg" loading="lazy" src="${escapeHtml(p.src)}" alt="第 ${i + 1} 页"${size}>`
    })
    .join('\n')
  const json = JSON.stringify(pages.map((p) => ({ src: p.src, w: p.w, h: p.h }))).replace(/</g, '\\u003c')
  return `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="description" content="${description}">
<title>${t}</title>
${icon ? `<link rel="icon" href="${escapeHtml(icon)}">` : ''}
${coverPath ? `<meta property="og:image" content="${escapeHtml(coverPath)}">` : ''}
<style>
html, body { margin: 0; height: 100%; background: #0d1016; color: #f2f5fa; font: 14px/1.5 system-ui, "Noto Sans CJK SC", sans-serif; }
header { position: fixed; top: 0; left: 0; right: 0; height: 48px; display: flex; align-items: center; gap: 12px; padding: 0 16px;
  background: rgba(13, 16, 22, 0.92); z-index: 2; }
header strong { font-weight: 700; }
header span { opacity: 0.7; }
#pos { margin-left: auto; font-variant-numeric: tabular-nums; }
#stage { position: fixed; inset: 0; overflow-y: auto; scroll-snap-type: y mandatory; padding: 56px 0 64px; box-sizing: border-box; }
#stage img.pg { display: block; margin: 8px auto; max-width: 100%; height: auto; max-height: calc(100vh - 84px); width: auto;
  scroll-snap-align: center; background: #fff; }
footer { position: fixed; bottom: 0; left: 0; right: 0; display: flex; justify-content: center; gap: 12px; padding: 10px;
  background: rgba(13, 16, 22, 0.92); z-index: 2; }
footer button { padding: 6px 14px; border-radius: 6px; border: 1px solid #3a4354; background: #1b212c; color: inherit; font: inherit; cursor: pointer; }
footer button:disabled { opacity: 0.4; cursor: default; }
body.no-chrome header, body.no-chrome footer { display: none; }
body.no-chrome #stage { padding: 0; }
</style>
</head>
<body>
<header><strong>${t}</strong><span>${author}</span><span id="pos"></span></header>
<main id="stage">
${images}
</main>
<footer><button id="prev" type="button">上一页</button><button id="toggle" type="button">全屏阅读</button><button id="next" type="button">下一页</button></footer>
<script>
var PAGES = ${json};
${LITE_SCRIPT}</script>
</body>
</html>
`
}

/** The lite HTML reader package: page images, cover, icon, entry page and sidecars, written as "{title}-HTML阅读包". */
export async function exportLiteReaderPackage(
  record: ExportBookRecord,
  progress: ExportProgress,
  options: ExportOptions = {},
): Promise<string> {
  const title = analyzeExportOptions(record).title
  const book = readExportableBook(record)
  let resolved: Awaited<ReturnType<typeof resolveBookPageImages>>
  try {
    resolved = await resolveBookPageImages(book, { includeDetail: false, onProgress: progress, cacheRecord: exportCacheRecord(record) })
  } catch (e) {
    // This package's own words for a book without pages; render failures keep theirs.
    if (e instanceof NoPageImagesError) throw new Error('这本书刊没有可导出的页面。')
    throw e
  }
  const files: ExportFile[] = []
  const pages: LitePage[] = []
  resolved.images.forEach((img, i) => {
    const path = `assets/pages/page-${String(i + 1).padStart(4, '0')}.${img.baseExt}`
    files.push({ path, bytes: img.base })
    pages.push({ src: path, w: img.baseWidth, h: img.baseHeight })
  })
  if (!pages.length) throw new Error('这本书刊没有可导出的页面。')
  progress('正在生成 HTML 阅读包…', 0.7)

  const coverAsset =
    (typeof book.request.appIcon === 'string' ? findPackageAsset(book, book.request.appIcon) : undefined) ??
    book.assets.find((a) => a.kind === 'cover')
  const coverBytes = assetBytes(coverAsset)
  let coverPath = ''
  if (coverAsset && coverBytes.length) {
    coverPath = `assets/cover.${imageExtension(coverAsset)}`
    files.push({ path: coverPath, bytes: coverBytes })
  }
  let iconPath = ''
  const iconSource = options.customIconBytes?.length ? options.customIconBytes : options.useCoverIcon !== false ? coverBytes : null
  if (iconSource?.length) {
    try {
      files.push({ path: 'assets/app-icon.png', bytes: await ensurePngIcon(iconSource, 512) })
      iconPath = 'assets/app-icon.png'
    } catch (e) {
      progress(`图标生成失败，标签页沿用默认图标：${e instanceof Error ? e.message : String(e)}`, 0.72)
    }
  }
  files.unshift({ path: 'index.html', text: buildLiteReaderHtml(title, record, pages, coverPath, iconPath) })
  files.push(...loadExportSidecars())
  return writeExportFiles(`${title}-HTML阅读包`, files, progress)
}
