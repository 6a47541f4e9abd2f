// Zip archives from books (EPUB, CBZ, DOCX, PPTX, .vyl) are checked before any
// library inflates them: every entry is inflated once as a stream against a budget
// for its kind and for the whole book, and its inflated size and checksum must
// match what the archive declares. A library that reads the same bytes afterwards
// gets exactly what was checked, so a small file cannot inflate to gigabytes in the
// page. Page images are also checked by pixel count, read from their headers.
import { Inflate } from 'fflate'
import { formatMessage } from '../bookfiles/packageText'
import { imagePixelSize } from './imageHeader'
import { BookRefusedError } from './bookRefusal'
import { EntityScan } from './entityScan'
import { ENTITY_REFUSED } from './xmlEntityGuard'

export type EntryKind = 'package' | 'nav' | 'style' | 'markup' | 'image' | 'font' | 'media' | 'other'

const MiB = 1024 * 1024

export interface ArchiveLimits {
  perKind: Record<EntryKind, number>
  perBook: number
  entries: number
  imagePixels: number
  /** XML parts that declare entities are refused (for books whose libraries parse XML themselves). */
  refuseXmlEntities?: boolean
}

export const BOOK_ARCHIVE_LIMITS: ArchiveLimits = {
  perKind: {
    package: 8 * MiB,
    nav: 8 * MiB,
    style: 8 * MiB,
    markup: 32 * MiB,
    image: 64 * MiB,
    font: 32 * MiB,
    media: 256 * MiB,
    other: 64 * MiB,
  },
  perBook: 1024 * MiB,
  entries: 20_000,
  // A 600 dpi scan of a large page is about 70 million pixels.
  imagePixels: 100_000_000,
}

/**
 * Word and PowerPoint files: Office parts never declare entities, and the slide library reads its
 * parts with a parser of its own, out of reach of the page's guarded one.
 */
export const OFFICE_ARCHIVE_LIMITS: ArchiveLimits = { ...BOOK_ARCHIVE_LIMITS, refuseXmlEntities: true }
const XML_PART = /\.(xml|rels)$/i

export const ENTRY_TOO_LARGE = '书中的“{0}”解压后超过安全上限（{1} MB），已拒绝打开。'
export const BOOK_TOO_LARGE = '书中的压缩内容条目过多或解压后总计过大，已拒绝打开。'
export const IMAGE_TOO_LARGE = '书中的图片“{0}”像素过多（{1}×{2}），已拒绝打开。'
export const ARCHIVE_DAMAGED = '书中的压缩内容已损坏：“{0}”的大小或校验值与记录不符。'

export { BookRefusedError }

const STYLE_PART =
  /(^|\/)(styles|stylesWithEffects|numbering|fontTable|settings|webSettings|theme\d*|presProps|viewProps|tableStyles)\.xml$/i

export function entryKind(name: string): EntryKind {
  const lower = name.toLowerCase()
  const ext = lower.slice(lower.lastIndexOf('.') + 1)
  if (ext === 'opf') return 'package'
  if (ext === 'ncx' || /(^|\/)(nav|toc)[^/]*\.x?html?$/.test(lower)) return 'nav'
  if (ext === 'css' || STYLE_PART.test(name)) return 'style'
  if (['xhtml', 'html', 'htm', 'xml', 'svg', 'smil', 'rels', 'fb2'].includes(ext)) return 'markup'
  if (['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'avif', 'jxl', 'tif', 'tiff'].includes(ext)) return 'image'
  if (['ttf', 'otf', 'woff', 'woff2'].includes(ext)) return 'font'
  if (['mp3', 'm4a', 'aac', 'ogg', 'oga', 'opus', 'wav', 'mp4', 'm4v', 'webm'].includes(ext)) return 'media'
  return 'other'
}

export interface ZipEntry {
  name: string
  method: number
  crc: number
  compressedSize: number
  size: number
  headerOffset: number
  /** The system that made the entry (high byte of "version made by"; 3 is Unix) and its external attributes. */
  madeBy: number
  external: number
}

const u16 = (b: Uint8Array, o: number) => b[o] | (b[o + 1] << 8)
const u32 = (b: Uint8Array, o: number) => (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24)) >>> 0
const u64 = (b: Uint8Array, o: number) => u32(b, o) + u32(b, o + 4) * 2 ** 32

class Damaged extends Error {}

/** The end of the file holding the end record; the central directory offset and entry count. */
function findEnd(tail: Uint8Array, tailStart: number): { count: number; dirOffset: number; dirSize: number } {
  for (let e = tail.length - 22; e >= 0 && tail.length - e <= 65557; e--) {
    if (u32(tail, e) !== 0x06054b50) continue
    let count = u16(tail, e + 10)
    let dirSize = u32(tail, e + 12)
    let dirOffset = u32(tail, e + 16)
    if (e >= 20 && u32(tail, e - 20) === 0x07064b50) {
      const z = u64(tail, e - 12) - tailStart
      if (z >= 0 && z + 56 <= tail.length && u32(tail, z) === 0x06064b50) {
        count = u64(tail, z + 32)
        dirSize = u64(tail, z + 40)
        dirOffset = u64(tail, z + 48)
      }
    }
    return { count, dirOffset, dirSize }
  }
  throw new Damaged('no end record')
}

function parseDirectory(dir: Uint8Array, count: number): ZipEntry[] {
  const names = new TextDecoder()
  const out: ZipEntry[] = []
  let o = 0
  for (let i = 0; i < count; i++) {
    if (o + 46 > dir.length || u32(dir, o) !== 0x02014b50) throw new Damaged('central header')
    const nameLen = u16(dir, o + 28)
    const extraLen = u16(dir, o + 30)
    const commentLen = u16(dir, o + 32)
    const entry: ZipEntry = {
      name: names.decode(dir.subarray(o + 46, o + 46 + nameLen)),
      method: u16(dir, o + 10),
      crc: u32(dir, o + 16),
      compressedSize: u32(dir, o + 20),
      size: u32(dir, o + 24),
      headerOffset: u32(dir, o + 42),
      madeBy: dir[o + 5],
      external: u32(dir, o + 38),
    }
    // Zip64 sizes and offset come from the extra field, in this order, only where the header holds all ones.
    for (let x = o + 46 + nameLen; x + 4 <= o + 46 + nameLen + extraLen; x += 4 + u16(dir, x + 2)) {
      if (u16(dir, x) !== 1) continue
      let p = x + 4
      if (entry.size === 0xffffffff) {
        entry.size = u64(dir, p)
        p += 8
      }
      if (entry.compressedSize === 0xffffffff) {
        entry.compressedSize = u64(dir, p)
        p += 8
      }
      if (entry.headerOffset === 0xffffffff) entry.headerOffset = u64(dir, p)
    }
    out.push(entry)
    o += 46 + nameLen + extraLen + commentLen
  }
  return out
}

/** The central directory of an archive held in memory; throws on a damaged one. */
export function zipDirectory(bytes: Uint8Array): ZipEntry[] {
  const { count, dirOffset, dirSize } = findEnd(bytes, 0)
  if (dirOffset + dirSize > bytes.length) throw new Damaged('directory outside the file')
  return parseDirectory(bytes.subarray(dirOffset, dirOffset + dirSize), count)
}

/** True when the inflated bytes are exactly what the entry declares: its size and checksum. */
export function matchesEntry(entry: ZipEntry, data: Uint8Array): boolean {
  return data.length === entry.size && (crc32(data) ^ -1) >>> 0 === entry.crc
}

type ReadAt = (offset: number, length: number) => Promise<Uint8Array> | Uint8Array

async function readDirectory(readAt: ReadAt, total: number, limits: ArchiveLimits): Promise<ZipEntry[]> {
  const tailStart = Math.max(0, total - 65557 - 20)
  const tail = await readAt(tailStart, total - tailStart)
  const { count, dirOffset, dirSize } = findEnd(tail, tailStart)
  if (count > limits.entries) throw new BookRefusedError(BOOK_TOO_LARGE)
  if (dirOffset + dirSize > total) throw new Damaged('directory outside the file')
  return parseDirectory(await readAt(dirOffset, dirSize), count)
}

const CRC_TABLE = (() => {
  const t = new Int32Array(256)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    t[n] = c
  }
  return t
})()

export function crc32(data: Uint8Array, start = -1): number {
  let c = start
  for (let i = 0; i < data.length; i++) c = CRC_TABLE[(c ^ data[i]) & 0xff] ^ (c >>> 8)
  return c
}

// Deflate expands at most about 1,032 times, so a push of this much input stays small.
const PUSH = 16 * 1024
const READ = 1024 * 1024

interface Tally {
  inflated: number
  sinceYield: number
}

const YIELD_EVERY = 16 * 1024 * 1024
const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

/** Inflates one entry against its limit; answers its bytes when asked to keep them. */
async function checkEntry(readAt: ReadAt, entry: ZipEntry, limits: ArchiveLimits, tally: Tally, keep: boolean): Promise<Uint8Array | null> {
  const kind = entryKind(entry.name)
  const limit = limits.perKind[kind]
  const tooLarge = () => new BookRefusedError(formatMessage(ENTRY_TOO_LARGE, entry.name, Math.round(limit / MiB)))
  if (entry.size > limit) throw tooLarge()
  if (tally.inflated + entry.size > limits.perBook) throw new BookRefusedError(BOOK_TOO_LARGE)
  if (entry.method !== 0 && entry.method !== 8) throw new Damaged('method')
  const local = await readAt(entry.headerOffset, 30)
  if (local.length < 30 || u32(local, 0) !== 0x04034b50) throw new Damaged('local header')
  let at = entry.headerOffset + 30 + u16(local, 26) + u16(local, 28)
  const end = at + entry.compressedSize
  let produced = 0
  tally.sinceYield = 0
  let crc = -1
  let head: Uint8Array | null = kind === 'image' ? new Uint8Array(0) : null
  const entities = limits.refuseXmlEntities && XML_PART.test(entry.name) ? new EntityScan() : null
  const parts: Uint8Array[] = []
  const take = (chunk: Uint8Array) => {
    produced += chunk.length
    // More than declared is refused at once: the declared size is what libraries size their buffers by.
    if (produced > entry.size) throw new Damaged('longer than declared')
    if (produced > limit) throw tooLarge()
    crc = crc32(chunk, crc)
    entities?.push(chunk)
    if (head && head.length < 64 * 1024) {
      const grown = new Uint8Array(head.length + Math.min(chunk.length, 64 * 1024))
      grown.set(head)
      grown.set(chunk.subarray(0, grown.length - head.length), head.length)
      head = grown
    }
    if (keep) parts.push(chunk.slice())
  }
  const inflater = entry.method === 8 ? new Inflate((chunk) => take(chunk)) : null
  while (at < end) {
    const block = await readAt(at, Math.min(READ, end - at))
    if (!block.length) throw new Damaged('short read')
    for (let p = 0; p < block.length; p += PUSH) {
      const piece = block.subarray(p, Math.min(block.length, p + PUSH))
      const last = at + p + piece.length >= end
      if (inflater) inflater.push(piece, last)
      else take(piece)
      // Highly compressible parts inflate fast but long: let the page draw and take input between slices.
      if (produced - tally.sinceYield > YIELD_EVERY) {
        tally.sinceYield = produced
        await yieldToPage()
      }
    }
    at += block.length
  }
  if (inflater && entry.compressedSize === 0) inflater.push(new Uint8Array(0), true)
  if (produced !== entry.size || (crc ^ -1) >>> 0 !== entry.crc) throw new Damaged('size or checksum')
  tally.inflated += produced
  if (entities?.declaresEntities) throw new BookRefusedError(ENTITY_REFUSED)
  if (head) {
    const px = imagePixelSize(head)
    if (px && px.width * px.height > limits.imagePixels)
      throw new BookRefusedError(formatMessage(IMAGE_TOO_LARGE, entry.name, px.width, px.height))
  }
  if (!keep) return null
  const out = new Uint8Array(produced)
  let o = 0
  for (const part of parts) {
    out.set(part, o)
    o += part.length
  }
  return out
}

function readerOf(source: Blob | Uint8Array): { readAt: ReadAt; total: number } {
  if (source instanceof Uint8Array) return { readAt: (o, n) => source.subarray(o, o + n), total: source.length }
  return { readAt: async (o, n) => new Uint8Array(await source.slice(o, o + n).arrayBuffer()), total: source.size }
}

const newTally = (): Tally => ({ inflated: 0, sinceYield: 0 })

/**
 * The central directory of an archive, for callers that choose which entries to
 * inflate. Throws a BookRefusedError: too many entries, or a damaged directory.
 */
export async function readZipEntries(source: Blob | Uint8Array, limits: ArchiveLimits = BOOK_ARCHIVE_LIMITS): Promise<ZipEntry[]> {
  const { readAt, total } = readerOf(source)
  try {
    return await readDirectory(readAt, total, limits)
  } catch (e) {
    if (e instanceof BookRefusedError) throw e
    throw new BookRefusedError(formatMessage(ARCHIVE_DAMAGED, '?'))
  }
}

/** An inflation budget shared by the entries of one book. */
export interface InflationTally {
  readonly inflated: number
}

export const inflationTally = (): InflationTally => newTally()

/**
 * One entry of the archive inflated against its limits (and the book's, through
 * `tally`), checked against its declared size and checksum. Throws a BookRefusedError.
 */
export async function inflateZipEntry(
  source: Blob | Uint8Array,
  entry: ZipEntry,
  limits: ArchiveLimits = BOOK_ARCHIVE_LIMITS,
  tally: InflationTally = newTally(),
): Promise<Uint8Array> {
  return (await refusingDamage(source, entry, limits, tally as Tally, true)) as Uint8Array
}

async function walk(source: Blob | Uint8Array, limits: ArchiveLimits, keep: boolean): Promise<Map<string, Uint8Array>> {
  const tally = newTally()
  const kept = new Map<string, Uint8Array>()
  for (const entry of await readZipEntries(source, limits)) {
    if (entry.name.endsWith('/') && entry.size === 0) continue
    const data = await refusingDamage(source, entry, limits, tally, keep)
    if (data) kept.set(entry.name, data)
  }
  return kept
}

async function refusingDamage(source: Blob | Uint8Array, entry: ZipEntry, limits: ArchiveLimits, tally: Tally, keep: boolean) {
  try {
    return await checkEntry(readerOf(source).readAt, entry, limits, tally, keep)
  } catch (e) {
    if (e instanceof BookRefusedError) throw e
    throw new BookRefusedError(formatMessage(ARCHIVE_DAMAGED, entry.name))
  }
}

/**
 * Checks a book's zip archive before any library opens it: every entry inflated
 * once against the limits, none kept. Throws a BookRefusedError with the text to show.
 */
export async function checkBookArchive(source: Blob | Uint8Array, limits: ArchiveLimits = BOOK_ARCHIVE_LIMITS): Promise<void> {
  await walk(source, limits, false)
}

/** Every file entry of the archive, each checked as above; folder entries are left out. */
export async function inflateBookArchive(
  source: Blob | Uint8Array,
  limits: ArchiveLimits = BOOK_ARCHIVE_LIMITS,
): Promise<Map<string, Uint8Array>> {
  return walk(source, limits, true)
}

export function isZipFile(head: Uint8Array): boolean {
  return head.length >= 4 && head[0] === 0x50 && head[1] === 0x4b && head[2] === 3 && head[3] === 4
}
