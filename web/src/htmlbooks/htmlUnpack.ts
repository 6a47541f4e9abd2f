// HTML books are unpacked once into the studio's HTML resource folder, so that
// the reader shows them from real files; a folder counts as unpacked only when
// every file was written, and goes with its book.
import { resolveDotSegments } from '../bookfiles/assetPaths'
import { isObj, parseVylPackageText, type Obj } from '../bookfiles/packageText'
import type { OpenedBook } from '../bookfiles/openBook'
import { inStudioShell, shell } from '../app/shellAccess'
import { HTML_DESCRIPTION } from './htmlFolderImport'

export const UNPACKED_DIRS_KEY = 'qv.htmlResource.unpackedDirs'
export const BOOK_META_KEY = 'qv.htmlResource.bookMeta'
export const UNPACK_WORKERS = 8

const storage = (): Storage | null => {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}
function readJson<T>(key: string, fallback: T): T {
  try {
    const v: unknown = JSON.parse(storage()?.getItem(key) ?? '')
    return (v ?? fallback) as T
  } catch {
    return fallback
  }
}
function writeJson(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value))
  } catch {
    /* storage full or unavailable: the book unpacks again next time */
  }
}
const unpackedDirs = () => {
  const v = readJson<unknown>(UNPACKED_DIRS_KEY, [])
  return Array.isArray(v) ? v.filter((d): d is string => typeof d === 'string') : []
}
const bookMeta = () => {
  const v = readJson<unknown>(BOOK_META_KEY, {})
  return isObj(v) ? (v as Record<string, Obj>) : {}
}

/** The folder name of a book: only letters, digits, "_" and "-" of its id reach the path. */
export function bookFolderName(bookId: string): string {
  const id = String(bookId ?? '').replace(/[^A-Za-z0-9_-]/g, '')
  return id ? `book-${id}` : ''
}

/**
 * The address of a file of an unpacked book: each book folder is served under
 * an origin of its own, named by the folder name's bytes in hexadecimal.
 */
export function htmlBookAddress(resourceDir: string, entryPath: string): string {
  const folder =
    resourceDir
      .replace(/[\\/]+$/, '')
      .split(/[\\/]/)
      .pop() ?? ''
  const host = 'f' + [...new TextEncoder().encode(folder)].map((b) => b.toString(16).padStart(2, '0')).join('')
  const path = resolveDotSegments(entryPath || 'index.html')
    .split('/')
    .map(encodeURIComponent)
    .join('/')
  return `qv-asset://${host}/${path}`
}

/** The shell's asset-scheme address of a local path (for files the user chose). */
export function assetUrlOfPath(path: string): string {
  return shell().convertFileSrc(path.replace(/\\/g, '/'))
}

let rootAsked: Promise<string> | null = null
function resourceRoot(): Promise<string> {
  rootAsked ??= shell()
    .invoke<string>('get_html_resource_root')
    .then((r) => (typeof r === 'string' ? r.trim() : ''))
    .catch(() => '')
  return rootAsked
}

/** Runs the jobs with at most `workers` in flight; answers whether every one succeeded. */
export async function runPool<T>(items: T[], workers: number, job: (item: T) => Promise<unknown>): Promise<boolean> {
  let next = 0
  let ok = true
  const worker = async () => {
    while (next < items.length) {
      const item = items[next++]
      try {
        await job(item)
      } catch {
        ok = false
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(workers, items.length) }, worker))
  return ok
}

export type SaveFile = (path: string, dataBase64: string) => Promise<unknown>

/**
 * Writes a book's files into its folder. The folder is recorded as unpacked
 * only when every write succeeded; otherwise the next opening writes it again.
 */
export async function unpackHtmlBook(
  record: Obj,
  save: SaveFile = (path, dataBase64) => shell().invoke('save_exported_file', { path, dataBase64 }),
  root: () => Promise<string> = resourceRoot,
  writing: () => void = () => {},
): Promise<string> {
  if (!inStudioShell() && root === resourceRoot) return ''
  const base = (await root()).replace(/[\\/]+$/, '')
  const folderName = bookFolderName(String(record.id ?? ''))
  if (!base || !folderName) return ''
  const packageText = String(record.packageText ?? '')
  // Other books are not parsed twice.
  if (!/"sourceType"\s*:\s*"html"/.test(packageText)) return ''
  let pkg
  try {
    pkg = parseVylPackageText(packageText)
  } catch {
    return ''
  }
  const request = isObj(pkg.request) ? pkg.request : {}
  if (request.sourceType !== 'html' || !Array.isArray(pkg.files) || pkg.files.length === 0) return ''
  const folder = `${base}/${folderName}`
  if (unpackedDirs().includes(folder)) return folder
  const writes = pkg.files
    .map((f) => ({
      path: resolveDotSegments(String(f.fileName ?? '')),
      data: String(f.data ?? '').replace(/\s+/g, ''),
      empty: f.size === 0,
    }))
    .filter((f) => f.path && !f.path.startsWith('..') && (f.data || f.empty))
  writing()
  const complete = await runPool(writes, UNPACK_WORKERS, (f) => save(`${folder}/${f.path}`, f.data))
  if (!complete) return folder
  writeJson(UNPACKED_DIRS_KEY, [...unpackedDirs().filter((d) => d !== folder), folder])
  const text = (v: unknown, dflt = '') => (typeof v === 'string' && v.trim() ? v.trim() : dflt)
  writeJson(BOOK_META_KEY, {
    ...bookMeta(),
    [String(record.id)]: {
      dir: folder,
      entryPath: resolveDotSegments(text(request.htmlEntryPath, 'index.html')),
      title: text(record.title, 'HTML 电子书'),
      author: text(record.author),
      description: text(record.description, HTML_DESCRIPTION),
    },
  })
  return folder
}

/** An unpacked book opened from its stored metadata, without its package. */
export function readUnpackedHtmlBook(bookId: string): OpenedBook | null {
  const meta = bookMeta()[bookId]
  if (!isObj(meta) || typeof meta.dir !== 'string' || !meta.dir || typeof meta.entryPath !== 'string' || !meta.entryPath) return null
  if (!unpackedDirs().includes(meta.dir)) return null
  const text = (v: unknown) => (typeof v === 'string' ? v : '')
  return {
    kind: 'html',
    bookId,
    html: '',
    resourceDir: meta.dir,
    entryPath: meta.entryPath,
    title: text(meta.title),
    author: text(meta.author),
    description: text(meta.description),
    coverUrl: '',
    pageCount: 1,
    chapters: [],
    pages: [],
    dispose: () => {},
  }
}

/** A deleted book's folder and records go with it. */
export async function removeUnpackedHtmlBook(bookId: string): Promise<void> {
  const meta = bookMeta()
  const dir = isObj(meta[bookId]) ? String(meta[bookId].dir ?? '') : ''
  if (bookId in meta) {
    delete meta[bookId]
    writeJson(BOOK_META_KEY, meta)
  }
  if (dir)
    writeJson(
      UNPACKED_DIRS_KEY,
      unpackedDirs().filter((d) => d !== dir),
    )
  if (inStudioShell()) await shell().invoke('remove_html_resource_dir', { bookId })
}
