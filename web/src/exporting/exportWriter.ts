// The one writer every export kind ends in: a folder staged through an export
// session and committed into the chosen directory, or, without one, a single
// zip archive saved like any other file.
import { zipSync, type Zippable } from 'fflate'
import { shell } from '../app/shellAccess'
import { getLastSavedPath, saveExportBytes, setExportTargetPath } from '../sharefile/saveExport'
import { normalizeExportPath } from './exportableBook'
import { planWriteBatches, writeSessionBatch } from './sessionWrites'

export interface ExportFile {
  path: string
  bytes?: Uint8Array
  text?: string
}

export type ExportProgress = (text: string, fraction?: number) => void

let exportFolder = ''
let lastWrittenPath = ''

/** The directory a folder export is committed into; none makes it a zip. */
export function setExportFolder(path: string | null | undefined): void {
  exportFolder = typeof path === 'string' ? path.trim() : ''
}

export function setExportSavePath(path: string | null | undefined): void {
  setExportTargetPath(path)
}

export function getLastWrittenPath(): string {
  return lastWrittenPath
}

export function clearExportTargets(): void {
  setExportFolder(null)
  setExportTargetPath(null)
}

const encoder = new TextEncoder()

/** Texts as UTF-8 without a byte order mark (unless the text starts with one). */
export function exportFileBytes(file: ExportFile): Uint8Array | null {
  if (file.bytes) return file.bytes
  if (typeof file.text === 'string') return encoder.encode(file.text)
  return null
}

export function normalizeExportFiles(
  files: ExportFile[] | Map<string, Uint8Array> | Record<string, Uint8Array>,
): { path: string; bytes: Uint8Array }[] {
  const list: ExportFile[] = Array.isArray(files)
    ? files
    : files instanceof Map
      ? [...files].map(([path, bytes]) => ({ path, bytes }))
      : Object.entries(files).map(([path, bytes]) => ({ path, bytes }))
  const out: { path: string; bytes: Uint8Array }[] = []
  const taken = new Set<string>()
  for (const file of list) {
    const path = normalizeExportPath(file.path)
    const bytes = exportFileBytes(file)
    if (!path || taken.has(path) || !bytes) continue
    taken.add(path)
    out.push({ path, bytes })
  }
  return out
}

export const errorText = (e: unknown, fallback: string): string => {
  if (e instanceof Error && e.message) return e.message
  if (typeof e === 'string' && e.trim()) return e.trim()
  return fallback
}

/** One file saved like any single download (the chosen save path, else the browser); answers where it went. */
export async function saveExportFile(fileName: string, bytes: Uint8Array, mimeType: string): Promise<string> {
  const saved = await saveExportBytes(fileName, bytes, mimeType)
  lastWrittenPath = getLastSavedPath()
  return saved
}

export async function writeExportFiles(
  name: string,
  files: ExportFile[] | Map<string, Uint8Array> | Record<string, Uint8Array>,
  progress: ExportProgress = () => {},
): Promise<string> {
  const list = normalizeExportFiles(files)
  if (!list.length) throw new Error('没有可写出的文件。')
  if (!exportFolder) {
    const zippable: Zippable = {}
    for (const f of list) zippable[f.path] = [f.bytes, { level: 6 }]
    const zip = zipSync(zippable, { level: 6 })
    const saved = await saveExportBytes(`${name}.zip`, zip, 'application/zip')
    lastWrittenPath = getLastSavedPath()
    return saved
  }
  const session = await shell().invoke<string>('zeft_export_start', { title: name })
  try {
    let done = 0
    for (const batch of planWriteBatches(list)) {
      // Each file is named as it goes out, though a call carries several.
      for (const [i, file] of batch.entries()) progress(`正在写入 ${file.path}`, (done + i) / list.length)
      await writeSessionBatch(session, batch)
      done += batch.length
    }
    progress('正在生成文件夹…', 0.95)
    const written = await shell().invoke<string>('zeft_export_commit_directory', { session, targetDir: exportFolder, folderName: name })
    lastWrittenPath = String(written ?? '')
    return lastWrittenPath
  } catch (e) {
    try {
      await shell().invoke('zeft_export_cancel', { session })
    } catch {
      /* the first failure is the one to report */
    }
    throw e
  }
}
