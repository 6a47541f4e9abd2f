// The export dialog's state and its confirm flow (runExportDialog): the
// destination asked for, the builder of the chosen kind run with its
// fallbacks, and the result shown as the frame's notice.
import { reactive } from 'vue'
import { inStudioShell, shell } from '../app/shellAccess'
import { showExportNotice } from '../app/exportNotice'
import { closeDialog, openDialog } from '../app/dialogRegistry'
import { translateText } from '../i18n'
import { loadCompleteBook } from '../library/libraryDb'
import { resolvePdfReader } from '../app/pdfReaderChoices'
import { THEME_KEY } from '../shelves/shelfSettings'
import { chooseExportSavePath } from '../sharefile/saveExport'
import { sanitizeExportTitle } from './exportTitle'
import type { ExportCapabilities } from './exportOptions'
import type { ExportBookRecord } from './exportableBook'
import type { ExportOptions } from './exportNotes'
import { clearExportTargets, getLastWrittenPath, setExportFolder, setExportSavePath } from './exportWriter'
import { exportFlipbookPackage } from './flipbookPackage'
import { exportBookProgram, loadToolchainStatus, programSuffix, type ExportCancel } from './bookProgramExport'
import { exportKinds, packageBuilders, packageExporters, registerExportKind, type ExportKind } from './exportRegistry'
import logoUrl from '../assets/studio-logo.png?url'

// The kinds built here; the original-format export joins with its exporter.
registerExportKind({ kind: 'html', label: 'HTML', menuLabel: '导出 HTML', order: 2 })
registerExportKind({ kind: 'exe', label: 'EXE', menuLabel: '导出 EXE', order: 3 })
export const ORIGINAL_EXPORT_KIND = { kind: 'original' as const, label: '原始格式', menuLabel: '导出原始格式', order: 1 }

export const EXPORT_DIALOG_ID = 'export'

export type IconSource = 'cover' | 'custom' | 'default'

export const exportDialog = reactive({
  open: false,
  kind: 'html' as ExportKind,
  bookId: '',
  book: null as ExportBookRecord | null,
  capability: null as ExportCapabilities | null,
  busy: false,
  error: '',
  status: '',
  progress: 0,
  includeDetail: true,
  flipProduct: true,
  pdfProduct: 'pdf' as 'pdf' | 'flip',
  ebookSource: false,
  iconSource: 'cover' as IconSource,
  customIcon: null as { bytes: Uint8Array; name: string; url: string } | null,
  logoBytes: null as Uint8Array | null,
  cancel: null as ExportCancel | null,
})

export function kindLabel(kind: ExportKind): string {
  const label = exportKinds.get(kind)?.label ?? (kind === 'original' ? '原始格式' : kind.toUpperCase())
  return kind === 'original' ? translateText(label) : label
}

/** Opens the dialog for a kind, or answers the refusal text for the menu's line. */
export function openExportDialog(book: ExportBookRecord, kind: ExportKind, capability: ExportCapabilities | null): string | null {
  const cap = capability?.[kind]
  if (!capability || !cap?.available) return cap?.reason || '这本书刊不能这样导出。'
  const remembered = book.id ? resolvePdfReader(book.id) : 'ask'
  Object.assign(exportDialog, {
    open: true,
    kind,
    bookId: book.id ?? '',
    book,
    capability,
    busy: false,
    error: '',
    status: '',
    progress: 0,
    includeDetail: true,
    flipProduct: true,
    pdfProduct: capability.sourceType === 'pdf' && capability.pdfViewer && remembered === 'flip' ? 'flip' : 'pdf',
    ebookSource: false,
    iconSource: 'cover',
    cancel: null,
  })
  setCustomIcon(null)
  openDialog(EXPORT_DIALOG_ID)
  return null
}

export function setCustomIcon(icon: { bytes: Uint8Array; name: string } | null): void {
  if (exportDialog.customIcon?.url) URL.revokeObjectURL(exportDialog.customIcon.url)
  exportDialog.customIcon = icon ? { ...icon, url: URL.createObjectURL(new Blob([icon.bytes as BlobPart])) } : null
}

export function closeExportDialog(): void {
  if (exportDialog.busy) return
  exportDialog.open = false
  setCustomIcon(null)
  closeDialog(EXPORT_DIALOG_ID)
}

/** While a book program is being staged, "取消" stops it before packing. */
export function cancelRunningExport(): void {
  if (exportDialog.busy && exportDialog.cancel) {
    exportDialog.cancel.cancelled = true
    exportDialog.status = '正在取消导出…'
  }
}

let logoPromise: Promise<Uint8Array> | null = null
export function loadStudioLogoBytes(): Promise<Uint8Array> {
  logoPromise ??= (async () => {
    const response = await fetch(logoUrl)
    if (!response.ok) throw new Error(`取软件图标失败（HTTP ${response.status}）`)
    const bytes = new Uint8Array(await response.arrayBuffer())
    if (!bytes.length) throw new Error('软件图标文件是空的。')
    return bytes
  })()
  logoPromise.catch(() => {
    logoPromise = null
  })
  return logoPromise
}

const message = (e: unknown) => (e instanceof Error && e.message ? e.message : '')

export function isFolderMode(kind: ExportKind, cap: ExportCapabilities): boolean {
  return kind === 'html' && cap.sourceType !== 'link'
}

/**
 * The save dialog's proposal. A book program is named as the reader stub it is built from:
 * `programSuffix` is ".exe" where programs carry it, "" where they carry none (ELF programs).
 */
export function saveDialogFor(
  kind: ExportKind,
  cap: ExportCapabilities,
  programSuffix = '.exe',
): { defaultName: string; filters: { name: string; extensions: string[] }[] } {
  const title = sanitizeExportTitle(cap.title)
  const link = cap.sourceType === 'link'
  if (kind === 'exe')
    return programSuffix
      ? { defaultName: `${title}${programSuffix}`, filters: [{ name: 'EXE 程序', extensions: ['exe'] }] }
      : { defaultName: title, filters: [] }
  if (kind === 'html') {
    return link
      ? { defaultName: `${title}.html`, filters: [{ name: 'HTML 文件', extensions: ['html'] }] }
      : { defaultName: `${title}.zip`, filters: [{ name: 'ZIP 压缩包', extensions: ['zip'] }] }
  }
  const byType: Record<string, string[]> = {
    link: ['url', 'zip'],
    epub: ['epub', 'zip'],
    pdf: ['pdf', 'zip'],
    docx: ['docx', 'zip'],
    pptx: ['pptx', 'zip'],
  }
  const exts = byType[cap.sourceType]
  // The original file keeps its own suffix (".pdf", ".epub"...), as the capability names it.
  const original = cap.original.available && cap.original.fileName ? sanitizeExportTitle(cap.original.fileName, title) : title
  return {
    defaultName: link ? `${title}.url` : original,
    filters: exts ? [{ name: translateText('原始文件'), extensions: exts }] : [{ name: 'ZIP 压缩包', extensions: ['zip', 'html'] }],
  }
}

function progress(text: string, fraction?: number): void {
  exportDialog.status = text
  if (typeof fraction === 'number' && Number.isFinite(fraction))
    exportDialog.progress = Math.max(exportDialog.progress, Math.min(1, fraction))
}

function themeId(): string {
  try {
    return localStorage.getItem(THEME_KEY) ?? ''
  } catch {
    return ''
  }
}

async function runHtmlKind(record: ExportBookRecord, cap: ExportCapabilities, options: ExportOptions): Promise<void> {
  const failureText = (e: unknown) => message(e) || '未知原因'
  let product: 'pdf' | 'flip' = exportDialog.pdfProduct
  let last: unknown = null
  if (cap.sourceType === 'pdf' && cap.pdfViewer && product === 'pdf') {
    try {
      const run = packageExporters.get('export-pdf-reader')
      if (!run) throw new Error('PDF 阅读器成品尚未就绪')
      await run(record, progress, options)
      return
    } catch (e) {
      last = e
      progress(`PDF 阅读器成品不可用（${failureText(e)}），改用 3D 翻页成品。`)
      product = 'flip'
    }
  }
  if (cap.sourceType === 'epub' && !exportDialog.ebookSource && cap.html.mode === 'reader') {
    try {
      const run = packageExporters.get('export-ebook-reader')
      if (!run) throw new Error('电子书阅读包尚未就绪')
      await run(record, progress, options)
      return
    } catch (e) {
      last = e
      progress(`电子书阅读包不可用（${failureText(e)}），改用解包源码。`)
    }
  }
  if ((cap.sourceType === 'pdf' && product === 'flip') || (exportDialog.flipProduct && cap.html.mode === 'package')) {
    try {
      await exportFlipbookPackage(record, progress, options)
      return
    } catch (e) {
      last = e
      progress(`3D 离线包不可用（${failureText(e)}），改用最轻量 HTML 阅读器。`)
    }
  }
  const html = packageExporters.get('export-html')
  if (!html) throw last ?? new Error('这种类型暂不支持导出 HTML。请导出原始格式。')
  await html(record, progress, options)
}

/**
 * The chosen save path with the suffix of the file that is written: a name typed
 * without it (the save dialog adds none) still opens with the right program.
 */
export function withSavedSuffix(path: string | null, defaultName: string): string | null {
  if (!path) return path
  const m = /\.([A-Za-z0-9]+)$/.exec(defaultName)
  if (!m) return path
  const name = path.split(/[\\/]/).pop() ?? ''
  return name.toLowerCase().endsWith(`.${m[1].toLowerCase()}`) ? path : `${path}.${m[1]}`
}

/** The confirm of the dialog. */
export async function runExportDialog(): Promise<void> {
  const d = exportDialog
  const cap = d.capability
  const book = d.book
  if (d.busy || !cap || !book) return
  const kind = d.kind
  const label = kindLabel(kind)
  d.error = ''
  try {
    const folderMode = isFolderMode(kind, cap)
    let savePath: string | null = null
    if (folderMode) {
      const title = translateText('导出{0}：选放在哪个文件夹', [label])
      const folder = inStudioShell() && shell().folderDialog ? await shell().folderDialog!({ title }).catch(() => null) : null
      setExportFolder(folder)
      if (!folder) {
        d.error = '没有选择保存位置，导出已取消。'
        return
      }
    } else {
      const suffix = kind === 'exe' ? programSuffix(await loadToolchainStatus()) : '.exe'
      const { defaultName, filters } = saveDialogFor(kind, cap, suffix)
      const chosen = await chooseExportSavePath(translateText('导出{0}', [label]), defaultName, filters)
      // A program without a suffix keeps the name as typed (a title may hold a dot).
      savePath = kind === 'exe' && !suffix ? chosen : withSavedSuffix(chosen, defaultName)
      setExportSavePath(savePath)
      // In the studio a closed save dialog is the user's cancel: no second
      // dialog for a download (only a browser without the shell downloads).
      if (!savePath && (kind === 'exe' || inStudioShell())) {
        d.error = '没有选择保存位置，导出已取消。'
        return
      }
    }
    d.busy = true
    d.status = '正在准备导出…'
    d.progress = 0.02
    const record = (await loadCompleteBook(book)) as unknown as ExportBookRecord
    let iconBytes: Uint8Array | null = null
    if (d.iconSource === 'custom') iconBytes = d.customIcon?.bytes ?? null
    else if (d.iconSource === 'default') {
      try {
        d.logoBytes ??= await loadStudioLogoBytes()
        iconBytes = d.logoBytes
      } catch {
        d.status = '取不到书架软件图标，这一本改用封面。'
      }
    }
    const options: ExportOptions = {
      includeDetailImages: d.includeDetail,
      useCoverIcon: true,
      customIconBytes: iconBytes,
      allowShareButtons: false,
      themeId: themeId(),
    }
    let writtenPath = ''
    if (kind === 'original') {
      const run = packageExporters.get('export-original')
      if (!run) throw new Error('暂不支持导出这本书刊的数据类型。')
      await run(record, progress, options)
      writtenPath = getLastWrittenPath()
    } else if (kind === 'html') {
      await runHtmlKind(record, cap, options)
      writtenPath = getLastWrittenPath()
    } else {
      const pdfReader =
        cap.sourceType === 'pdf' && cap.pdfViewer && d.pdfProduct === 'pdf' ? (packageBuilders.get('pdf-reader') ?? null) : null
      d.cancel = { cancelled: false }
      writtenPath = await exportBookProgram(record, progress, savePath, options, pdfReader, d.cancel)
    }
    d.progress = 1
    d.status = '已完成。'
    d.busy = false
    closeExportDialog()
    showExportNotice('success', translateText('已导出{0}', [label]), writtenPath || '已交给浏览器下载，请到下载目录查看。', writtenPath)
  } catch (e) {
    d.error = message(e) || '导出失败。'
    showExportNotice('error', translateText('导出{0}失败', [label]), d.error)
  } finally {
    d.busy = false
    d.cancel = null
    clearExportTargets()
  }
}
