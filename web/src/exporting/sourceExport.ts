// The HTML kind without a reader product: a link book's landing page, an HTML
// book's own files or an EPUB/CBZ container's contents as an editable source
// folder, or the lite page-image reader.
import { unzipSync } from 'fflate'
import { uniqueArchivePath } from './archivePaths'
import { analyzeExportOptions } from './exportOptions'
import { assetBytes, findPackageAsset, isObject, normalizeExportPath, readExportableBook, type ExportBookRecord } from './exportableBook'
import { saveExportFile, writeExportFiles, type ExportFile, type ExportProgress } from './exportWriter'
import { buildLinkLandingHtml, landingBookOf } from './linkLanding'
import { exportLiteReaderPackage } from './liteReader'
import type { ExportOptions } from './exportNotes'
import { readLinkBookInfo } from '../bookfiles/linkBook'

const UNPACKABLE = new Set(['epub', 'cbz'])

// An entry that would land outside the folder: an absolute name, a drive
// letter or a ".." step (backslashes count as separators).
function escapesRoot(name: string): boolean {
  const s = name.replace(/\\/g, '/')
  return s.startsWith('/') || /^[a-z]:/i.test(s) || s.split('/').includes('..')
}

export async function exportSourcePackage(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<string> {
  const caps = analyzeExportOptions(record)
  if (!caps.html.available) throw new Error(caps.html.reason || '这本书刊不能导出 HTML。')
  if (caps.html.mode === 'link') {
    const link = readLinkBookInfo(String(record.packageText ?? '')) ?? readLinkBookInfo(String(record.packageHead ?? ''))
    if (!link) throw new Error(caps.html.reason || '这本书刊不能导出 HTML。')
    progress('正在生成网址落地页…', 0.7)
    const html = buildLinkLandingHtml(landingBookOf(record, link))
    return saveExportFile(`${caps.title}.html`, new TextEncoder().encode(html), 'text/html')
  }
  if (caps.html.mode === 'package') return exportLiteReaderPackage(record, progress, options)
  const title = caps.title
  const book = readExportableBook(record)

  if (caps.sourceType === 'html' && caps.html.mode === 'source') {
    const taken = new Set<string>()
    const files: ExportFile[] = book.assets
      .map((a) => ({ path: uniqueArchivePath(a.fileName, taken), bytes: assetBytes(a) }))
      .filter((f) => f.bytes.length > 0)
    if (!files.length) throw new Error('这本书刊没有可导出的 HTML 资源。')
    progress('正在打包 HTML 源码…', 0.6)
    return writeExportFiles(`${title}-HTML源码`, files, progress)
  }

  if (caps.sourceType === 'epub') {
    const src = isObject(book.request.epubSource) ? book.request.epubSource : {}
    const format = String(src.format || 'epub').toLowerCase()
    if (!UNPACKABLE.has(format)) {
      throw new Error(
        `${format.toUpperCase()} 是压缩的专有格式，没有可直接编辑的 HTML 源码。请取消“只要解包源码”改用阅读器成品，或导出原始格式。`,
      )
    }
    const asset = findPackageAsset(book, src.assetPath) ?? book.assets.find((a) => a.kind === 'epub-source')
    const bytes = assetBytes(asset)
    if (!asset || !bytes.length) throw new Error('缺少原始文件数据，请重新导入这本书刊。')
    progress('正在解包电子书源码…')
    let entries: Record<string, Uint8Array>
    try {
      entries = unzipSync(bytes)
    } catch {
      throw new Error('电子书容器已损坏，无法解出 HTML 源码。')
    }
    const names = Object.keys(entries)
    const outside = names.find(escapesRoot)
    if (outside !== undefined) throw new Error(`电子书容器里有指向容器以外的条目（${outside}），已拒绝解包。`)
    const taken = new Set<string>()
    const files: ExportFile[] = []
    for (const name of names) {
      if (name.endsWith('/') || !normalizeExportPath(name)) continue
      files.push({ path: uniqueArchivePath(name, taken), bytes: entries[name] })
    }
    if (!files.length) throw new Error('电子书容器里没有可用文件。')
    progress('正在打包电子书源码…', 0.6)
    return writeExportFiles(`${title}-电子书源码`, files, progress)
  }

  throw new Error('这本书刊不能导出 HTML。')
}
