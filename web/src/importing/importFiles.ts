// The import entry of the frame: splits chosen or dropped files into groups,
// runs batches, and places the new records on their shelves.
import { nextTick } from 'vue'
import { putBookRecords } from '../library/libraryDb'
import { focusNewBooks, placeOnShelves, type PlacedRecord } from './newBookPlacement'
import { shareFileNeedsAccessCode } from '../sharefile/shareFile'
import { hasRelativePaths, importBookFiles, type ImportBatchResult, type ImportedRecord } from './importDispatcher'
import type { ImportProgress } from './importRecord'
import { importHandoffs } from './importHandoffs'
import './builtinImporters'

export const IMPORTABLE_SUFFIXES = [
  '.vylx',
  '.vyl',
  '.pdf',
  '.epub',
  '.mobi',
  '.azw3',
  '.fb2',
  '.cbz',
  '.txt',
  '.docx',
  '.pptx',
  '.doc',
  '.ppt',
]
export const NOTHING_IMPORTABLE = '未找到可导入文件，请选择 VYLX、VYL、PDF、EPUB、TXT、DOCX 或 PPTX 文件。'
const IMAGE_SUFFIXES = ['.png', '.jpg', '.jpeg', '.webp', '.bmp', '.gif', '.avif', '.svg']

const endsWithAny = (name: string, suffixes: string[]) => {
  const lower = name.toLowerCase()
  return suffixes.some((s) => lower.endsWith(s))
}

const storageOrNull = (): Storage | null => {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}
const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve())
    else setTimeout(resolve, 0)
  })

export interface ImportFrame {
  /** the library in memory, in its display order */
  books(): PlacedRecord[]
  selectedBookId?(): string
  selectBook?(id: string): void
  activeShelfId(): string
  readerOnly(): boolean
  setImporting(on: boolean): void
  setProgress(p: ImportProgress): void
  setNotice(text: string, clearAfterMs?: number): void
  setError(text: string): void
  reloadLibrary(): Promise<void>
  /** opens the access-code prompt holding these share files */
  askAccessCode(files: File[]): void
}

export interface FileGroups {
  shares: File[]
  images: File[]
  archives: File[]
  rest: File[]
}

export function splitImportFiles(files: File[]): FileGroups {
  const groups: FileGroups = { shares: [], images: [], archives: [], rest: [] }
  for (const f of files) {
    if (endsWithAny(f.name, ['.vylx'])) groups.shares.push(f)
    else if ((f.type ?? '').toLowerCase().startsWith('image/') || endsWithAny(f.name, IMAGE_SUFFIXES)) groups.images.push(f)
    else if (endsWithAny(f.name, ['.zip'])) groups.archives.push(f)
    else groups.rest.push(f)
  }
  return groups
}

export function filterImportableFiles(files: File[], allowHtml: boolean): File[] {
  if (hasRelativePaths(files)) return files
  const suffixes = allowHtml ? [...IMPORTABLE_SUFFIXES, '.html', '.htm'] : IMPORTABLE_SUFFIXES
  return files.filter((f) => endsWithAny(f.name, suffixes))
}

export function importedNotice(count: number, skipped: number): string {
  return skipped > 0 ? `已导入 ${count} 本书刊，跳过 ${skipped} 个无效文件。` : `已导入 ${count} 本书刊。`
}

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback)

export function createImportEntry(frame: ImportFrame) {
  // The feedback of a new batch: notice timer cancelled, error cleared, progress at zero.
  function resetFeedback(phase = '准备导入…', fileName = ''): void {
    frame.setError('')
    frame.setNotice('正在导入书刊…')
    frame.setProgress({ fileName, fileIndex: 1, fileCount: 1, phase, filePercent: 0, overallPercent: 0 })
  }

  async function prepareImportBatch(files: File[], accessCode = '', allowHtml = false): Promise<ImportBatchResult> {
    const usable = filterImportableFiles(files, allowHtml)
    if (usable.length === 0) throw new Error(NOTHING_IMPORTABLE)
    frame.setProgress({
      fileName: usable[0].name,
      fileIndex: 1,
      fileCount: usable.length,
      phase: '开始导入…',
      filePercent: 0,
      overallPercent: 0,
    })
    const highest = frame.books().reduce((m, b) => Math.max(m, Number.isFinite(b.order) ? b.order : 0), 0)
    return importBookFiles(
      usable,
      frame.activeShelfId(),
      1 + Math.max(0, highest),
      (p) => {
        frame.setProgress(p)
        frame.setNotice(`${p.phase} ${p.overallPercent}%`)
      },
      { vylxAccessCode: accessCode },
    )
  }

  async function placeImportedBooks(records: ImportedRecord[], skippedCount = 0): Promise<void> {
    if (records.length === 0) throw new Error('没有成功导入任何书刊。')
    const library = frame.books()
    // A record that is already on its shelf (a link imported again) keeps its place: only new ones are placed.
    const onShelf = new Set(library.map((b) => `${b.shelfId}\n${b.id}`))
    const fresh = records.filter((r) => !onShelf.has(`${String(r.shelfId ?? '')}\n${String(r.id)}`))
    const plan = placeOnShelves(
      storageOrNull(),
      fresh.map((r) => ({ id: String(r.id), shelfId: String(r.shelfId ?? ''), title: String(r.title ?? ''), order: Number(r.order) })),
      library,
    )
    for (const rec of fresh) rec.order = plan.orders[String(rec.id)]
    await putBookRecords(records)
    await frame.reloadLibrary()
    // The shelf view sees the new books only after the reload has rendered.
    const active = frame.activeShelfId()
    const onActive = records.filter((r) => r.shelfId === active).map((r) => String(r.id))
    await nextTick()
    await nextFrame()
    focusNewBooks(onActive)
    frame.setNotice(importedNotice(records.length, skippedCount), 4500)
    frame.setError('')
    const firstBook = frame.books()[0]
    if (frame.selectedBookId && frame.selectBook && !frame.selectedBookId() && firstBook) frame.selectBook(firstBook.id)
  }

  async function runImportBatch(files: File[], accessCode = '', allowHtml = false): Promise<void> {
    if (files.length === 0 || frame.readerOnly()) return
    frame.setImporting(true)
    resetFeedback()
    try {
      const { records, skippedCount } = await prepareImportBatch(files, accessCode, allowHtml)
      await placeImportedBooks(records, skippedCount)
    } catch (e) {
      frame.setError(messageOf(e, '导入失败。'))
      frame.setNotice('')
    } finally {
      frame.setImporting(false)
    }
  }

  async function importShareFiles(shares: File[]): Promise<void> {
    const needs = await Promise.all(shares.map((f) => shareFileNeedsAccessCode(f)))
    if (!needs.some(Boolean)) await runImportBatch(shares)
    else frame.askAccessCode(shares)
  }

  async function importFiles(files: File[]): Promise<void> {
    if (files.length === 0) return
    if (hasRelativePaths(files)) {
      await runImportBatch(files)
      return
    }
    const { shares, images, archives, rest } = splitImportFiles(files)
    if (rest.length)
      await runImportBatch(
        rest,
        '',
        rest.some((f) => endsWithAny(f.name, ['.html', '.htm'])),
      )
    // An archive that cannot be unpacked ends the split: later archives, images and share files wait.
    for (const archive of archives) {
      frame.setImporting(true)
      resetFeedback(`正在读取源码包「${archive.name}」…`)
      try {
        const expand = importHandoffs.expandHtmlZip
        if (!expand) throw new Error('')
        const expanded = await expand(archive)
        await runImportBatch(expanded)
      } finally {
        frame.setImporting(false)
      }
    }
    const failures: string[] = []
    for (const image of images) {
      try {
        const importQrImage = importHandoffs.importQrImage
        if (!importQrImage) throw new Error('')
        await importQrImage(image)
      } catch (e) {
        failures.push(`${image.name}：${messageOf(e, '二维码导入失败。')}`)
      }
    }
    if (shares.length) await importShareFiles(shares)
    if (failures.length) throw new Error(failures.join('；'))
  }

  /** The access-code prompt's submit: one code for every held share file. */
  async function submitAccessCode(files: File[], code: string): Promise<void> {
    if (files.length === 0) throw new Error('请先选择一个 VYLX 文件。')
    const { records, skippedCount } = await prepareImportBatch(files, code.trim())
    await placeImportedBooks(records, skippedCount)
  }

  /** The archive picker: its first file is unpacked and imported as one folder batch. */
  async function importHtmlZip(file: File | undefined): Promise<void> {
    if (!file) return
    try {
      const expand = importHandoffs.expandHtmlZip
      if (!expand) throw new Error('')
      await runImportBatch(await expand(file))
    } catch (e) {
      frame.setError(messageOf(e, 'HTML 源码 ZIP 导入失败。'))
    }
  }

  /** The QR picker: its first file goes to the QR importer. */
  async function importQrFile(file: File | undefined): Promise<void> {
    if (!file) return
    try {
      const importQrImage = importHandoffs.importQrImage
      if (!importQrImage) throw new Error('')
      await importQrImage(file)
    } catch (e) {
      frame.setError(messageOf(e, '二维码导入失败。'))
    }
  }

  /** The folder entry inside the native shell: the picked folder's files become one folder batch. */
  async function importPickedFolder(): Promise<void> {
    try {
      const pick = importHandoffs.pickHtmlFolder
      if (!pick) throw new Error('')
      const files = await pick()
      if (files?.length) await importFiles(files)
    } catch (e) {
      frame.setError(messageOf(e, '导入失败。'))
    }
  }

  return {
    resetFeedback,
    importFiles,
    runImportBatch,
    prepareImportBatch,
    placeImportedBooks,
    submitAccessCode,
    importHtmlZip,
    importQrFile,
    importPickedFolder,
  }
}
