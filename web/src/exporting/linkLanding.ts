// The landing page of an online (link) book: one HTML file that names the
// book and its site and opens the address — in place inside a book program,
// through the studio's native bridge in the studio, else in a new window.
import { readLinkBookInfo, type LinkBookInfo } from '../bookfiles/linkBook'
import { buildIcoFromPng, ensurePngIcon } from './exportIcons'
import { decodeDataUrl, type ExportBookRecord } from './exportableBook'
import { buildExportNotes, describeExportSettings, type ExportOptions } from './exportNotes'
import type { BuilderResult } from './exportRegistry'
import { sanitizeExportTitle } from './exportTitle'
import type { ExportFile, ExportProgress } from './exportWriter'

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

function hostOf(url: string): string {
  try {
    return new URL(url).host
  } catch {
    return ''
  }
}

export interface LandingBook {
  title: string
  author?: string
  description?: string
  url: string
  coverUrl?: string
}

export function landingBookOf(record: { title?: unknown; author?: unknown; description?: unknown }, link: LinkBookInfo): LandingBook {
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
  return {
    title: text(record.title) || text(link.title) || '未命名书刊',
    author: text(record.author) || text(link.author),
    description: text(record.description) || text(link.description),
    url: link.url,
    coverUrl: text(link.coverUrl),
  }
}

// The page's own script: `ADDRESS` is the address, inserted before it as JSON.
const LANDING_SCRIPT = `
var s = document.getElementById('s'), hint = document.getElementById('hint'), go = document.getElementById('go');
var inStub = location.protocol === 'zeft:' || !!(window.ipc && typeof window.ipc.postMessage === 'function');
function post(type) {
  if (!(window.ipc && typeof window.ipc.postMessage === 'function')) return false;
  try { window.ipc.postMessage(JSON.stringify({ type: type, url: ADDRESS })); return true; } catch (e) { return false; }
}
function say(text) { s.textContent = text; }
function openWindow() {
  try { window.open(ADDRESS, '_blank', 'noopener,noreferrer'); return true; } catch (e) { return false; }
}
var pending = false;
function openInPlace() {
  if (pending) return true;
  if (!post('zeft-open-online')) return false;
  pending = true;
  say('正在本程序内打开…');
  setTimeout(function () {
    pending = false;
    if (!post('zeft-open-external') && !openWindow()) say('宿主无法打开在线书刊，请改用复制网址');
  }, 2600);
  return true;
}
function openAtLoad() {
  if (inStub) return openInPlace() || post('zeft-open-external');
  var bridge = window.__qvShell;
  if (bridge && typeof bridge.post === 'function') {
    try {
      Promise.resolve(bridge.post({ kind: 'invoke', cmd: 'open_external_url', args: { url: ADDRESS } })).catch(openWindow);
      return true;
    } catch (e) { /* the bridge refused: a window instead */ }
  }
  openWindow();
  return true;
}
function handOver() {
  var handed = false;
  try { handed = openAtLoad(); } catch (e) { handed = false; }
  if (!handed) {
    if (inStub) say('未能自动打开，请点「点这里打开」或复制网址');
    else location.href = ADDRESS;
  }
  setTimeout(function () { hint.style.opacity = '1'; }, handed ? 650 : 120);
}
// A book program shows its window when this page says it is ready (on DOMContentLoaded);
// leaving for the online book before that would keep the window hidden until its load time-out.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', handOver, { once: true });
else handOver();
go.addEventListener('click', function (ev) {
  if (!inStub) return;
  ev.preventDefault();
  if (!openInPlace() && !post('zeft-open-external')) say('宿主未能打开链接，请改用复制网址');
});
var c = document.getElementById('c');
function manualCopy() { window.prompt('网址已选中，手动复制即可：', ADDRESS); }
c.addEventListener('click', function () {
  if (!(navigator.clipboard && navigator.clipboard.writeText)) return manualCopy();
  navigator.clipboard.writeText(ADDRESS).then(function () {
    var before = c.textContent;
    c.textContent = '已复制';
    setTimeout(function () { c.textContent = before; }, 1600);
  }, manualCopy);
});
`

/** The landing page text; every inserted text is escaped, the address in the script as JSON with "<" escaped. */
export function buildLinkLandingHtml(book: LandingBook, iconPath = ''): string {
  const title = escapeHtml(book.title)
  const author = escapeHtml(book.author ?? '')
  const description = escapeHtml(book.description ?? '')
  const url = escapeHtml(book.url)
  const site = escapeHtml(hostOf(book.url) || '外部网站')
  const cover = book.coverUrl ?? ''
  const icon = iconPath
    ? `<link rel="icon" type="image/png" href="${escapeHtml(iconPath)}">`
    : /^https?:\/\//i.test(cover)
      ? `<link rel="icon" href="${escapeHtml(cover)}">`
      : ''
  const urlJson = JSON.stringify(book.url).replace(/</g, '\\u003c')
  return `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="author" content="${author}">
<meta name="description" content="${description}">
<meta property="og:title" content="${title}">
<meta property="og:description" content="${description}">
<title>${title}</title>
${icon}
<style>
:root { color-scheme: light dark; --bg: #f6f4ef; --fg: #1d2230; --muted: #5b6275; --accent: #c8752a; }
@media (prefers-color-scheme: dark) { :root { --bg: #11151d; --fg: #eef1f6; --muted: #9aa3b5; --accent: #f0a55a; } }
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: var(--bg); color: var(--fg);
  font: 15px/1.6 system-ui, "Noto Sans CJK SC", sans-serif; }
main { max-width: 560px; padding: 32px; }
#hint { opacity: 0; transition: opacity 0.4s; font-size: 22px; font-weight: 700; margin: 0 0 8px; }
.row { display: flex; gap: 12px; margin: 18px 0; }
#go, #c { padding: 8px 16px; border-radius: 8px; border: 1px solid var(--accent); color: var(--fg); background: transparent;
  font: inherit; text-decoration: none; cursor: pointer; }
#go { background: var(--accent); color: #fff; }
code { word-break: break-all; color: var(--muted); }
.note { color: var(--muted); font-size: 13px; }
</style>
</head>
<body>
<main>
<p id="hint">${title}</p>
<p id="s">正在本程序内打开 <b>${site}</b>…</p>
<div class="row"><a id="go" href="${url}" target="_blank" rel="noopener noreferrer">点这里打开</a><button id="c" type="button">复制网址</button></div>
<code>${url}</code>
<p class="note">这是一本线上书刊，内容保存在 ${site}，阅读需要联网；本文件本身可离线打开。</p>
</main>
<script>
var ADDRESS = ${urlJson};
${LANDING_SCRIPT}</script>
</body>
</html>
`
}

// The icon source of a link book: picked bytes, the record's own cover, the
// link's cover as a data URL, else fetched when it is an http(s) address.
async function linkIconSource(record: ExportBookRecord, link: LinkBookInfo, options: ExportOptions): Promise<Uint8Array> {
  if (options.customIconBytes?.length) return options.customIconBytes
  const own = decodeDataUrl(record.customCoverDataUrl)
  if (own.length) return own
  const cover = typeof link.coverUrl === 'string' ? link.coverUrl : ''
  const inline = decodeDataUrl(cover)
  if (inline.length) return inline
  if (!/^https?:\/\//i.test(cover)) return new Uint8Array(0)
  const response = await fetch(cover)
  return response.ok ? new Uint8Array(await response.arrayBuffer()) : new Uint8Array(0)
}

/** The landing page as a package (a link book's book program): index.html, icons when they can be made, the notes. */
export async function buildLinkLandingPackage(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<BuilderResult> {
  const link = readLinkBookInfo(String(record.packageText ?? '')) ?? readLinkBookInfo(String(record.packageHead ?? ''))
  if (!link) throw new Error('这本书刊不是链接书刊。')
  const title = sanitizeExportTitle(record.title || link.title || '', '未命名书刊')
  const author = sanitizeExportTitle(record.author || link.author || '', '')
  const files: ExportFile[] = []
  let iconsMade = false
  if (options.useCoverIcon !== false || options.customIconBytes?.length) {
    progress('正在准备封面图标…', 0.2)
    try {
      const source = await linkIconSource(record, link, options)
      if (source.length) {
        const large = await ensurePngIcon(source, 512)
        const small = await ensurePngIcon(source, 256)
        files.push({ path: 'assets/app-icon.png', bytes: large }, { path: 'favicon.ico', bytes: buildIcoFromPng(small) })
        iconsMade = true
      }
    } catch (e) {
      progress(`封面图标不可用，成品改用默认图标：${e instanceof Error ? e.message : String(e)}`, 0.2)
    }
  }
  progress('正在生成网址落地页…', 0.5)
  const page = buildLinkLandingHtml({ ...landingBookOf(record, link), title, author }, iconsMade ? './assets/app-icon.png' : '')
  files.unshift({ path: 'index.html', text: page })
  files.push({
    path: '导出说明.txt',
    text: buildExportNotes([
      ['名称', title],
      ['类型', '线上书刊（网址落地页）'],
      ['网址', link.url],
      ['阅读方式', '打开后点“打开书刊”按钮联网访问线上内容；断网时仍可打开这张落地页看到书名与网址。'],
      ['导出设置', describeExportSettings(options)],
    ]),
  })
  return { files, title, author, pageCount: 0 }
}
