// The e-book reader package: the book's own EPUB/MOBI/AZW3/FB2/CBZ file with
// the stand-alone e-book reader shell, its entry page filled from the
// runtime's template, icons, sidecars and notes.
import { findEbookCover } from './ebookCover'
import { buildIcoFromPng, ensurePngIcon } from './exportIcons'
import {
  assetBytes,
  decodeDataUrl,
  findPackageAsset,
  isObject,
  readExportableBook,
  type ExportableBook,
  type ExportBookRecord,
} from './exportableBook'
import { buildExportNotes, type ExportOptions, SHELL_LAUNCHER_NOTE } from './exportNotes'
import type { BuilderResult } from './exportRegistry'
import { loadExportSidecars } from './exportSidecars'
import { sanitizeExportTitle } from './exportTitle'
import { writeExportFiles, type ExportFile, type ExportProgress } from './exportWriter'
import { fillEpubEntryTemplate } from '../readershells/pdfEntryPage'
import { EPUB_ENTRY_TEMPLATE, EPUB_RUNTIME, ebookRuntimeFiles, readRuntimeFile } from './readerRuntime'

export const EBOOK_FORMATS = ['epub', 'mobi', 'azw3', 'fb2', 'cbz'] as const
export type EbookFormat = (typeof EBOOK_FORMATS)[number]

const isFormat = (v: string): v is EbookFormat => (EBOOK_FORMATS as readonly string[]).includes(v)
const extOf = (name: string) => /\.([a-z0-9]+)$/i.exec(name)?.[1].toLowerCase() ?? ''

export interface EbookSource {
  bytes: Uint8Array
  format: EbookFormat
  fileName: string
}

/** The book's e-book file and its format; null when it is missing or empty. */
export function resolveEbookSource(book: ExportableBook): EbookSource | null {
  const src = isObject(book.request.epubSource) ? book.request.epubSource : {}
  const asset =
    findPackageAsset(book, src.assetPath) ??
    book.assets.find((a) => a.kind === 'epub-source') ??
    book.assets.find((a) => isFormat(extOf(a.fileName)))
  const bytes = assetBytes(asset)
  if (!asset || !bytes.length) return null
  const declared = String(src.format ?? '').toLowerCase()
  const byName = extOf(asset.fileName)
  const format: EbookFormat = isFormat(declared) ? declared : isFormat(byName) ? byName : 'epub'
  return { bytes, format, fileName: asset.fileName }
}

function runtimeMissing(path: string, reason: string): Error {
  return new Error(`电子书阅读器运行时文件 ${path} 不可用（${reason}），请把电子书运行时放回书架软件的构建（${EPUB_RUNTIME}/）后重新导出。`)
}

async function readEbookRuntime(path: string): Promise<Uint8Array> {
  const read = await readRuntimeFile(`${EPUB_RUNTIME}/${path}`)
  if (!read.ok) throw runtimeMissing(path, read.reason)
  return read.bytes
}

export async function buildEpubWebPackage(
  record: ExportBookRecord,
  book: ExportableBook,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<BuilderResult> {
  const source = resolveEbookSource(book)
  if (!source) throw new Error('这本电子书缺少原始文件数据，无法生成阅读器包，请重新导入或改导原始格式。')
  const title = sanitizeExportTitle(record.title || book.request.title || '', '未命名书刊')
  const author = sanitizeExportTitle(record.author || book.request.author || '', '')

  progress(`正在准备电子书阅读器运行时（${source.format.toUpperCase()}）…`, 0.15)
  const manifestBytes = await readEbookRuntime('runtime-manifest.json')
  let manifest: unknown
  try {
    manifest = JSON.parse(new TextDecoder().decode(manifestBytes))
  } catch {
    throw runtimeMissing('runtime-manifest.json', '清单不是有效的 JSON')
  }
  const runtimeFiles = ebookRuntimeFiles(manifest)
  if (!runtimeFiles.length) throw runtimeMissing('runtime-manifest.json', '清单没有列出要随包分发的文件')
  const files: ExportFile[] = []
  for (const path of runtimeFiles) files.push({ path, bytes: await readEbookRuntime(path) })

  progress('正在写入电子书容器…', 0.55)
  files.push({ path: `assets/book.${source.format}`, bytes: source.bytes })

  let hasIcon = false
  if (options.customIconBytes?.length || options.useCoverIcon !== false) {
    let iconSource: Uint8Array | null = options.customIconBytes?.length ? options.customIconBytes : null
    if (!iconSource) {
      const cover = decodeDataUrl(record.customCoverDataUrl)
      iconSource = cover.length ? cover : (findEbookCover(source.bytes)?.bytes ?? null)
    }
    if (iconSource) {
      try {
        const large = await ensurePngIcon(iconSource, 512)
        const small = await ensurePngIcon(iconSource, 256)
        files.push({ path: 'assets/app-icon.png', bytes: large }, { path: 'favicon.ico', bytes: buildIcoFromPng(small) })
        hasIcon = true
      } catch (e) {
        progress(`封面图标生成失败，改用默认图标：${e instanceof Error ? e.message : String(e)}`, 0.6)
      }
    }
  }

  files.push(...loadExportSidecars())

  progress('正在生成阅读页面…', 0.75)
  const template = new TextDecoder().decode(await readEbookRuntime(EPUB_ENTRY_TEMPLATE))
  files.push({
    path: 'index.html',
    text: fillEpubEntryTemplate(template, {
      title,
      author,
      format: source.format,
      favicon: hasIcon ? 'assets/app-icon.png' : 'data:,',
      themeId: options.themeId ?? '',
    }),
  })

  files.push({
    path: '导出说明.txt',
    text: buildExportNotes([
      ['名称', title],
      ['作者', author || '（未填写）'],
      ['类型', `电子书离线阅读包（${source.format.toUpperCase()}）`],
      ['阅读方式', '双击「启动3D预览.bat」即可在本机打开阅读（带目录、翻页、字号、深浅色）。'],
      SHELL_LAUNCHER_NOTE,
      ['为什么不是', '直接双击 index.html 会被浏览器拦住电子书容器与模块加载，必须走随附的本地预览服务；脚本名与 3D 翻页成品共用。'],
      ['内含阅读器', 'foliate-js（开源电子书引擎，随成品本地分发，无需联网）'],
      ['分发提醒', '请把整个文件夹一起拷走，不要只拷 index.html；assets 里是电子书本体。'],
    ]),
  })
  return { files, title, author, pageCount: 0 }
}

/** The builder form the registries and the book-program export use. */
export const buildEbookReaderPackage = (record: ExportBookRecord, progress?: ExportProgress, options?: ExportOptions) =>
  buildEpubWebPackage(record, readExportableBook(record), progress, options)

export async function exportEpubWebPackageFolder(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  options: ExportOptions = {},
): Promise<string> {
  progress('正在解析电子书数据…', 0.05)
  const book = readExportableBook(record)
  const built = await buildEpubWebPackage(record, book, progress, options)
  progress('正在打包阅读器压缩包…', 0.9)
  const path = await writeExportFiles(`${built.title}-电子书阅读包`, built.files, (text, f) => progress(text, 0.9 + 0.1 * (f ?? 0)))
  progress(`已写出：${path}`, 1)
  return path
}
