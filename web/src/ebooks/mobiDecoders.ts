// The bounded decoders of MOBI text: PalmDOC, HUFF/CDIC and zlib (fonts), byte for byte as foliate-js
// decodes them, but into an output that refuses to pass its budget, where foliate-js's own grow without
// bound on a crafted record. The checks run them once over a book; foliate-js then reads through them.
import { Unzlib } from 'fflate'
import { BOOK_ARCHIVE_LIMITS } from '../shared/archiveBudget'
import { ascii, be16, be32, countBitsSet, damaged, TEXT, tooLarge } from './mobiRecordBytes'

/** A zlib stream inflated in small pushes, refused as soon as it outgrows the font budget. */
export function boundedUnzlib(data: Uint8Array, limit = BOOK_ARCHIVE_LIMITS.perKind.font): Uint8Array {
  const out = new Output(limit, () => tooLarge('FONT', limit))
  const inflater = new Unzlib((chunk) => out.append(chunk))
  const step = 16 * 1024
  for (let p = 0; p < data.length || p === 0; p += step) inflater.push(data.subarray(p, p + step), p + step >= data.length)
  return out.bytes()
}

/** A growing output that refuses to pass its cap. */
export class Output {
  private buf = new Uint8Array(4096)
  length = 0
  constructor(
    private readonly cap: number,
    private readonly over: () => Error,
  ) {}
  push(byte: number) {
    if (this.length >= this.cap) throw this.over()
    if (this.length === this.buf.length) this.grow(1)
    this.buf[this.length++] = byte
  }
  append(bytes: Uint8Array) {
    if (this.length + bytes.length > this.cap) throw this.over()
    if (this.length + bytes.length > this.buf.length) this.grow(bytes.length)
    this.buf.set(bytes, this.length)
    this.length += bytes.length
  }
  at(i: number) {
    return this.buf[i]
  }
  private grow(need: number) {
    const next = new Uint8Array(Math.min(this.cap, Math.max(this.length + need, this.buf.length * 2)))
    next.set(this.buf.subarray(0, this.length))
    this.buf = next
  }
  bytes() {
    return this.buf.slice(0, this.length)
  }
}

/** PalmDOC (LZ77) decompression, byte for byte as foliate-js does it, into a capped output. */
function palmDocInflate(src: Uint8Array, out: Output): void {
  for (let i = 0; i < src.length; i++) {
    const byte = src[i]
    if (byte === 0) out.push(0)
    else if (byte <= 8) {
      out.append(src.subarray(i + 1, i + 1 + byte))
      i += byte
    } else if (byte <= 0x7f) out.push(byte)
    else if (byte <= 0xbf) {
      const pair = (byte << 8) | (src[i + 1] ?? 0)
      i++
      const distance = (pair & 0x3fff) >>> 3
      const length = (pair & 7) + 3
      // A distance before the start (or of zero) copies nothing real: the reader writes zeros there.
      for (let j = 0; j < length; j++) out.push(distance > 0 && out.length - distance >= 0 ? out.at(out.length - distance) : 0)
    } else {
      out.push(32)
      out.push(byte ^ 0x80)
    }
  }
}

const varLenFromEnd = (b: Uint8Array) => {
  let value = 0
  for (const byte of b.subarray(-4)) {
    if (byte & 0x80) value = 0
    value = (value << 7) | (byte & 0x7f)
  }
  return value
}

/** A text record without its trailing entries, exactly as the reader strips them. */
export function textOfRecord(record: Uint8Array, trailingFlags: number): Uint8Array {
  let array = record
  for (let i = countBitsSet(trailingFlags >>> 1); i > 0; i--) array = array.subarray(0, -varLenFromEnd(array))
  if (trailingFlags & 1) array = array.subarray(0, -((array[array.length - 1] & 3) + 1))
  return array
}

export type RecordAt = (index: number) => Promise<Uint8Array>

interface DictEntry {
  value: Uint8Array
  literal: boolean
  busy?: boolean
}

// Dictionary entries expand into other entries; a sound book nests them a few levels deep.
const MAX_NESTING = 256

/**
 * The HUFF/CDIC decoder of a book: its tables and dictionary read from the records
 * (the dictionary held against the text budget), decoding into a capped output.
 */
async function huffDecoder(recordAt: RecordAt, huffIndex: number, count: number, cap: number) {
  const huff = await recordAt(huffIndex)
  if (ascii(huff, 0, 4) !== 'HUFF') throw damaged()
  const offset1 = be32(huff, 8)
  const offset2 = be32(huff, 12)
  if (offset1 + 1024 > huff.length || offset2 + 256 > huff.length) throw damaged()
  const table1 = Array.from({ length: 256 }, (_, i) => {
    const x = be32(huff, offset1 + i * 4)
    return { found: x & 0x80, codeLength: x & 0x1f, value: x >>> 8 }
  })
  const table2 = Array.from({ length: 33 }, (_, n) =>
    n ? [be32(huff, offset2 + (n - 1) * 8), be32(huff, offset2 + (n - 1) * 8 + 4)] : [0, 0],
  )

  const dictionary: DictEntry[] = []
  let held = 0
  for (let i = 1; i < count; i++) {
    const record = await recordAt(huffIndex + i)
    if (ascii(record, 0, 4) !== 'CDIC') throw damaged()
    const body = record.subarray(be32(record, 4))
    const n = Math.min(1 << be32(record, 12), be32(record, 8) - dictionary.length)
    for (let j = 0; j < n; j++) {
      if (j * 2 + 2 > body.length) throw damaged()
      const offset = be16(body, j * 2)
      if (offset + 2 > body.length) throw damaged()
      const x = be16(body, offset)
      const value = body.subarray(offset + 2, offset + 2 + (x & 0x7fff))
      held += value.length
      if (held > cap) throw tooLarge(TEXT, cap)
      dictionary.push({ value, literal: (x & 0x8000) !== 0 })
    }
  }

  const bitsAt = (b: Uint8Array, from: number) => {
    const at = from >> 3
    const shift = from & 7
    const hi = (((b[at] ?? 0) << 24) | ((b[at + 1] ?? 0) << 16) | ((b[at + 2] ?? 0) << 8) | (b[at + 3] ?? 0)) >>> 0
    return shift ? ((hi << shift) | ((b[at + 4] ?? 0) >>> (8 - shift))) >>> 0 : hi
  }

  const decode = (data: Uint8Array, out: Output, depth: number): void => {
    const bitLength = data.length * 8
    for (let i = 0; i < bitLength;) {
      const bits = bitsAt(data, i)
      const { found } = table1[bits >>> 24]
      let { codeLength, value } = table1[bits >>> 24]
      if (!found) {
        while (bits >>> (32 - codeLength) < table2[codeLength][0]) if (++codeLength > 32) throw damaged()
        value = table2[codeLength][1]
      }
      // A code of no length would decode the same bits for ever.
      if (codeLength < 1) throw damaged()
      if ((i += codeLength) > bitLength) break
      const entry = dictionary[value - (bits >>> (32 - codeLength))]
      if (!entry) throw damaged()
      if (!entry.literal) expand(entry, depth)
      out.append(entry.value)
    }
  }

  // A nested entry is expanded once and kept; what is kept counts against the budget too.
  const expand = (entry: DictEntry, depth: number) => {
    if (entry.busy || depth >= MAX_NESTING) throw damaged()
    entry.busy = true
    const out = new Output(cap, () => tooLarge(TEXT, cap))
    decode(entry.value, out, depth + 1)
    entry.busy = false
    entry.value = out.bytes()
    entry.literal = true
    held += entry.value.length
    if (held > cap) throw tooLarge(TEXT, cap)
  }

  return (data: Uint8Array, out: Output) => decode(data, out, 0)
}

export interface TextHeaders {
  compression: number
  trailingFlags: number
  huffcdic: number
  numHuffcdic: number
}

/** The decoder of a book's text records, writing into a capped output; null for a compression the reader does not know. */
export async function textDecoder(headers: TextHeaders, recordAt: RecordAt, cap: number) {
  const { compression } = headers
  if (compression === 1) return (data: Uint8Array, out: Output) => out.append(data)
  if (compression === 2) return palmDocInflate
  if (compression === 17480) return huffDecoder(recordAt, headers.huffcdic, headers.numHuffcdic, cap)
  return null
}
