import { describe, expect, it } from 'vitest'
import { zlibSync } from 'fflate'
import { openCheckedBook } from './openCheckedBook'
import { huffBombMobi, huffRecords, makeMobi } from '../../tests/browser/fixtures/mobi-fixtures.mjs'

const MiB = 1024 * 1024
const enc = new TextEncoder()
const mobiFile = (bytes: Uint8Array, name = 'book.mobi') => new File([bytes as BlobPart], name)

interface Section {
  createDocument: () => Promise<Document>
}

async function firstSectionText(bytes: Uint8Array): Promise<string> {
  const book = (await openCheckedBook(mobiFile(bytes))) as { sections: Section[] }
  const doc = await book.sections[0].createDocument()
  return doc.body.textContent ?? ''
}

async function refusal(bytes: Uint8Array): Promise<string> {
  try {
    await openCheckedBook(mobiFile(bytes))
  } catch (e) {
    return (e as Error).message
  }
  return 'opened'
}

function png(width: number, height: number): Uint8Array {
  const b = new Uint8Array(64)
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52])
  new DataView(b.buffer).setUint32(16, width)
  new DataView(b.buffer).setUint32(20, height)
  return b
}

/** A FONT record holding the zlib stream `data` (flag 1: compressed). */
function fontRecord(data: Uint8Array): Uint8Array {
  const r = new Uint8Array(24 + data.length)
  r.set(enc.encode('FONT'), 0)
  new DataView(r.buffer).setUint32(8, 1)
  new DataView(r.buffer).setUint32(12, 24)
  r.set(data, 24)
  return r
}

// 410 copies of "the last byte, ten times" after one letter: 821 bytes that inflate to 4,101.
const palmDocRecord = () => {
  const r = new Uint8Array(1 + 410 * 2)
  r[0] = 0x41
  for (let i = 0; i < 410; i++) r.set([0x80, 0x0f], 1 + i * 2)
  return r
}

/** An index head record: its TAGX declares `tags` tags, of which the first is given. */
function indexHead(tags: number, tag: number[], records = 1): Uint8Array {
  const r = new Uint8Array(56 + 12 + 4)
  const v = new DataView(r.buffer)
  r.set(enc.encode('INDX'), 0)
  v.setUint32(4, 56)
  v.setUint32(24, records)
  r.set(enc.encode('TAGX'), 56)
  v.setUint32(60, 12 + tags * 4)
  v.setUint32(64, 1)
  r.set(tag, 68)
  return r
}

/** An index record with one entry: no name, then `bytes` (control byte first). */
function indexEntries(bytes: number[]): Uint8Array {
  const r = new Uint8Array(36 + bytes.length)
  const v = new DataView(r.buffer)
  r.set(enc.encode('INDX'), 0)
  v.setUint32(20, 28)
  v.setUint32(24, 1)
  r.set(enc.encode('IDXT'), 28)
  v.setUint16(32, 36 - 1)
  r.set([0, ...bytes], 35)
  return r
}

function flowTable(entries: number): Uint8Array {
  const r = new Uint8Array(12 + 8)
  r.set(enc.encode('FDST'), 0)
  new DataView(r.buffer).setUint32(8, entries)
  return r
}

// A KF8 book (version 8) whose skeleton index or flow table is the record after its one text record.
const kf8With = (...records: Uint8Array[]) =>
  makeMobi({ text: [enc.encode('<p>x</p>')], resources: records, fields: { 36: 8, 252: 2, 248: 0xffffffff, 260: 0xffffffff, 192: 2 } })

const TEXT_TOO_LARGE = '书中的“TEXT”解压后超过安全上限（32 MB），已拒绝打开。'
const TEXT_DAMAGED = '书中的压缩内容已损坏：“TEXT”的大小或校验值与记录不符。'

describe('MOBI books within the budget', () => {
  it.each([
    ['uncompressed', makeMobi({ text: [enc.encode('<html><body><p>Plain words</p></body></html>')] }), 'Plain words'],
    ['PalmDOC', makeMobi({ compression: 2, text: [enc.encode('<html><body><p>Palm words</p></body></html>')] }), 'Palm words'],
    [
      'HUFF/CDIC with a nested entry',
      makeMobi({
        compression: 17480,
        text: [Uint8Array.of(0, 3, 1, 2)],
        huff: huffRecords([
          { bytes: enc.encode('<html><body><p>'), literal: true },
          { bytes: enc.encode('Huff words'), literal: true },
          { bytes: enc.encode('</p></body></html>'), literal: true },
          { bytes: Uint8Array.of(1, 1), literal: false },
        ]),
      }),
      'Huff wordsHuff wordsHuff words',
    ],
  ])('%s text reads back through the bounded decoders', async (_name, bytes, text) => {
    expect(await firstSectionText(bytes)).toBe(text)
  })
})

describe('hostile MOBI books are refused before the reader inflates them', () => {
  it.each([
    ['a declared text length of 1 GiB', () => makeMobi({ text: [enc.encode('<p>x</p>')], textLength: 1024 * MiB }), TEXT_TOO_LARGE],
    [
      'PalmDOC records that inflate past the text budget',
      () => makeMobi({ compression: 2, text: Array.from({ length: 8200 }, palmDocRecord) }),
      TEXT_TOO_LARGE,
    ],
    ['a HUFF entry nested into 64 GiB', () => huffBombMobi(30), TEXT_TOO_LARGE],
    [
      'a HUFF dictionary whose entries all span one 32 KiB run',
      () => {
        const [huff] = huffRecords([])
        const body = new Uint8Array(2 * 2048 + 2 + 0x7fff)
        const v = new DataView(body.buffer)
        for (let i = 0; i < 2048; i++) v.setUint16(i * 2, 4096)
        v.setUint16(4096, 0x8000 | 0x7fff)
        const cdic = new Uint8Array(16 + body.length)
        cdic.set(enc.encode('CDIC'), 0)
        new DataView(cdic.buffer).setUint32(4, 16)
        new DataView(cdic.buffer).setUint32(8, 2048)
        new DataView(cdic.buffer).setUint32(12, 11)
        cdic.set(body, 16)
        return makeMobi({ compression: 17480, text: [Uint8Array.of(0)], huff: [huff, cdic] })
      },
      TEXT_TOO_LARGE,
    ],
    [
      'a HUFF entry that contains itself',
      () => makeMobi({ compression: 17480, text: [Uint8Array.of(0)], huff: huffRecords([{ bytes: Uint8Array.of(0), literal: false }]) }),
      TEXT_DAMAGED,
    ],
    [
      'more text records declared than the file holds',
      () => makeMobi({ text: [enc.encode('<p>x</p>')], numTextRecords: 60000 }),
      TEXT_DAMAGED,
    ],
    [
      'a 20,000 × 20,000 picture',
      () => makeMobi({ text: [enc.encode('<p><img recindex="1"></p>')], resources: [png(20000, 20000)] }),
      '书中的图片“IMAGE 1”像素过多（20000×20000），已拒绝打开。',
    ],
    [
      'a font that inflates past its budget',
      () => makeMobi({ text: [enc.encode('<p>x</p>')], resources: [fontRecord(zlibSync(new Uint8Array(40 * MiB)))] }),
      '书中的“FONT”解压后超过安全上限（32 MB），已拒绝打开。',
    ],
    [
      'an index entry whose tag values run past its record',
      () => kf8With(indexHead(1, [1, 1, 3, 0]), indexEntries([3, 0x85])),
      '书中的压缩内容已损坏：“INDX”的大小或校验值与记录不符。',
    ],
    [
      'an index tag table of 100 million tags',
      () => kf8With(indexHead(100_000_000, [1, 1, 3, 0])),
      '书中的压缩内容已损坏：“INDX”的大小或校验值与记录不符。',
    ],
    [
      'a flow table of a billion entries',
      () => kf8With(flowTable(1_000_000_000)),
      '书中的压缩内容已损坏：“FDST”的大小或校验值与记录不符。',
    ],
  ])('%s', async (_name, build, message) => {
    expect(await refusal(build())).toBe(message)
  })
})
