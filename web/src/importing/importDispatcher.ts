// Routes each file of a batch to the importer of its kind. Importers register
// themselves by file-name ending; the first failure aborts the whole batch.
import type { ImportFileContext, ImportProgress } from './importRecord'
import { nextFrame } from './importRecord'

export type ImportedRecord = Record<string, unknown>
export type Importer = (ctx: ImportFileContext) => Promise<ImportedRecord | ImportedRecord[] | null | undefined>

interface Registration { suffixes: string[]; importer: Importer }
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

export interface ImportBatchResult { records: ImportedRecord[]; skippedCount: number }

export type FolderBatchHandler = (files: File[], shelfId: string, startOrder: number, progress: (p: ImportProgress) => void) => Promise<ImportBatchResult>
let folderHandler: FolderBatchHandler | null = null
export function registerFolderImporter(handler: FolderBatchHandler): void {
  folderHandler = handler
}

const clampPercent = (p: number) => Math.min(100, Math.max(0, Math.round(Number.isFinite(p) ? p : 0)))

export function hasRelativePaths(files: File[]): boolean {
  return files.some((f) => typeof f.webkitRelativePath === 'string' && f.webkitRelativePath !== '')
}

export async function importBookFiles(
  files: File[], shelfId: string, startOrder: number, progress: (p: ImportProgress) => void,
  options: { vylxAccessCode?: string } = {},
): Promise<ImportBatchResult> {
  if (hasRelativePaths(files)) {
    if (!folderHandler) throw new Error('HTML 源码包中未找到 index.html。请选择完整的电子书文件夹或 ZIP。')
    return folderHandler(files, shelfId, startOrder, progress)
  }
  const records: ImportedRecord[] = []
  let skippedCount = 0
  const n = files.length
  for (let i = 0; i < n; i++) {
    const file = files[i]
    const importer = importerFor(file.name)
    if (!importer) { skippedCount += 1; continue }
    const ctx: ImportFileContext = {
      file, shelfId, order: startOrder + records.length, vylxAccessCode: (options.vylxAccessCode ?? '').trim(),
      reportProgress: async (phase, percent) => {
        const p = clampPercent(percent)
        progress({ fileName: file.name, fileIndex: i + 1, fileCount: n, phase, filePercent: p, overallPercent: clampPercent(((i + p / 100) / n) * 100) })
        await nextFrame()
      },
    }
    // A failure propagates: nothing of this batch is kept.
    const result = await importer(ctx)
    if (!result) { skippedCount += 1; continue }
    records.push(...(Array.isArray(result) ? result : [result]))
  }
  return { records, skippedCount }
}
