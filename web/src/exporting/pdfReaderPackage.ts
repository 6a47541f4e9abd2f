// The PDF reader package: the book's PDF with the stand-alone PDF reader
// shell (the same interface as the studio's own PDF reader) under `reader/`,
// its entry page, icons, sidecars and notes.
import { renderPdfPages } from '../importing/renderPdfPages'
import { buildIcoFromPng, ensurePngIcon } from './exportIcons'
import { assetBytes, decodeDataUrl, isObject, readExportableBook, type ExportableBook, type ExportBookRecord } from './exportableBook'
import { buildExportNotes, type ExportOptions, SHELL_LAUNCHER_NOTE } from './exportNotes'
import type { BuilderResult } from './exportRegistry'
import { loadExportSidecars } from './exportSidecars'
import { sanitizeExportTitle } from './exportTitle'
import { writeExportFiles, type ExportFile, type ExportProgress } from './exportWriter'
import { findPdfAsset } from './flipbookPackage'
import { pdfReaderEntryHtml } from '../readershells/pdfEntryPage'
import type { OutlineEntry } from '../readershells/pdfShellConfig'
import {
  PDF_RUNTIME,
  PDF_SHELL_SCRIPT,
  readPdfRuntimeManifest,
  readRuntimeFile,
  runtimeUrl,
  shellMatchesBuild,
  type PdfRuntimeManifest,
} from './readerRuntime'

/** What the entry page shows of the book. */
export interface PdfEntrySource {
  title: string
  author: string
  description: string
  pageCount: number
  outline: OutlineEntry[]
}

export interface PdfSource extends PdfEntrySource {
  bytes: Uint8Array
}

/** The package's entry page: the shells' entry contract with this package's paths and values. */
export function buildPdfReaderIndexHtml(
  source: PdfEntrySource,
  options: { themeId?: string },
  iconPath: string,
  workerFile: string,
): string {
  return pdfReaderEntryHtml(
    {
      title: source.title,
      author: source.author,
      description: source.description,
      pageCount: source.pageCount,
      outline: source.outline,
      pdf: 'assets/book.pdf',
      theme: options.themeId ?? '',
      worker: `reader/${workerFile}`,
    },
    { readerFolder: 'reader/', iconPath },
  )
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')

export function flattenOutline(tree: unknown): OutlineEntry[] {
  const walk = (nodes: unknown, depth: number): OutlineEntry[] => {
    const out: OutlineEntry[] = []
    let level = 0
    for (const node of Array.isArray(nodes) ? nodes : []) {
      if (!isObject(node)) continue
      const title = typeof node.title === 'string' ? node.title.replace(/\s+/g, ' ').trim() : ''
      const page = typeof node.page === 'number' && Number.isFinite(node.page) && node.page > 0 ? Math.round(node.page) : 0
      const children = walk(node.items, depth + 1)
      if (!title && !page && !children.length) continue
      level += 1
      out.push({ title: title || `章节 ${level}`, page, depth }, ...children)
    }
    return out
  }
  return walk(tree, 0).filter((e) => e.page > 0)
}

/** The book's PDF and what its entry page shows; fails with the texts the dialog shows. */
export function readPdfSource(record: ExportBookRecord, book: ExportableBook): PdfSource {
  const asset = findPdfAsset(book)
  if (!asset) throw new Error('这个 PDF 缺少原始文件数据，无法生成 PDF 阅读器成品。请重新导入该 PDF，或改用「3D 翻页电子书」成品。')
  const bytes = assetBytes(asset)
  if (!bytes.length) throw new Error('这个 PDF 的原始文件数据已损坏，请重新导入后再导出。')
  const req = book.request
  const manifest = isObject(req.pdfImageManifest) ? req.pdfImageManifest : {}
  const declared = manifest.pageCount
  const pageCount =
    typeof declared === 'number' && Number.isFinite(declared) && declared > 0
      ? Math.round(declared)
      : Array.isArray(manifest.pages)
        ? manifest.pages.length
        : 0
  return {
    bytes,
    title: sanitizeExportTitle(record.title, '') || sanitizeExportTitle(text(req.title), '') || '未命名书刊',
    author: sanitizeExportTitle(record.author, '') || sanitizeExportTitle(req.author, ''),
    description: text(record.description) || text(req.description),
    pageCount,
    outline: flattenOutline(manifest.outlineTree),
  }
}

/** `read` over every item, at most `width` at a time; the answers in the items' order. */
export async function readInTurns<T, R>(items: readonly T[], read: (item: T) => Promise<R>, width = 8): Promise<R[]> {
  const out = new Array<R>(items.length)
  let next = 0
  const lane = async () => {
    while (next < items.length) {
      const i = next++
      out[i] = await read(items[i])
    }
  }
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, lane))
  return out
}

function incompleteBuild(detail: string): Error {
  return new Error(`${detail}请把 PDF 阅读器外壳放回书架软件的构建（${PDF_RUNTIME}/）后重新导出。`)
}

async function readPdfManifest(): Promise<PdfRuntimeManifest> {
  const read = await readRuntimeFile(`${PDF_RUNTIME}/runtime-manifest.json`, true)
  if (!read.ok) throw incompleteBuild(`PDF 阅读器清单 runtime-manifest.json 读不到（${read.reason}，${read.url}）。`)
  let parsed: unknown = null
  try {
    parsed = JSON.parse(new TextDecoder().decode(read.bytes))
  } catch {
    /* reported below */
  }
  const manifest = readPdfRuntimeManifest(parsed)
  if (!manifest)
    throw incompleteBuild('PDF 阅读器清单 runtime-manifest.json 无法解析，或没有列出 pdf-reader-shell.js 与 pdf-reader-shell.css。')
  return manifest
}

async function pdfIconSource(record: ExportBookRecord, pdf: Uint8Array, options: ExportOptions, progress: ExportProgress) {
  if (options.customIconBytes?.length) return options.customIconBytes
  const cover = decodeDataUrl(record.customCoverDataUrl)
  if (cover.length) return cover
  progress('正在用 PDF 首页生成应用图标…', 0.5)
  try {
    const rendered = await renderPdfPages(pdf, { maxPages: 1, includeDetail: false })
    return rendered.pages[0]?.base ?? null
  } catch {
    return null
  }
}

export async function buildPdfReaderPackage(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<BuilderResult> {
  progress('正在读取原始 PDF…', 0.12)
  const source = readPdfSource(record, readExportableBook(record))

  progress('正在装配阅读器（与软件内同一套界面）…', 0.3)
  const manifest = await readPdfManifest()
  const files: ExportFile[] = [{ path: 'assets/book.pdf', bytes: source.bytes }]
  const missing: string[] = []
  const firstUrl = manifest.files.length ? runtimeUrl(`${PDF_RUNTIME}/shell/${manifest.files[0]}`) : ''
  let shellScript: Uint8Array | null = null
  // The shell is some two hundred small files (pdf.js's cMaps and fonts among them): read a few at a time.
  const reads = await readInTurns(manifest.files, (file) => readRuntimeFile(`${PDF_RUNTIME}/shell/${file}`, true))
  manifest.files.forEach((file, i) => {
    const read = reads[i]
    if (!read.ok) {
      missing.push(`${file}（${read.reason}）`)
      return
    }
    if (file === PDF_SHELL_SCRIPT) shellScript = read.bytes
    files.push({ path: `reader/${file}`, bytes: read.bytes })
  })
  if (missing.length)
    throw incompleteBuild(`PDF 阅读器外壳缺少文件：${missing.join('；')}。页面基址：${document.baseURI}；首个请求地址：${firstUrl}。`)
  if (!shellScript || !shellMatchesBuild(shellScript, manifest.buildId))
    throw new Error(`PDF 阅读器外壳脚本与它的清单不是同一次构建（清单 buildId ${manifest.buildId}），请重新构建书架软件后再导出。`)

  let iconPath = ''
  if (options.useCoverIcon !== false || options.customIconBytes?.length) {
    const iconSource = await pdfIconSource(record, source.bytes, options, progress)
    if (iconSource?.length) {
      progress('正在生成应用图标与 favicon…', 0.55)
      // Each icon on its own: one that fails leaves the other in place.
      try {
        files.push({ path: 'assets/app-icon.png', bytes: await ensurePngIcon(iconSource, 512) })
        iconPath = 'assets/app-icon.png'
      } catch {
        /* no icon is no failure */
      }
      try {
        files.push({ path: 'favicon.ico', bytes: buildIcoFromPng(await ensurePngIcon(iconSource, 256)) })
        iconPath ||= 'favicon.ico'
      } catch {
        /* no icon is no failure */
      }
    }
  }

  progress('正在生成落地页…', 0.6)
  files.unshift({ path: 'index.html', text: buildPdfReaderIndexHtml(source, options, iconPath, manifest.worker) })
  files.push(...loadExportSidecars())
  files.push({
    path: '导出说明.txt',
    text: buildExportNotes([
      ['书名', source.title],
      ['作者', source.author || '未署名'],
      ['页数', source.pageCount || '以成品内实际解析为准'],
      ['书签目录', source.outline.length ? `${source.outline.length} 条` : '无'],
      ['阅读方式', '双击「启动3D预览.bat」即可在本机打开阅读（带页面缩略图、书签、搜索、缩放、文字选择）。'],
      SHELL_LAUNCHER_NOTE,
      ['为什么不是', '直接双击 index.html 会被浏览器拦住模块与 PDF 加载，必须走随附的本地预览服务；脚本名与其他成品共用。'],
      ['内含阅读器', '与「澄页软件书架」内 PDF 阅读器同一套界面与渲染内核（pdf.js），离线运行，无需联网。'],
      ['分发提醒', '请把整个文件夹一起拷走，不要只拷 index.html；assets 里是 PDF 本体，reader 里是阅读器。'],
    ]),
  })
  return { files, title: source.title, author: source.author, pageCount: source.pageCount }
}

export async function exportPdfReaderPackage(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<BuilderResult & { path: string }> {
  const built = await buildPdfReaderPackage(record, progress, options)
  progress('正在压缩 PDF 阅读器成品…', 0.9)
  const path = await writeExportFiles(`${built.title}-PDF阅读器`, built.files, (t, f) => progress(t, 0.9 + 0.1 * (f ?? 0)))
  return { ...built, path }
}
