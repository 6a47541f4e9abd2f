// The two ready-built reader runtimes the studio carries among its pages
// (`epub-runtime/`, `pdf-runtime/`): their manifests read by the exporter's
// rules and their files fetched afresh for every export (no cache), so a
// package always carries the shell of the studio build that wrote it.
import { isObject } from './exportableBook'

export const EPUB_RUNTIME = 'epub-runtime'
export const PDF_RUNTIME = 'pdf-runtime'
export const EPUB_ENTRY_TEMPLATE = 'epub-entry.html'
export const PDF_SHELL_SCRIPT = 'pdf-reader-shell.js'
export const PDF_SHELL_STYLE = 'pdf-reader-shell.css'
export const PDF_DEFAULT_WORKER = 'pdf-worker-impl.js'

export const runtimeUrl = (path: string): string => new URL(path, document.baseURI).href

const nonEmptyTexts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((f): f is string => typeof f === 'string' && f.length > 0) : []

/** The e-book runtime files a package carries: never the entry template; only `shell/` when the manifest says so. */
export function ebookRuntimeFiles(manifest: unknown): string[] {
  if (!isObject(manifest)) return []
  const files = nonEmptyTexts(manifest.files).filter((f) => f !== EPUB_ENTRY_TEMPLATE)
  return manifest.useShell === true ? files.filter((f) => f.startsWith('shell/')) : files
}

export interface PdfRuntimeManifest {
  files: string[]
  worker: string
  buildId: string
}

/** The PDF manifest by the exporter's rules; null when it lacks the shell script or its style sheet. */
export function readPdfRuntimeManifest(manifest: unknown): PdfRuntimeManifest | null {
  if (!isObject(manifest) || !Array.isArray(manifest.files)) return null
  const files = nonEmptyTexts(manifest.files)
  if (!files.includes(PDF_SHELL_SCRIPT) || !files.includes(PDF_SHELL_STYLE)) return null
  const worker = typeof manifest.worker === 'string' && manifest.worker.length > 0 ? manifest.worker : PDF_DEFAULT_WORKER
  const buildId = typeof manifest.buildId === 'string' ? manifest.buildId : ''
  return { files, worker, buildId }
}

/** True when the shell script's first 160 bytes carry the stamp of this build id. */
export function shellMatchesBuild(script: Uint8Array, buildId: string): boolean {
  if (!buildId) return true
  const head = new TextDecoder().decode(script.subarray(0, 160))
  return head.includes(`__QV_SHELL_BUILD__="${buildId}"`)
}

// The studio's page server answers an unknown path with its own start page;
// such a body stands for a missing file, never for a runtime file.
export function looksLikeHtmlPage(contentType: string | null, bytes: Uint8Array): boolean {
  if ((contentType ?? '').toLowerCase().includes('text/html')) return true
  const head = new TextDecoder()
    .decode(bytes.subarray(0, 64))
    .replace(/^[\s\uFEFF]+/, '')
    .toLowerCase()
  return head.startsWith('<!') || head.startsWith('<html')
}

export type RuntimeRead = { ok: true; bytes: Uint8Array } | { ok: false; url: string; reason: string }

/** One runtime file, no cache; `strict` also refuses an HTML page answered for a missing path. */
export async function readRuntimeFile(path: string, strict = false): Promise<RuntimeRead> {
  const url = runtimeUrl(path)
  let response: Response
  try {
    response = await fetch(url, { cache: 'no-store' })
  } catch (e) {
    return { ok: false, url, reason: `网络错误：${e instanceof Error ? e.message : String(e)}` }
  }
  if (!response.ok) return { ok: false, url, reason: `HTTP ${response.status}` }
  let bytes: Uint8Array
  try {
    bytes = new Uint8Array(await response.arrayBuffer())
  } catch (e) {
    return { ok: false, url, reason: `读取失败：${e instanceof Error ? e.message : String(e)}` }
  }
  if (!bytes.length) return { ok: false, url, reason: '文件是空的' }
  if (strict && looksLikeHtmlPage(response.headers.get('content-type'), bytes))
    return { ok: false, url, reason: '服务器答回的是网页（文件不在构建里）' }
  return { ok: true, bytes }
}
