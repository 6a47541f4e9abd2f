// An HTML source archive becomes folder files. The central directory is read
// first, so that unsafe names, links and archives over the limits are refused
// before anything is inflated; each entry is then inflated into a buffer of
// its declared size, which bounds the memory whatever the data claims.
import { inflateSync } from 'fflate'
import { sanitizeFileNameChars } from '../bookfiles/assetPaths'
import { mimeTypeForName } from '../importing/importHelpers'
import { UNTITLED_BOOK } from '../library/bookRecord'

export const ZIP_FILE_LIMIT = 2000
export const ZIP_BYTE_LIMIT = 805_306_368
export const UNSAFE_PATH = 'HTML 源码 ZIP 中包含不安全的文件路径。'
export const TOO_MANY_FILES = 'HTML 源码 ZIP 中的文件数量过多，无法安全导入。'
export const TOO_LARGE = 'HTML 源码 ZIP 解压后的内容过大，无法安全导入。'
export const NO_FILES = 'HTML 源码 ZIP 内没有可读取的文件。'
export const NO_INDEX = 'HTML 源码 ZIP 中未找到 index.html。请选择完整的电子书源码包。'
export const broken = (name: string) => `HTML 源码 ZIP“${name}”无法解压或已损坏。`

export interface ZipEntry {
  path: string
  method: number
  compressedSize: number
  size: number
  crc: number
  localOffset: number
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

class Broken extends Error {}

const S_IFMT = 0o170000
const S_IFLNK = 0o120000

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
export function readZipDirectory(bytes: Uint8Array): ZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  let eocd = -1
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65_535); i--) {
    if (view.getUint32(i, true) === 0x06054b50) {
      eocd = i
      break
    }
  }
  if (eocd < 0) throw new Broken()
  const count = view.getUint16(eocd + 10, true)
  const offset = view.getUint32(eocd + 16, true)
  if (count === 0xffff || offset === 0xffffffff) throw new Broken() // ZIP64 is not taken
  const decoder = new TextDecoder('utf-8')
  const entries: ZipEntry[] = []
  let total = 0
  let p = offset
  for (let i = 0; i < count; i++) {
    if (p + 46 > bytes.length || view.getUint32(p, true) !== 0x02014b50) throw new Broken()
    const method = view.getUint16(p + 10, true)
    const crc = view.getUint32(p + 16, true)
    const compressedSize = view.getUint32(p + 20, true)
    const size = view.getUint32(p + 24, true)
    const nameLength = view.getUint16(p + 28, true)
    const extraLength = view.getUint16(p + 30, true)
    const commentLength = view.getUint16(p + 32, true)
    const madeBy = view.getUint16(p + 4, true) >> 8
    const external = view.getUint32(p + 38, true)
    const localOffset = view.getUint32(p + 42, true)
    const name = decoder.decode(bytes.subarray(p + 46, p + 46 + nameLength))
    p += 46 + nameLength + extraLength + commentLength
    const path = safeEntryPath(name)
    // Unix-made archives keep the file type in the high bits: links are refused.
    if (madeBy === 3 && ((external >>> 16) & S_IFMT) === S_IFLNK) throw new Error(UNSAFE_PATH)
    if (!path) continue
    if (entries.length + 1 > ZIP_FILE_LIMIT) throw new Error(TOO_MANY_FILES)
    total += size
    if (total > ZIP_BYTE_LIMIT) throw new Error(TOO_LARGE)
    entries.push({ path, method, compressedSize, size, crc, localOffset })
  }
  return entries
}

// Data that does not match its checksum (an entry that inflates beyond its
// declared size included: it was cut off) is refused as damaged.
function inflateEntry(bytes: Uint8Array, e: ZipEntry): Uint8Array {
  const out = inflateRaw(bytes, e)
  if (crc32(out) !== e.crc) throw new Broken()
  return out
}

function inflateRaw(bytes: Uint8Array, e: ZipEntry): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const at = e.localOffset
  if (at + 30 > bytes.length || view.getUint32(at, true) !== 0x04034b50) throw new Broken()
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true)
  const data = bytes.subarray(start, start + e.compressedSize)
  if (data.length !== e.compressedSize) throw new Broken()
  if (e.method === 0) {
    if (e.compressedSize !== e.size) throw new Broken()
    return data.slice()
  }
  if (e.method !== 8) throw new Broken()
  if (e.size === 0) return new Uint8Array(0)
  // A fixed buffer: data that inflates beyond its declared size is cut off, never grown.
  const out = inflateSync(data, { out: new Uint8Array(e.size) })
  if (out.length !== e.size) throw new Broken()
  return out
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
  const bytes = new Uint8Array(await file.arrayBuffer())
  try {
    const { entries } = filesUnderIndex(readZipDirectory(bytes))
    const folder = zipFolderName(file.name)
    return entries.map((e) => {
      const name = sanitizeFileNameChars(e.path.slice(e.path.lastIndexOf('/') + 1))
      const f = new File([inflateEntry(bytes, e) as BlobPart], name, { type: mimeTypeForName(name) })
      Object.defineProperty(f, 'webkitRelativePath', { value: `${folder}/${e.path}` })
      return f
    })
  } catch (e) {
    if (e instanceof Broken || !(e instanceof Error) || ![UNSAFE_PATH, TOO_MANY_FILES, TOO_LARGE, NO_FILES, NO_INDEX].includes(e.message))
      throw new Error(broken(file.name))
    throw e
  }
}
