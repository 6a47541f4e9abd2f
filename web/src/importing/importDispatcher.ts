// Routes each file of a batch to the importer of its kind. Importers register
// themselves by file-name ending; the first failure aborts the whole batch.
import type { ImportFileContext, ImportProgress } from './importRecord'
import { nextFrame } from './importRecord'

export type ImportedRecord = Record<string, unknown>
export type Importer = (ctx: ImportFileContext) => Promise<ImportedRecord | ImportedRecord[] | null | undefined>

interface Registration {
  suffixes: string[]
  importer: Importer
}
const registry: Registration[] = []

/** Later registrations of the same ending replace earlier ones. */
export function registerImporter(suffixes: string[], importer: Importer): void {
  const lower = suffixes.map((s) => s.toLowerCase())
  for (const reg of registry) reg.suffixes = reg.suffixes.filter((s) => !lower.includes(s))
  registry.push({ suffixes: lower, importer })
}

// The order in which endings are tested; the longest ending of a name wins.
export function importerFor(name: string): Importer | null {
  const lower = name.toLowerCase()
  let best: { length: number; importer: Importer } | null = null
  for (const reg of registry) {
    for (const s of reg.suffixes) {
      if (lower.endsWith(s) && (!best || s.length > best.length)) best = { length: s.length, importer: reg.importer }
    }
  }
  return best?.importer ?? null
}

export interface ImportBatchResult {
  records: ImportedRecord[]
  skippedCount: number
}

export const NO_INDEX_FILE = 'HTML 源码包中未找到 index.html。请选择完整的电子书文件夹或 ZIP。'

/** The importers of HTML folders; they register themselves when they load. */
export interface FolderImporters {
  isExportedSourcePackage: (files: File[]) => boolean
  importHtmlSourcePackage: (ctx: ImportFileContext, files: File[]) => Promise<ImportedRecord>
  importHtmlFolder: (ctx: ImportFileContext, files: File[], indexFile: File) => Promise<ImportedRecord>
}
let folderImporters: FolderImporters | null = null
export function registerFolderImporters(importers: FolderImporters | null): void {
  folderImporters = importers
}
export const hasFolderImporters = () => folderImporters !== null

const isIndexName = (name: string) => /^index\.html?$/i.test(name)

/** The entry page of a folder: the first file whose path inside the folder, or whose own name, is index.html/htm. */
export function findIndexFile(files: File[]): File | null {
  return (
    files.find((f) => {
      const rel = String(f.webkitRelativePath ?? '').replace(/\\/g, '/')
      const inside = rel.includes('/') ? rel.slice(rel.indexOf('/') + 1) : rel
      return isIndexName(inside) || isIndexName(f.name)
    }) ?? null
  )
}

const clampPercent = (p: number) => Math.min(100, Math.max(0, Math.round(Number.isFinite(p) ? p : 0)))

export function hasRelativePaths(files: File[]): boolean {
  return files.some((f) => typeof f.webkitRelativePath === 'string' && f.webkitRelativePath !== '')
}

export async function importBookFiles(
  files: File[],
  shelfId: string,
  startOrder: number,
  progress: (p: ImportProgress) => void,
  options: { vylxAccessCode?: string } = {},
): Promise<ImportBatchResult> {
  if (hasRelativePaths(files)) {
    const entry = findIndexFile(files)
    if (!entry) throw new Error(NO_INDEX_FILE)
    const fileName = entry.name || 'HTML 源码包'
    const ctx: ImportFileContext = {
      file: entry,
      shelfId,
      order: startOrder,
      vylxAccessCode: '',
      reportProgress: async (phase, percent) => {
        const p = clampPercent(percent)
        progress({ fileName, fileIndex: 1, fileCount: 1, phase, filePercent: p, overallPercent: p })
        await nextFrame()
      },
    }
    // Without the HTML importers the folder cannot be taken; the caller's generic failure text applies.
    if (!folderImporters) throw new Error('')
    const record = folderImporters.isExportedSourcePackage(files)
      ? await folderImporters.importHtmlSourcePackage(ctx, files)
      : await folderImporters.importHtmlFolder(ctx, files, entry)
    return { records: [record], skippedCount: 0 }
  }
  const records: ImportedRecord[] = []
  let skippedCount = 0
  const n = files.length
  for (let i = 0; i < n; i++) {
    const file = files[i]
    const importer = importerFor(file.name)
    if (!importer) {
      skippedCount += 1
      continue
    }
    const ctx: ImportFileContext = {
      file,
      shelfId,
      order: startOrder + records.length,
      vylxAccessCode: (options.vylxAccessCode ?? '').trim(),
      reportProgress: async (phase, percent) => {
        const p = clampPercent(percent)
        progress({
          fileName: file.name,
          fileIndex: i + 1,
          fileCount: n,
          phase,
          filePercent: p,
          overallPercent: clampPercent(((i + p / 100) / n) * 100),
        })
        await nextFrame()
      },
    }
    // A failure propagates: nothing of this batch is kept.
    const result = await importer(ctx)
    if (!result) {
      skippedCount += 1
      continue
    }
    records.push(...(Array.isArray(result) ? result : [result]))
  }
  return { records, skippedCount }
}
