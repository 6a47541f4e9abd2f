// What a book can be exported as: pure analysis of its record, no I/O.
import { linkAddressOf } from '../bookfiles/linkBook'
import { extensionForMimeType } from '../importing/importHelpers'
import {
  findPackageAsset,
  isObject,
  readExportableBook,
  type ExportAsset,
  type ExportBookRecord,
  type ExportableBook,
} from './exportableBook'
import { sanitizeExportTitle } from './exportTitle'

export type ExportSourceType = 'link' | 'html' | 'epub' | 'pdf' | 'docx' | 'pptx' | 'image' | 'unknown'
export type HtmlExportMode = 'link' | 'source' | 'reader' | 'viewer' | 'package' | 'none'

export interface ExportCapabilities {
  sourceType: ExportSourceType
  title: string
  original: { available: boolean; reason: string; fileName: string; note: string }
  html: { available: boolean; reason: string; mode: HtmlExportMode; note: string }
  pdfViewer: boolean
  exe: { available: boolean; reason: string }
}

const EXE_REASON = '这本书刊暂时没有可用于 EXE 的本地内容（需要页面图、原始 PDF、电子书容器或网址）。请改用 HTML 或原始格式导出。'

export const SOURCE_TYPE_TAGS: Record<ExportSourceType, string> = {
  html: 'HTML',
  epub: 'EPUB',
  pdf: 'PDF',
  docx: 'DOCX',
  pptx: 'PPTX',
  image: '图片书',
  link: '链接',
  unknown: '',
}

/** The asset's extension: its file name's, else its MIME type's, else "bin". */
export function extensionOf(asset: ExportAsset): string {
  const m = /\.([a-z0-9]+)$/i.exec(asset.fileName)
  if (m) return m[1].toLowerCase()
  const known = extensionForMimeType(asset.mimeType)
  if (known) return known
  const sub = /\/([a-z0-9.+-]+)$/i.exec(asset.mimeType)
  if (sub) {
    const s = sub[1].toLowerCase()
    if (s === 'epub+zip') return 'epub'
    if (!s.includes('octet-stream')) return s
  }
  return 'bin'
}

function sourceTypeOf(book: ExportableBook): ExportSourceType {
  const r = book.request
  const declared = String(r.sourceType ?? '').toLowerCase()
  if (['html', 'epub', 'pdf', 'docx', 'pptx'].includes(declared)) return declared as ExportSourceType
  if (isObject(r.epubSource)) return 'epub'
  if (isObject(r.documentSource)) return String(r.documentSource.format ?? '').toLowerCase() === 'pptx' ? 'pptx' : 'docx'
  if (isObject(r.pdfSource)) return 'pdf'
  if (declared === 'image-book' || declared === 'image' || book.assets.some((a) => a.kind === 'page')) return 'image'
  return 'unknown'
}

export function findPdfViewerAsset(book: ExportableBook): ExportAsset | undefined {
  const src = isObject(book.request.pdfSource) ? book.request.pdfSource : null
  return (
    (src ? findPackageAsset(book, src.assetPath) : undefined) ??
    book.assets.find((a) => /\.pdf$/i.test(a.fileName) || a.mimeType.toLowerCase().includes('pdf'))
  )
}

function unavailable(reason: string, title: string, sourceType: ExportSourceType = 'unknown'): ExportCapabilities {
  return {
    sourceType,
    title,
    original: { available: false, reason, fileName: '', note: '' },
    html: { available: false, reason, mode: 'none', note: '' },
    pdfViewer: false,
    exe: { available: false, reason },
  }
}

export function analyzeExportOptions(record: ExportBookRecord): ExportCapabilities {
  const title = sanitizeExportTitle(record.title || record.fileName || '', '未命名书刊')
  if (linkAddressOf(record)) {
    return {
      sourceType: 'link',
      title,
      original: { available: true, reason: '', fileName: `${title}.url`, note: '导出网址快捷方式（.url，双击用系统浏览器打开）' },
      html: { available: true, reason: '', mode: 'link', note: '导出内嵌该网址的单个 HTML 文件（离线可打开，带一键访问入口）' },
      pdfViewer: false,
      exe: { available: true, reason: '' },
    }
  }
  let book: ExportableBook
  try {
    book = readExportableBook(record)
  } catch (e) {
    return unavailable(e instanceof Error && e.message ? e.message : '数据不可读。', title)
  }
  const r = book.request
  const sourceType = sourceTypeOf(book)
  const manifest = isObject(r.pdfImageManifest) ? r.pdfImageManifest : {}
  const entries = (Array.isArray(manifest.pages) ? manifest.pages : []).filter(isObject).length
  const pageCount = typeof manifest.pageCount === 'number' && manifest.pageCount > 0 ? manifest.pageCount : 0
  const caps = unavailable('', title, sourceType)
  const original = caps.original
  const html = caps.html

  const epubFile = () => {
    const src = isObject(r.epubSource) ? r.epubSource : null
    return (src ? findPackageAsset(book, src.assetPath) : undefined) ?? book.assets.find((a) => a.kind === 'epub-source')
  }

  switch (sourceType) {
    case 'html': {
      const pages = book.assets.filter((a) => /\.html?$/i.test(a.fileName)).length
      Object.assign(
        original,
        book.assets.length
          ? {
              available: true,
              fileName: `${title}.zip`,
              note: pages > 1 ? `导出全部 ${book.assets.length} 个源码文件（ZIP）` : '导出 index.html 源码',
            }
          : { reason: 'HTML 源码包没有可导出的文件。' },
      )
      Object.assign(
        html,
        book.assets.length
          ? { available: true, mode: 'source', note: '导出可直接编辑的 HTML 源码' }
          : { reason: 'HTML 源码包没有文件。', mode: 'source' },
      )
      break
    }
    case 'epub': {
      const file = epubFile()
      const format = String((isObject(r.epubSource) ? r.epubSource.format : '') || 'epub').toUpperCase()
      Object.assign(
        original,
        file
          ? { available: true, fileName: `${title}.${extensionOf(file)}`, note: `导出原始 ${format} 原文件` }
          : { reason: '这本电子书缺少原始文件数据，请重新导入。' },
      )
      Object.assign(
        html,
        file
          ? { available: true, mode: 'reader', note: '生成可离线阅读的电子书包（内置翻页、目录、字号）' }
          : { reason: '这本电子书缺少原始文件数据，请重新导入。', mode: 'none' },
      )
      break
    }
    case 'docx':
    case 'pptx': {
      const src = isObject(r.documentSource) ? r.documentSource : null
      const file = src ? findPackageAsset(book, src.assetPath) : undefined
      Object.assign(
        original,
        file
          ? { available: true, fileName: `${title}.${extensionOf(file)}`, note: `导出原始 ${sourceType.toUpperCase()} 原文件` }
          : { reason: '这份文档缺少原始文件数据，请重新导入。' },
      )
      html.reason = '这种类型暂不支持导出 HTML。请导出原始格式。'
      break
    }
    case 'pdf': {
      const src = isObject(r.pdfSource) ? r.pdfSource : null
      const file = src ? findPackageAsset(book, src.assetPath) : undefined
      Object.assign(
        original,
        file
          ? {
              available: true,
              fileName: `${title}.pdf`,
              note: pageCount || entries ? `导出原始 PDF（${pageCount || entries} 页）` : '导出原始 PDF',
            }
          : { reason: '这个 PDF 是旧版本导入数据，缺少原始 PDF 文件，请重新导入。' },
      )
      const viewerAsset = findPdfViewerAsset(book)
      caps.pdfViewer = !!viewerAsset && viewerAsset.data.length > 64
      if (entries > 0) {
        Object.assign(html, {
          available: true,
          mode: caps.pdfViewer ? 'viewer' : 'package',
          note: `两种成品都可用：PDF 阅读器成品，或含 ${pageCount || entries} 页的 3D 翻页离线包`,
        })
      } else if (caps.pdfViewer) {
        Object.assign(html, {
          available: true,
          mode: 'viewer',
          note: '生成 PDF 阅读器成品（文件夹，双击 index.html 即读，内置连续阅读、缩略图、书签、查找）',
        })
      } else {
        html.reason = '这个 PDF 是旧版本导入数据，既缺少原始 PDF 也没有页面图片，请重新导入该 PDF。'
      }
      break
    }
    case 'image': {
      Object.assign(
        original,
        entries
          ? { available: true, fileName: `${title}-页面图片.zip`, note: `导出 ${entries} 张页面图片（ZIP）` }
          : { reason: '这本书刊没有页面图片资源。' },
      )
      if (entries)
        Object.assign(html, {
          available: true,
          mode: 'package',
          note: `生成含 ${pageCount || entries} 页的 3D 翻页离线包（文件夹，双击 index.html 即读）`,
        })
      else html.reason = '这种类型暂不支持导出 HTML。请导出原始格式。'
      break
    }
    default:
      original.reason = '暂不支持导出这本书刊的数据类型。'
      html.reason = '这种类型暂不支持导出 HTML。请导出原始格式。'
  }

  const exeOk =
    (sourceType === 'image' && (entries > 0 || pageCount > 0)) ||
    (sourceType === 'pdf' && (caps.pdfViewer || entries > 0 || pageCount > 0)) ||
    (sourceType === 'epub' && original.available)
  caps.exe = exeOk ? { available: true, reason: '' } : { available: false, reason: EXE_REASON }
  return caps
}
