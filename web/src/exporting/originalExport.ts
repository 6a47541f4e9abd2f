// The "original format" export: the book's own file as it was imported (a
// PDF, an e-book, a Word or PowerPoint file), its HTML sources, its page
// images, or a link book's address as an internet shortcut.
import { zipSync, type Zippable } from 'fflate'
import { linkAddressOf } from '../bookfiles/linkBook'
import { mimeTypeForName } from '../importing/importHelpers'
import { analyzeExportOptions, extensionOf } from './exportOptions'
import { assetBytes, findPackageAsset, isObject, readExportableBook, type ExportAsset, type ExportBookRecord } from './exportableBook'
import { sanitizeExportTitle } from './exportTitle'
import { saveExportFile, type ExportProgress } from './exportWriter'
import { uniqueArchivePath } from './archivePaths'

const GENERIC_MIME = 'application/octet-stream'

function zipOf(entries: { path: string; bytes: Uint8Array }[]): Uint8Array {
  const zippable: Zippable = {}
  for (const e of entries) zippable[e.path] = [e.bytes, { level: 6 }]
  return zipSync(zippable, { level: 6 })
}

/** The asset holding the book's own file, by the request's source entry. */
function sourceAsset(book: ReturnType<typeof readExportableBook>, sourceType: string): ExportAsset | undefined {
  const r = book.request
  const entry = sourceType === 'epub' ? r.epubSource : sourceType === 'pdf' ? r.pdfSource : r.documentSource
  const named = isObject(entry) ? findPackageAsset(book, entry.assetPath) : undefined
  if (named || sourceType !== 'epub') return named
  return book.assets.find((a) => a.kind === 'epub-source')
}

export async function exportOriginalFormat(record: ExportBookRecord, progress: ExportProgress = () => {}): Promise<string> {
  const caps = analyzeExportOptions(record)
  if (!caps.original.available) throw new Error(caps.original.reason || '这本书刊不能导出原始格式。')
  const title = caps.title
  const saved = async (fileName: string, bytes: Uint8Array, mimeType: string) => {
    const where = await saveExportFile(fileName, bytes, mimeType)
    progress(`已写出：${where}`, 1)
    return where
  }

  if (caps.sourceType === 'link') {
    progress('正在写出网址快捷方式…', 0.7)
    const url = linkAddressOf(record).replace(/[\r\n]/g, '')
    const text = `[InternetShortcut]\r\nURL=${url}\r\n`
    return saved(`${title}.url`, new TextEncoder().encode(text), 'application/internetshortcut')
  }

  const book = readExportableBook(record)
  progress('正在准备原始文件…', 0.05)
  switch (caps.sourceType) {
    case 'html': {
      if (book.assets.length === 1) {
        const [asset] = book.assets
        const name = sanitizeExportTitle(asset.fileName, `${title}.html`)
        const mime = asset.mimeType && asset.mimeType !== GENERIC_MIME ? asset.mimeType : mimeTypeForName(name)
        return saved(name, assetBytes(asset), mime)
      }
      const taken = new Set<string>()
      const entries = book.assets.map((a) => ({ path: uniqueArchivePath(a.fileName, taken), bytes: assetBytes(a) }))
      progress('正在打包 ZIP…', 0.6)
      return saved(`${title}-HTML源码.zip`, zipOf(entries), 'application/zip')
    }
    case 'epub':
    case 'docx':
    case 'pptx':
    case 'pdf': {
      const asset = sourceAsset(book, caps.sourceType)
      const bytes = assetBytes(asset)
      if (!asset || !bytes.length) throw new Error('缺少原始文件数据，请重新导入这本书刊。')
      const ext = extensionOf(asset)
      const byExt = mimeTypeForName(`x.${ext}`)
      progress('正在写出文件…', 0.6)
      return saved(`${title}.${ext}`, bytes, byExt !== GENERIC_MIME ? byExt : asset.mimeType)
    }
    case 'image': {
      const manifest = isObject(book.request.pdfImageManifest) ? book.request.pdfImageManifest : {}
      const pages = (Array.isArray(manifest.pages) ? manifest.pages : []).filter(isObject)
      const entries: { path: string; bytes: Uint8Array }[] = []
      pages.forEach((page, i) => {
        const asset = findPackageAsset(book, page.detailPath ?? page.detail ?? page.basePath ?? page.base)
        const bytes = assetBytes(asset)
        if (!asset || !bytes.length) return
        entries.push({ path: `pages/page-${String(i + 1).padStart(4, '0')}.${extensionOf(asset)}`, bytes })
      })
      if (!entries.length) throw new Error('这本书刊没有可导出的页面图片。')
      progress('正在打包 ZIP…', 0.6)
      return saved(`${title}-页面图片.zip`, zipOf(entries), 'application/zip')
    }
    default:
      throw new Error('暂不支持导出这本书刊的数据类型。')
  }
}
