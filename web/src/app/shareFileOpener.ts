// Share files handed over by the native side: each path opens once, and only
// after the library has loaded.
import { fileFromBytes } from '../importing/importRecord'

export interface ShareOpenerDeps {
  libraryReady: Promise<void>
  readerOnly(): boolean
  fileUrl(path: string): string
  fetchImpl?: typeof fetch
  importFiles(files: File[]): Promise<void>
  onError(message: string): void
}

export function normalizeHandedPath(text: unknown): string {
  let s = typeof text === 'string' ? text.trim() : ''
  if (s.startsWith('"')) s = s.slice(1)
  if (s.endsWith('"')) s = s.slice(0, -1)
  return s
}

export function createShareFileOpener(deps: ShareOpenerDeps) {
  const seen = new Set<string>()
  return async function openShareFileByPath(input: unknown): Promise<void> {
    const path = normalizeHandedPath(input)
    if (!path.toLowerCase().endsWith('.vylx')) return
    const key = path.toLowerCase()
    if (seen.has(key)) return
    seen.add(key)
    await deps.libraryReady
    if (deps.readerOnly()) return
    try {
      const res = await (deps.fetchImpl ?? fetch)(deps.fileUrl(path))
      if (!res.ok) throw new Error(`无法读取文件「${path}」（HTTP ${res.status}）。`)
      const bytes = new Uint8Array(await res.arrayBuffer())
      const name = path.split(/[\\/]/).pop() || '书刊.vylx'
      await deps.importFiles([fileFromBytes(bytes, name)])
    } catch (e) {
      deps.onError(e instanceof Error && e.message ? e.message : '打开 VYLX 文件失败。')
    }
  }
}
