// An HTML source archive becomes folder files. The central directory is read
// first, so that unsafe names, links and archives over the limits are refused
// before anything is inflated; each entry is then inflated by the shared bounded
// reader, against its declared size and checksum, yielding to the page as it goes.
import { sanitizeFileNameChars } from '../bookfiles/assetPaths'
import { mimeTypeForName } from '../importing/importHelpers'
import { UNTITLED_BOOK } from '../library/bookRecord'
import {
  BOOK_ARCHIVE_LIMITS,
  inflateZipEntry,
  inflationTally,
  readZipEntries,
  type ArchiveLimits,
  type EntryKind,
  type ZipEntry,
} from '../shared/archiveBudget'

export const ZIP_FILE_LIMIT = 2000
export const ZIP_BYTE_LIMIT = 805_306_368
export const UNSAFE_PATH = 'HTML 源码 ZIP 中包含不安全的文件路径。'
export const TOO_MANY_FILES = 'HTML 源码 ZIP 中的文件数量过多，无法安全导入。'
export const TOO_LARGE = 'HTML 源码 ZIP 解压后的内容过大，无法安全导入。'
export const NO_FILES = 'HTML 源码 ZIP 内没有可读取的文件。'
export const NO_INDEX = 'HTML 源码 ZIP 中未找到 index.html。请选择完整的电子书源码包。'
export const broken = (name: string) => `HTML 源码 ZIP“${name}”无法解压或已损坏。`

// A site's files have no kinds of their own here: only the archive's total is bounded
// (checked from the directory before inflating), and pictures are shown as the site has them.
const HTML_ZIP_LIMITS: ArchiveLimits = {
  perKind: Object.fromEntries(Object.keys(BOOK_ARCHIVE_LIMITS.perKind).map((k) => [k, ZIP_BYTE_LIMIT])) as Record<EntryKind, number>,
  perBook: ZIP_BYTE_LIMIT,
  entries: Number.POSITIVE_INFINITY,
  imagePixels: Number.POSITIVE_INFINITY,
}

export interface HtmlZipEntry {
  path: string
  entry: ZipEntry
}

const S_IFMT = 0o170000
const S_IFLNK = 0o120000
const UNIX = 3

/** An entry name as a safe relative path; empty for folders; throws for unsafe names. */
export function safeEntryPath(raw: string): string {
  const name = raw.replace(/\\/g, '/')
  // Absolute names: "/x", "//host/x", "C:/x" or "C:x".
  if (name.startsWith('/') || /^[A-Za-z]:/.test(name) || name.includes('\0')) throw new Error(UNSAFE_PATH)
  const parts: string[] = []
  for (const seg of name.split('/')) {
    if (!seg || seg === '.') continue
    if (seg === '..') throw new Error(UNSAFE_PATH)
    parts.push(seg)
  }
  return name.endsWith('/') ? '' : parts.join('/')
}

/** The archive's file entries from its central directory, checked against the limits. */
export function checkZipDirectory(entries: ZipEntry[]): HtmlZipEntry[] {
  const files: HtmlZipEntry[] = []
  let total = 0
  for (const entry of entries) {
    const path = safeEntryPath(entry.name)
    // Unix-made archives keep the file type in the high bits: links are refused.
    if (entry.madeBy === UNIX && ((entry.external >>> 16) & S_IFMT) === S_IFLNK) throw new Error(UNSAFE_PATH)
    if (!path) continue
    if (files.length + 1 > ZIP_FILE_LIMIT) throw new Error(TOO_MANY_FILES)
    total += entry.size
    if (total > ZIP_BYTE_LIMIT) throw new Error(TOO_LARGE)
    files.push({ path, entry })
  }
  return files
}

const isIndexName = (p: string) => /^index\.html?$/i.test(p.slice(p.lastIndexOf('/') + 1))

/** The folder name of an archive: its name without the last extension, sanitised. */
export function zipFolderName(fileName: string): string {
  const dot = fileName.lastIndexOf('.')
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName
  return sanitizeFileNameChars(stem).trim() || UNTITLED_BOOK
}

/** The files under the shortest index page's folder, with that folder removed from their paths. */
export function filesUnderIndex<T extends { path: string }>(entries: T[]): { root: string; entries: T[] } {
  if (entries.length === 0) throw new Error(NO_FILES)
  const index = entries.filter((e) => isIndexName(e.path)).sort((a, b) => a.path.length - b.path.length)[0]
  if (!index) throw new Error(NO_INDEX)
  const root = index.path.includes('/') ? index.path.slice(0, index.path.lastIndexOf('/') + 1) : ''
  return {
    root,
    entries: entries.filter((e) => e.path.startsWith(root)).map((e) => ({ ...e, path: e.path.slice(root.length) })),
  }
}

export async function expandHtmlZip(file: File): Promise<File[]> {
  try {
    const { entries } = filesUnderIndex(checkZipDirectory(await readZipEntries(file, HTML_ZIP_LIMITS)))
    const folder = zipFolderName(file.name)
    const tally = inflationTally()
    const files: File[] = []
    for (const e of entries) {
      const name = sanitizeFileNameChars(e.path.slice(e.path.lastIndexOf('/') + 1))
      const data = await inflateZipEntry(file, e.entry, HTML_ZIP_LIMITS, tally)
      const f = new File([data as BlobPart], name, { type: mimeTypeForName(name) })
      Object.defineProperty(f, 'webkitRelativePath', { value: `${folder}/${e.path}` })
      files.push(f)
    }
    return files
  } catch (e) {
    // A damaged directory or entry (the shared reader's refusals included) is told as this archive's own message.
    if (!(e instanceof Error) || ![UNSAFE_PATH, TOO_MANY_FILES, TOO_LARGE, NO_FILES, NO_INDEX].includes(e.message))
      throw new Error(broken(file.name))
    throw e
  }
}
