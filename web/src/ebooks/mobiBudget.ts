// MOBI and AZW3 books are checked before foliate-js reads them, as zip books are:
// the declared text length, the text records (PalmDOC or HUFF/CDIC), the HUFF
// dictionary and the fonts are inflated once against the archive budget, and
// every picture's pixel count is read from its header; its indexes and flow table
// are walked first, as foliate-js would, where a crafted one makes it loop for
// ever. foliate-js then reads the text through the same bounded decoders (mobiDecoders.ts, by `boundedMobi`),
// never through its own, which grow without bound on a crafted record.
import { formatMessage } from '../bookfiles/packageText'
import {
  ARCHIVE_DAMAGED,
  BOOK_ARCHIVE_LIMITS,
  BOOK_TOO_LARGE,
  BookRefusedError,
  IMAGE_TOO_LARGE,
  type ArchiveLimits,
} from '../shared/archiveBudget'
import { imagePixelSize } from '../shared/imageHeader'
import { boundedUnzlib, Output, textDecoder, textOfRecord, type RecordAt, type TextHeaders } from './mobiDecoders'
import { ascii, be16, be32, countBitsSet, damaged, MiB, TEXT, textLimit, tooLarge } from './mobiRecordBytes'

interface BookHeaders extends TextHeaders {
  textLength: number
  numTextRecords: number
  version: number
  resourceStart: number
  boundary?: number
  /** Index records (table of contents; skeleton, fragments and guide of a KF8 part) and the KF8 flow table. */
  indexes: number[]
  fdst: number
}

/** The fields of a book's first record (or of its KF8 part's) that the checks need; null when it is not MOBI. */
function headersOf(record: Uint8Array): BookHeaders | null {
  if (ascii(record, 16, 4) !== 'MOBI') return null
  const headers: BookHeaders = {
    compression: be16(record, 0),
    textLength: be32(record, 4),
    numTextRecords: be16(record, 8),
    version: be32(record, 36),
    resourceStart: be32(record, 108),
    huffcdic: be32(record, 112),
    numHuffcdic: be32(record, 116),
    trailingFlags: be32(record, 240),
    indexes: [be32(record, 244)],
    fdst: 0xffffffff,
  }
  if (headers.version >= 8) {
    headers.indexes.push(be32(record, 248), be32(record, 252), be32(record, 260))
    headers.fdst = be32(record, 192)
  }
  if (be32(record, 128) & 0x40) {
    // The extended header: only the KF8 boundary matters here. Every entry holds at least its own type and length.
    const exth = be32(record, 20) + 16
    if (ascii(record, exth, 4) !== 'EXTH') throw damaged()
    let at = exth + 12
    for (let i = be32(record, exth + 8); i > 0; i--) {
      const length = be32(record, at + 4)
      if (length < 8 || at + 8 > record.length) throw damaged()
      if (be32(record, at) === 121) headers.boundary = be32(record, at + 8)
      at += length
    }
  }
  return headers
}

const INDEX = 'INDX'
// Walking every index of a sound book, however large, takes far fewer steps.
const INDEX_STEPS = 16_000_000

const varLen = (b: Uint8Array, at: number) => {
  let value = 0
  let length = 0
  for (const byte of b.subarray(at, at + 4)) {
    value = (value << 7) | ((byte & 0x7f) >>> 0)
    length++
    if (byte & 0x80) break
  }
  return { value, length }
}

const countUnsetEnd = (x: number) => {
  let count = 0
  while ((x & 1) === 0) {
    x = x >> 1
    count++
  }
  return count
}

/**
 * Walks an index as foliate-js does, stopping where it would fail: its tag table
 * and entries must lie inside their records (past their end the reader loops for
 * ever) and the walk must end in a sane number of steps.
 */
function checkIndex(recordAt: (index: number) => Uint8Array | null, first: number) {
  const refused = () => new BookRefusedError(formatMessage(ARCHIVE_DAMAGED, INDEX))
  const head = recordAt(first)
  if (!head || ascii(head, 0, 4) !== 'INDX') return
  const tagx = head.subarray(be32(head, 4))
  if (ascii(tagx, 0, 4) !== 'TAGX') return
  const numTags = Math.max(0, Math.floor((be32(tagx, 4) - 12) / 4))
  if (12 + numTags * 4 > tagx.length) throw refused()
  const tags = Array.from({ length: numTags }, (_, i) => tagx.subarray(12 + i * 4, 16 + i * 4))
  const controlBytes = be32(tagx, 8)
  let steps = 0
  for (let r = 0; r < be32(head, 24); r++) {
    const record = recordAt(first + 1 + r)
    if (!record || ascii(record, 0, 4) !== 'INDX') return
    const idxt = be32(record, 20)
    for (let j = 0; j < be32(record, 24); j++) {
      const at = idxt + 4 + 2 * j
      if (at >= record.length) return
      const offset = at + 2 <= record.length ? be16(record, at) : record[at]
      if (offset >= record.length) return
      const start = offset + 1 + record[offset]
      let control = 0
      let pos = start + controlBytes
      const found: [number | null, number | null, number][] = []
      for (const [, numValues, mask, end] of tags) {
        if (end & 1) {
          control++
          continue
        }
        if (start + control >= record.length) return
        const value = record[start + control] & mask
        if (value === mask) {
          if (countBitsSet(mask) > 1) {
            const v = varLen(record, pos)
            found.push([null, v.value, numValues])
            pos += v.length
          } else found.push([1, null, numValues])
        } else found.push([value >> countUnsetEnd(mask), null, numValues])
      }
      steps += tags.length
      for (const [valueCount, valueBytes, numValues] of found) {
        if (valueCount !== null) {
          for (let k = 0; k < valueCount * numValues; k++) pos += varLen(record, pos).length
          steps += valueCount * numValues
        } else {
          for (let count = 0; count < (valueBytes as number); steps++) {
            const { length } = varLen(record, pos)
            if (!length) throw refused()
            pos += length
            count += length
          }
        }
        if (steps > INDEX_STEPS) throw refused()
      }
    }
  }
}

/** The KF8 flow table must hold the entries it declares: the reader lists them all before reading one. */
function checkFlowTable(record: Uint8Array | null) {
  if (record && ascii(record, 0, 4) === 'FDST' && 12 + be32(record, 8) * 8 > record.length)
    throw new BookRefusedError(formatMessage(ARCHIVE_DAMAGED, 'FDST'))
}

interface Tally {
  book: number
  sinceYield: number
}

const YIELD_EVERY = 16 * MiB
const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

async function checkText(headers: BookHeaders, recordAt: RecordAt, limits: ArchiveLimits, tally: Tally) {
  const cap = textLimit(limits)
  if (headers.textLength > cap) throw tooLarge(TEXT, cap)
  const decoder = await textDecoder(headers, recordAt, cap)
  if (!decoder) return
  const out = { length: 0 }
  for (let i = 0; i < headers.numTextRecords; i++) {
    const record = new Output(cap - out.length, () => tooLarge(TEXT, cap))
    decoder(textOfRecord(await recordAt(i + 1), headers.trailingFlags), record)
    out.length += record.length
    tally.book += record.length
    if (tally.book > limits.perBook) throw new BookRefusedError(BOOK_TOO_LARGE)
    if (tally.book - tally.sinceYield > YIELD_EVERY) {
      tally.sinceYield = tally.book
      await yieldToPage()
    }
  }
}

/** A font record's data as the reader takes it: unmasked, then inflated against the font budget. */
function checkFont(record: Uint8Array, limits: ArchiveLimits): number {
  const flags = be32(record, 8)
  const data = record.slice(be32(record, 12))
  if (flags & 2) {
    const keyLength = be32(record, 16)
    const key = record.subarray(be32(record, 20), be32(record, 20) + keyLength)
    const length = Math.min(keyLength === 16 ? 1024 : 1040, data.length)
    for (let i = 0; i < length && key.length; i++) data[i] ^= key[i % key.length]
  }
  if (!(flags & 1)) return data.length
  try {
    return boundedUnzlib(data, limits.perKind.font).length
  } catch (e) {
    // A font that does not inflate is used as it is stored.
    if (e instanceof BookRefusedError) throw e
    return data.length
  }
}

/**
 * Checks a MOBI/AZW3 file before foliate-js opens it: the text of each part (and
 * the dictionary it is coded with), every font and every picture against the
 * limits. Throws a BookRefusedError with the text to show.
 */
export async function checkMobiBook(file: Blob, limits: ArchiveLimits = BOOK_ARCHIVE_LIMITS): Promise<void> {
  const bytes = new Uint8Array(await file.arrayBuffer())
  const count = be16(bytes, 76)
  const starts = Array.from({ length: count }, (_, i) => be32(bytes, 78 + i * 8))
  const record = (index: number) => {
    if (!(index >= 0 && index < count)) throw damaged()
    return bytes.subarray(starts[index], index + 1 < count ? starts[index + 1] : bytes.length)
  }
  const first = headersOf(record(0))
  if (!first) return
  const parts: [number, BookHeaders][] = [[0, first]]
  if (first.version < 8 && first.boundary !== undefined && first.boundary < 0xffffffff && first.boundary < count) {
    const kf8 = headersOf(record(first.boundary))
    if (kf8) parts.push([first.boundary, kf8])
  }
  const tally: Tally = { book: 0, sinceYield: 0 }
  for (const [start, headers] of parts) {
    const recordOrNull = (i: number) => (start + i < count ? record(start + i) : null)
    for (const index of headers.indexes) if (index < 0xffffffff) checkIndex(recordOrNull, index)
    if (headers.fdst < 0xffffffff) checkFlowTable(recordOrNull(headers.fdst))
    await checkText(headers, async (i) => record(start + i), limits, tally)
  }
  for (let i = first.resourceStart; i < count; i++) {
    const data = record(i)
    if (ascii(data, 0, 4) === 'FONT') {
      tally.book += checkFont(data, limits)
      if (tally.book > limits.perBook) throw new BookRefusedError(BOOK_TOO_LARGE)
      await yieldToPage()
      continue
    }
    const px = imagePixelSize(data.subarray(0, 64 * 1024))
    if (px && px.width * px.height > limits.imagePixels)
      throw new BookRefusedError(formatMessage(IMAGE_TOO_LARGE, `IMAGE ${i - first.resourceStart + 1}`, px.width, px.height))
  }
}

interface MobiHeaders {
  palmdoc: { compression: number; numTextRecords: number }
  mobi: TextHeaders
  kf8: unknown
}
type MobiReader = { headers: MobiHeaders; loadRecord(index: number): Promise<ArrayBuffer> }
type MobiClass = new (o: { unzlib: (d: Uint8Array) => Uint8Array }) => { open: (f: File) => Promise<Record<string, unknown>> }

/**
 * foliate-js's MOBI reader with its text records decoded by the bounded decoders:
 * a record is refused as soon as its text passes the budget.
 */
export function boundedMobi(MOBI: MobiClass, limits: ArchiveLimits = BOOK_ARCHIVE_LIMITS): MobiClass {
  const Base = MOBI as unknown as new (o: { unzlib: (d: Uint8Array) => Uint8Array }) => MobiReader
  const cap = textLimit(limits)
  const over = () => tooLarge(TEXT, cap)
  class BoundedMobi extends Base {
    private decoder?: Promise<((data: Uint8Array, out: Output) => void) | null>

    private async decodeRecord(index: number, room: number): Promise<Output> {
      const recordAt = async (i: number) => new Uint8Array(await this.loadRecord(i))
      const { mobi, palmdoc } = this.headers
      this.decoder ??= textDecoder({ ...mobi, compression: palmdoc.compression }, recordAt, cap)
      const decode = await this.decoder
      if (!decode) throw damaged()
      const out = new Output(room, over)
      decode(textOfRecord(await recordAt(index + 1), mobi.trailingFlags), out)
      return out
    }

    async loadText(index: number): Promise<Uint8Array> {
      if (this.headers.kf8) return (await this.decodeRecord(index, cap)).bytes()
      // A MOBI 6 book is read whole, the reader joining record after record and copying
      // all it holds at each join: it is handed the whole text as the first record (the
      // rest empty) and told so, which keeps a book of thousands of records linear.
      if (index > 0) return new Uint8Array(0)
      const whole = new Output(cap, over)
      for (let i = 0; i < this.headers.palmdoc.numTextRecords; i++) {
        const record = await this.decodeRecord(i, cap - whole.length)
        whole.append(record.bytes())
      }
      this.headers.palmdoc.numTextRecords = 1
      return whole.bytes()
    }
  }
  return BoundedMobi as unknown as MobiClass
}
