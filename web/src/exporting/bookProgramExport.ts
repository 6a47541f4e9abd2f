// Book programs: the package laid out, staged in batches through an export
// session and packed by the studio with the packer.
import { shell } from '../app/shellAccess'
import type { ExportBookRecord } from './exportableBook'
import { exportFileBytes, type ExportProgress } from './exportWriter'
import type { ExportOptions } from './exportNotes'
import type { PackageBuilder } from './exportRegistry'
import { buildFlipbookPackage } from './flipbookPackage'
import { planWriteBatches, writeSessionBatch } from './sessionWrites'

export interface ToolchainStatus {
  available: boolean
  packerPath: string
  runnerPath: string
  reason: string | null
}

let toolchain: ToolchainStatus | null = null
let pending: Promise<ToolchainStatus> | null = null

/**
 * The file name suffix of book programs built here: the reader stub's own (".exe" where programs
 * carry it, none for ELF programs). Without a known stub the designed ".exe".
 */
export function programSuffix(status: Pick<ToolchainStatus, 'runnerPath'> | null): string {
  const name = status?.runnerPath.split(/[\\/]/).pop() ?? ''
  if (!name) return '.exe'
  return /\.exe$/i.test(name) ? '.exe' : ''
}

export function cachedToolchainStatus(): ToolchainStatus | null {
  return toolchain
}

export function loadToolchainStatus(force = false): Promise<ToolchainStatus> {
  if (!force && toolchain) return Promise.resolve(toolchain)
  if (pending) return pending
  pending = (async () => {
    try {
      const s = await shell().invoke<ToolchainStatus>('zeft_toolchain_status')
      toolchain = {
        available: !!s?.available,
        packerPath: String(s?.packerPath ?? ''),
        runnerPath: String(s?.runnerPath ?? ''),
        reason: s?.reason ?? null,
      }
    } catch (e) {
      toolchain = {
        available: false,
        packerPath: '',
        runnerPath: '',
        reason: `EXE 导出需要桌面版运行环境：${e instanceof Error ? e.message : String(e)}`,
      }
    }
    pending = null
    return toolchain
  })()
  return pending
}

/** Test seam: forget the cached status. */
export function resetToolchainStatus(): void {
  toolchain = null
  pending = null
}

export const WRITE_PROGRESS_EVERY = 25

/**
 * The file counts reported once a batch took the written count from `before`
 * to `after`: every multiple of 25 the batch passed, and the last file.
 */
export function writeProgressCounts(before: number, after: number, total: number): number[] {
  const counts: number[] = []
  for (let n = (Math.floor(before / WRITE_PROGRESS_EVERY) + 1) * WRITE_PROGRESS_EVERY; n <= after; n += WRITE_PROGRESS_EVERY) counts.push(n)
  if (after === total && total > 0 && counts.at(-1) !== total) counts.push(total)
  return counts
}

/** Cancellation of a running book-program export; checked at the builder's progress reports and between native calls. */
export interface ExportCancel {
  cancelled: boolean
}

export async function exportBookProgram(
  record: ExportBookRecord,
  progress: ExportProgress = () => {},
  outputPath: string | null = null,
  options: ExportOptions = {},
  builder: PackageBuilder | null = null,
  cancel: ExportCancel | null = null,
): Promise<string> {
  const status = await loadToolchainStatus()
  if (!status.available) throw new Error(status.reason || 'ZEFT 打包器未就位。')
  progress('正在准备导出工程…')
  const session = await shell().invoke<string>('zeft_export_start', { title: record.title || 'qvbook' })
  const checkCancel = () => {
    if (cancel?.cancelled) throw new Error('导出已取消。')
  }
  try {
    // Building the package (rendering a PDF's pages) is the long part: a cancel
    // takes effect at the builder's next progress report.
    const building: ExportProgress = (text, fraction) => {
      checkCancel()
      progress(text, fraction)
    }
    const built = await (builder ?? buildFlipbookPackage)(record, building, options)
    checkCancel()
    const files = built.files.map((file) => ({ path: file.path, bytes: exportFileBytes(file) ?? new Uint8Array(0) }))
    const total = files.length
    let done = 0
    for (const batch of planWriteBatches(files)) {
      await writeSessionBatch(session, batch)
      checkCancel()
      const before = done
      done += batch.length
      for (const count of writeProgressCounts(before, done, total))
        progress(`正在写入工程文件 ${count}/${total}…`, 0.72 + (0.23 * count) / total)
    }
    const output = outputPath || (await shell().invoke<string>('zeft_default_output_path', { title: built.title }))
    progress('正在加密打包 EXE（页面较多时需要几分钟）…', 0.95)
    const result = await shell().invoke<string>('zeft_export_finish', { session, outputPath: output })
    progress('已完成。', 1)
    return String(result ?? output)
  } catch (e) {
    try {
      await shell().invoke('zeft_export_cancel', { session })
    } catch {
      /* the export's own failure is the one reported */
    }
    const message = e instanceof Error && e.message ? e.message : typeof e === 'string' && e.trim() ? e.trim() : '桌面端返回了未知错误。'
    throw new Error(message)
  }
}
