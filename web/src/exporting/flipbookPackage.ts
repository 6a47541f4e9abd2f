// The 3D flip-book package: page images, the 3D runtime's files, the book
// configuration, the entry page, icons, sidecars and notes. The same file set
// is the input project of a book program.
import { renderPdfPages, type RenderedPdfPage } from '../importing/renderPdfPages'
import { keepRenderedPageImages, loadKeptPageImages, type CacheRecord } from '../importing/openCacheClient'
import {
  assetBytes,
  decodeDataUrl,
  findPackageAsset,
  isObject,
  readExportableBook,
  type ExportableBook,
  type ExportAsset,
  type ExportBookRecord,
} from './exportableBook'
import { buildExportNotes, describeExportSettings, type ExportOptions, SHELL_LAUNCHER_NOTE } from './exportNotes'
import { buildIcoFromPng, ensurePngIcon } from './exportIcons'
import { loadExportSidecars } from './exportSidecars'
import { sanitizeExportTitle } from './exportTitle'
import { writeExportFiles, type ExportFile, type ExportProgress } from './exportWriter'
import { packageBuilders, type BuilderResult } from './exportRegistry'
import { isLinkBookText } from '../library/libraryDb'

export const RUNTIME_FOLDER = 'qv-3dbook-runtime'
export const RUNTIME_FETCHES_IN_FLIGHT = 8

export interface PageImage {
  base: Uint8Array
  detail: Uint8Array
  baseExt: string
  detailExt: string
  baseWidth: number
  baseHeight: number
  detailWidth: number
  detailHeight: number
}

export interface ResolvedPageImages {
  images: PageImage[]
  pageCount: number
  manifestPageCount: number
  renderedFromPdf: boolean
  truncated: boolean
}

const MIME_EXT: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/gif': 'gif',
}

export function imageExtension(asset: ExportAsset): string {
  const byMime = MIME_EXT[asset.mimeType.toLowerCase().split(';')[0].trim()]
  if (byMime) return byMime
  const m = /\.([a-z0-9]+)$/i.exec(asset.fileName)
  if (m) {
    const ext = m[1].toLowerCase()
    return ext === 'jpeg' ? 'jpg' : ext
  }
  return 'png'
}

const asPageImage =
  (includeDetail: boolean) =>
  (p: RenderedPdfPage): PageImage =>
    includeDetail ? { ...p } : { ...p, detail: p.base, detailExt: p.baseExt, detailWidth: p.baseWidth, detailHeight: p.baseHeight }

/** The book has no page image to export (as opposed to a failed render or a damaged record). */
export class NoPageImagesError extends Error {}

const positive = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.round(v) : null)

export function findPdfAsset(book: ExportableBook): ExportAsset | undefined {
  const src = isObject(book.request.pdfSource) ? book.request.pdfSource : null
  const named = src ? findPackageAsset(book, src.assetPath ?? src.path ?? src.fileName) : undefined
  return named ?? book.assets.find((a) => /\.pdf$/i.test(a.fileName) || a.mimeType.toLowerCase().includes('pdf'))
}

/** The record the book's cache entries are keyed and fingerprinted by (a stored book has all three). */
export function exportCacheRecord(record: ExportBookRecord): CacheRecord | null {
  if (typeof record.id !== 'string' || !record.id) return null
  if (typeof record.packageBytes !== 'number' || typeof record.packageHead !== 'string' || !record.packageHead) return null
  return { id: record.id, packageBytes: record.packageBytes, packageHead: record.packageHead }
}

export async function resolveBookPageImages(
  book: ExportableBook,
  options: { includeDetail?: boolean; onProgress?: ExportProgress; cacheRecord?: CacheRecord | null } = {},
): Promise<ResolvedPageImages> {
  const includeDetail = options.includeDetail !== false
  const progress = options.onProgress ?? (() => {})
  const manifest = isObject(book.request.pdfImageManifest) ? book.request.pdfImageManifest : {}
  const entries = (Array.isArray(manifest.pages) ? manifest.pages : []).filter(isObject)
  const declared = typeof manifest.pageCount === 'number' && Number.isFinite(manifest.pageCount) ? manifest.pageCount : 0
  const total = Math.max(declared, entries.length)
  const pdfBook =
    String(book.request.sourceType ?? '') === 'pdf' || (isObject(book.request.pdfSource) && !!book.request.pdfSource.assetPath)

  if (pdfBook && (total === 0 || entries.length < total)) {
    const pdf = findPdfAsset(book)
    if (!pdf) throw new Error('这本书刊只缓存了封面，而且找不到原始 PDF 数据，请重新导入后再导出。')
    const cacheRecord = options.cacheRecord ?? null
    const kept = cacheRecord ? await loadKeptPageImages(cacheRecord, { pages: total, detail: includeDetail }) : null
    if (kept) {
      progress('正在收集页面图片…', 0.1)
      return {
        images: kept.pages.map(asPageImage(includeDetail)),
        pageCount: kept.pageCount || kept.pages.length,
        manifestPageCount: entries.length,
        renderedFromPdf: false,
        truncated: false,
      }
    }
    progress(`这本书刊只缓存了 ${entries.length} 页页面图，正在从 PDF 现场渲染整本${total > 0 ? ` ${total} 页` : ''}…`, 0.06)
    const rendered = await renderPdfPages(assetBytes(pdf), {
      maxPages: total,
      includeDetail,
      onProgress: (text, fraction) => progress(text, 0.06 + 0.46 * Math.max(0, Math.min(1, fraction))),
    })
    // Kept in the background for the next export; a failed write only means rendering again then.
    if (cacheRecord) void keepRenderedPageImages(cacheRecord, rendered, includeDetail)
    return {
      images: rendered.pages.map(asPageImage(includeDetail)),
      pageCount: rendered.pageCount || rendered.pages.length,
      manifestPageCount: entries.length,
      renderedFromPdf: true,
      truncated: false,
    }
  }
  if (!entries.length) throw new NoPageImagesError('这本书刊没有可用的页面图片，暂时无法导出。')

  progress('正在收集页面图片…', 0.1)
  const images: PageImage[] = []
  for (const entry of entries) {
    const baseAsset = findPackageAsset(book, entry.basePath ?? entry.base)
    const base = assetBytes(baseAsset)
    if (!baseAsset || !base.length) continue
    let detailAsset = baseAsset
    let detail = base
    if (includeDetail) {
      const found = findPackageAsset(book, entry.detailPath ?? entry.detail)
      const bytes = assetBytes(found)
      if (found && bytes.length && found !== baseAsset) {
        detailAsset = found
        detail = bytes
      }
    }
    const baseWidth = positive(entry.baseWidth) ?? positive(entry.width) ?? 0
    const baseHeight = positive(entry.baseHeight) ?? positive(entry.height) ?? 0
    images.push({
      base,
      detail,
      baseExt: imageExtension(baseAsset),
      detailExt: imageExtension(detailAsset),
      baseWidth,
      baseHeight,
      detailWidth: positive(entry.detailWidth) ?? baseWidth,
      detailHeight: positive(entry.detailHeight) ?? baseHeight,
    })
  }
  if (!images.length) throw new NoPageImagesError('页面图片数据缺失，无法导出。')
  const truncated = images.length < total || images.length < entries.length
  if (truncated) progress(`共 ${total || entries.length} 页，实际取到 ${images.length} 页；缺失页无法从原始数据生成。`)
  return { images, pageCount: total || images.length, manifestPageCount: entries.length, renderedFromPdf: false, truncated }
}

const runtimeUrl = (path: string) => new URL(`${RUNTIME_FOLDER}/${path}`, document.baseURI).href

async function fetchRuntime(path: string): Promise<Response> {
  let response: Response
  try {
    response = await fetch(runtimeUrl(path), { cache: 'no-store' })
  } catch (e) {
    throw new Error(
      `读取 3D 运行时文件 ${path} 失败（${e instanceof Error ? e.message : String(e)}），请把运行时文件放回书架软件的构建后重新导出。`,
    )
  }
  if (!response.ok)
    throw new Error(`读取 3D 运行时文件 ${path} 失败（HTTP ${response.status}），请把运行时文件放回书架软件的构建后重新导出。`)
  return response
}

export async function readRuntimeManifest(): Promise<string[]> {
  const manifest = await (await fetchRuntime('runtime-manifest.json')).json().catch(() => null)
  const files =
    isObject(manifest) && Array.isArray(manifest.files)
      ? manifest.files.filter((f): f is string => typeof f === 'string' && f.length > 0)
      : []
  if (!files.length) throw new Error('3D 运行时清单 runtime-manifest.json 没有列出文件，请把运行时文件放回书架软件的构建后重新导出。')
  return files
}

/** Every listed runtime file, 8 in flight; entries in the order the fetches complete. */
export async function fetchRuntimeFiles(paths: string[]): Promise<ExportFile[]> {
  const out: ExportFile[] = []
  let next = 0
  const worker = async () => {
    while (next < paths.length) {
      const path = paths[next++]
      const bytes = new Uint8Array(await (await fetchRuntime(path)).arrayBuffer())
      out.push({ path, bytes })
    }
  }
  await Promise.all(Array.from({ length: Math.min(RUNTIME_FETCHES_IN_FLIGHT, paths.length) }, worker))
  return out
}

export function blankMissingAssetPaths(value: unknown, written: Set<string>): unknown {
  if (Array.isArray(value)) return value.map((v) => blankMissingAssetPaths(v, written))
  if (isObject(value)) {
    const out: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(value)) out[k] = blankMissingAssetPaths(v, written)
    return out
  }
  if (typeof value !== 'string') return value
  const t = value.trim()
  if (!t || /^(https?:|data:|blob:|\/\/)/i.test(t)) return value
  let mapped: string | null = null
  if (t.startsWith('../')) mapped = t.slice(3)
  else if (t.startsWith('./')) mapped = 'preview-host/' + t.slice(2)
  else if (t.startsWith('assets/')) mapped = t
  if (mapped === null) return value
  return written.has(mapped) ? value : ''
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

export function rewriteExportEntryHtml(template: string, title: string, author: string, description: string): string {
  const t = escapeHtml(title)
  const a = escapeHtml(author)
  const d = escapeHtml(description)
  let html = template.replace(/(<title\b[^>]*>)[\s\S]*?(<\/title>)/i, (_m, open: string, close: string) => open + t + close)
  const meta = (attr: string, name: string, value: string) => {
    const re = new RegExp(`(<meta\\s+${attr}="${name}"\\s+content=")[^"]*(")`, 'i')
    html = html.replace(re, (_m, open: string, close: string) => open + value + close)
  }
  meta('name', 'author', a)
  meta('name', 'description', d)
  meta('property', 'og:title', t)
  meta('property', 'og:description', d)
  html = html.replace(
    /(<h1\b[^>]*\sclass="qv-loading-title"[^>]*>)[\s\S]*?(<\/h1>)/i,
    (_m, open: string, close: string) => open + t + close,
  )
  return html
}

const pad4 = (n: number) => String(n).padStart(4, '0')

export async function buildFlipbookPackage(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<BuilderResult> {
  const text = String(record.packageText ?? '')
  if (isLinkBookText(text) || /"magic"\s*:\s*"qv-bookshelf-link"/.test(text.slice(0, 400))) {
    const landing = packageBuilders.get('landing')
    if (!landing) throw new Error('链接书刊的落地页导出尚不可用。')
    return landing(record, progress, options)
  }
  const book = readExportableBook(record)
  if (isObject(book.request.epubSource)) {
    const reader = packageBuilders.get('ebook-reader')
    if (!reader) throw new Error('电子书阅读包导出尚不可用。')
    return reader(record, progress, options)
  }

  const title = sanitizeExportTitle(record.title || book.request.title || '', '未命名书刊')
  const author = sanitizeExportTitle(record.author || book.request.author || '', '')
  const description = String(record.description ?? '')

  const resolved = await resolveBookPageImages(book, {
    includeDetail: options.includeDetailImages !== false,
    onProgress: progress,
    cacheRecord: exportCacheRecord(record),
  })
  progress(resolved.renderedFromPdf ? '正在写入现场渲染的页面图…' : '正在写入页面图…', 0.6)

  const files: ExportFile[] = []
  const pages: Record<string, unknown>[] = []
  resolved.images.forEach((img, i) => {
    const k = i + 1
    const basePath = `assets/page-images/page-${pad4(k)}-base.${img.baseExt}`
    files.push({ path: basePath, bytes: img.base })
    let detailPath = basePath
    if (img.detail !== img.base) {
      detailPath = `assets/page-images/page-${pad4(k)}-detail.${img.detailExt}`
      files.push({ path: detailPath, bytes: img.detail })
    }
    pages.push({
      annotations: [],
      base: `../${basePath}`,
      baseHeight: img.baseHeight,
      baseWidth: img.baseWidth,
      detail: `../${detailPath}`,
      detailHeight: img.detailHeight,
      detailWidth: img.detailWidth,
      page: k,
      textContent: '',
      textItems: [],
      textViewportHeight: img.baseHeight,
      textViewportWidth: img.baseWidth,
      viewportHeight: img.detailHeight,
      viewportWidth: img.detailWidth,
    })
  })
  if (!pages.length) throw new Error('页面图片数据缺失，无法生成 3D 电子书包。')

  progress('正在准备 3D 运行时…', 0.3)
  files.push(...(await fetchRuntimeFiles(await readRuntimeManifest())))
  files.push(...loadExportSidecars())

  let iconSource: Uint8Array = new Uint8Array(0)
  if (options.customIconBytes?.length) iconSource = options.customIconBytes
  else if (options.useCoverIcon !== false) {
    const cover = decodeDataUrl(record.customCoverDataUrl)
    iconSource = cover.length ? cover : resolved.images[0].base
  }
  let iconsMade = false
  if (iconSource.length) {
    progress('正在生成应用图标与 favicon…', 0.45)
    try {
      const small = await ensurePngIcon(iconSource, 256)
      const large = await ensurePngIcon(iconSource, 512)
      files.push({ path: 'assets/app-icon.png', bytes: large }, { path: 'favicon.ico', bytes: buildIcoFromPng(small) })
      iconsMade = true
    } catch (e) {
      progress(`封面图标生成失败，成品改用默认图标：${e instanceof Error ? e.message : String(e)}`, 0.45)
    }
  }

  progress('正在生成电子书配置…', 0.6)
  const base = await (await fetchRuntime('book-config-base.json')).json().catch(() => null)
  if (!isObject(base)) throw new Error('3D 运行时候选配置格式不正确：book-config-base.json')
  const config: Record<string, unknown> = { ...base }
  config.title = title
  config.author = author || ''
  config.description = description
  config.fileName = `${title}.html`
  config.pdfImageManifest = { outlineTree: [], pageCount: pages.length, pages }
  if (iconsMade) config.appIconUrl = '../assets/app-icon.png'
  if (!options.allowShareButtons) {
    for (const key of ['buttonItems', 'contextMenuItems']) {
      if (!Array.isArray(config[key])) continue
      config[key] = (config[key] as unknown[]).map((item) =>
        isObject(item) && (item.id === 'share' || item.id === 'download') ? { ...item, visible: false } : item,
      )
    }
  }
  const written = new Set(files.map((f) => f.path))
  const finalConfig = blankMissingAssetPaths(config, written)
  files.push({ path: 'assets/book-config.js', text: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(finalConfig)};` })

  progress('正在生成落地页…', 0.72)
  const template = await (await fetchRuntime('export-entry.html')).text()
  files.push({ path: 'index.html', text: rewriteExportEntryHtml(template, title, author, description) })

  files.push({
    path: '导出说明.txt',
    text: buildExportNotes([
      ['书名', title],
      ['作者', author || '未署名'],
      ['页数', pages.length],
      ['总页数（原始）', resolved.pageCount || resolved.manifestPageCount],
      ['本次设置', describeExportSettings(options)],
      [
        '用法',
        '先双击「启动3D预览.bat」本地起服务再看 3D 翻页（直开 index.html 时浏览器会把页面图拦成不可上传纹理）；本目录同时是 ZEFT 加密 EXE 的输入工程。',
      ],
      SHELL_LAUNCHER_NOTE,
      ['分发', '分发或上传时请把整个文件夹一起拷走，不要只拷 index.html。'],
      ['说明', '3D 翻页运行程序与随附资源的权利标识见「版权声明.txt」；书刊内容自身的权利由发布者自行确认。'],
    ]),
  })
  return { files, title, author, pageCount: pages.length }
}

export async function exportFlipbookPackage(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<BuilderResult & { path: string }> {
  const built = await buildFlipbookPackage(record, progress, options)
  progress('正在压缩 3D 电子书离线包…', 0.9)
  const path = await writeExportFiles(`${built.title}-3D电子书离线包`, built.files, (text, f) => progress(text, 0.9 + 0.1 * (f ?? 0)))
  return { ...built, path }
}
