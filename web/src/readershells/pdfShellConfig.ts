// Configuration of the stand-alone PDF reader page: each value from the body's
// data attribute, else the page's configuration object, else its default.
import { messageOf } from '../pdfreader/pdfTypes'

export const DEFAULT_PDF_FILE = 'assets/book.pdf'
export const DEFAULT_PDF_TITLE = '未命名书刊'
export const DEFAULT_WORKER_FILE = 'pdf-worker-impl.js'
/** pdf.js data folders the shell carries next to its script. */
export const SHELL_CMAP_FOLDER = 'cmaps/'
export const SHELL_STANDARD_FONT_FOLDER = 'standard_fonts/'

export interface OutlineEntry {
  title: string
  page: number
  depth: number
}

export interface PdfShellConfig {
  pdf: string
  title: string
  author: string
  description: string
  themeId: string
  outline: OutlineEntry[]
  pageCount: number
  worker: string
}

type Bag = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')

function pick(dataset: Record<string, string | undefined>, config: Bag, key: string): string {
  const camel = key.replace(/-([a-z])/g, (_m, c: string) => c.toUpperCase())
  for (const v of [dataset[key], dataset[camel], config[key], config[camel]]) {
    const t = text(v)
    if (t) return t
  }
  return ''
}

export function normaliseOutline(list: unknown): OutlineEntry[] {
  if (!Array.isArray(list)) return []
  const out: OutlineEntry[] = []
  for (const item of list) {
    if (!item || typeof item !== 'object') continue
    const entry = item as Bag
    const title = typeof entry.title === 'string' ? entry.title.trim() : ''
    const page = Math.round(Number(entry.page))
    if (!title || !(page >= 1)) continue
    const depth = Math.round(Number(entry.depth))
    out.push({ title, page, depth: depth > 0 ? depth : 0 })
  }
  return out
}

export function resolvePdfShellConfig(
  dataset: Record<string, string | undefined>,
  rawConfig: unknown,
  documentTitle: string,
): PdfShellConfig {
  const config: Bag = rawConfig && typeof rawConfig === 'object' ? (rawConfig as Bag) : {}
  const pageCount = Math.round(Number(config.pageCount))
  return {
    pdf: pick(dataset, config, 'pdf') || DEFAULT_PDF_FILE,
    title: pick(dataset, config, 'title') || documentTitle.trim() || DEFAULT_PDF_TITLE,
    author: pick(dataset, config, 'author'),
    description: pick(dataset, config, 'description'),
    themeId: pick(dataset, config, 'theme'),
    outline: normaliseOutline(Array.isArray(config.outline) ? config.outline : config.chapters),
    pageCount: pageCount > 0 ? pageCount : 0,
    worker: text(config.worker),
  }
}

/** The file name of a worker address: no query or fragment, no folders. */
export function workerFileName(worker: string): string {
  const bare = worker.split(/[?#]/)[0]
  return bare.slice(Math.max(bare.lastIndexOf('/'), bare.lastIndexOf('\\')) + 1)
}

/** Worker addresses to try, next to the shell: the configured file's name, then the default name. */
export function workerCandidates(worker: string, shellFolder: string): string[] {
  const names = [workerFileName(worker), DEFAULT_WORKER_FILE].filter((n, i, all) => n && all.indexOf(n) === i)
  return names.map((n) => new URL(n, shellFolder).href)
}

/** The first candidate that answers with a body; all failing gives the last one's reason. */
export async function findWorker(candidates: string[], fetcher: typeof fetch = fetch): Promise<string> {
  let last = ''
  let reason = ''
  for (const url of candidates) {
    last = url
    try {
      const res = await fetcher(url, { cache: 'no-store' })
      if (!res.ok) throw new Error(`HTTP ${res.status}`)
      if (!(await res.arrayBuffer()).byteLength) throw new Error('内容为空')
      return url
    } catch (e) {
      reason = messageOf(e) || String(e)
    }
  }
  throw new Error(`读取 PDF 渲染 worker 失败：${last}（${reason}）`)
}

/** The cMap and standard-font addresses of a shell folder. */
export function shellDataFolders(shellFolder: string): { cMapUrl: string; standardFontDataUrl: string } {
  return {
    cMapUrl: new URL(SHELL_CMAP_FOLDER, shellFolder).href,
    standardFontDataUrl: new URL(SHELL_STANDARD_FONT_FOLDER, shellFolder).href,
  }
}
