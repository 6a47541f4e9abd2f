import { describe, expect, it } from 'vitest'
import { strToU8, unzipSync, zipSync, type Zippable } from 'fflate'
import {
  BOOK_ARCHIVE_LIMITS,
  BookRefusedError,
  checkBookArchive,
  crc32,
  entryKind,
  inflateBookArchive,
  OFFICE_ARCHIVE_LIMITS,
  type ArchiveLimits,
} from './archiveBudget'
import { EntityScan } from './entityScan'
import { ENTITY_REFUSED } from './xmlEntityGuard'
import { imagePixelSize } from './imageHeader'
import { boundedUnzlib } from '../ebooks/openCheckedBook'
import { zlibSync } from 'fflate'

const MiB = 1024 * 1024
const small: ArchiveLimits = {
  ...BOOK_ARCHIVE_LIMITS,
  perKind: { ...BOOK_ARCHIVE_LIMITS.perKind, package: 1 * MiB, style: 1 * MiB, markup: 2 * MiB, image: 2 * MiB },
  perBook: 5 * MiB,
  entries: 50,
  imagePixels: 40_000_000,
}

const u8 = (n: number, fill = 0x20) => new Uint8Array(n).fill(fill)

function png(width: number, height: number): Uint8Array {
  const b = new Uint8Array(64)
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52])
  new DataView(b.buffer).setUint32(16, width)
  new DataView(b.buffer).setUint32(20, height)
  return b
}

const book = (extra: Zippable = {}) =>
  zipSync({
    mimetype: [strToU8('application/epub+zip'), { level: 0 }],
    'OEBPS/content.opf': strToU8('<package/>'),
    'OEBPS/ch1.xhtml': strToU8('<html/>'.repeat(1000)),
    'OEBPS/img.png': [png(100, 100), { level: 0 }],
    ...extra,
  })

/** Rewrites the declared (inflated) size of the named entry in both headers, as a crafted file does. */
function declareSize(zip: Uint8Array, name: string, size: number): Uint8Array {
  const out = zip.slice()
  const view = new DataView(out.buffer)
  const nameBytes = strToU8(name)
  for (let o = 0; o + 46 < out.length; o++) {
    const sig = view.getUint32(o, true)
    const at = sig === 0x04034b50 ? 30 : sig === 0x02014b50 ? 46 : -1
    if (at < 0) continue
    const len = view.getUint16(o + (sig === 0x04034b50 ? 26 : 28), true)
    if (len !== nameBytes.length || !nameBytes.every((c, i) => out[o + at + i] === c)) continue
    view.setUint32(o + (sig === 0x04034b50 ? 22 : 24), size, true)
  }
  return out
}

async function refusal(p: Promise<unknown>): Promise<string> {
  try {
    await p
  } catch (e) {
    expect(e).toBeInstanceOf(BookRefusedError)
    return (e as Error).message
  }
  throw new Error('accepted')
}

describe('book archive budget', () => {
  it('keeps a sound book byte for byte, from bytes and from a file', async () => {
    const zip = book()
    const kept = await inflateBookArchive(zip, small)
    const plain = unzipSync(zip)
    expect([...kept.keys()]).toEqual(Object.keys(plain))
    for (const [name, data] of kept) expect(data).toEqual(plain[name])
    await expect(checkBookArchive(new Blob([zip as BlobPart]), small)).resolves.toBeUndefined()
  })

  it.each([
    // An OPF that inflates far past its kind's budget, declared honestly: refused before inflating.
    [
      'an honest bomb OPF',
      () => book({ 'OEBPS/content.opf': u8(3 * MiB) }),
      '书中的“OEBPS/content.opf”解压后超过安全上限（1 MB），已拒绝打开。',
    ],
    ['a style part', () => book({ 'word/styles.xml': u8(3 * MiB) }), '书中的“word/styles.xml”解压后超过安全上限（1 MB），已拒绝打开。'],
    [
      'a book over its total',
      () => book({ 'a.xhtml': u8(2 * MiB), 'b.xhtml': u8(2 * MiB), 'c.xhtml': u8(2 * MiB) }),
      '书中的压缩内容条目过多或解压后总计过大，已拒绝打开。',
    ],
    [
      'too many entries',
      () => book(Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`f${i}.txt`, strToU8('x')]))),
      '书中的压缩内容条目过多或解压后总计过大，已拒绝打开。',
    ],
    [
      'a page image of 100,000 × 100,000 pixels',
      () => book({ 'p/001.png': [png(100_000, 100_000), { level: 0 }] }),
      '书中的图片“p/001.png”像素过多（100000×100000），已拒绝打开。',
    ],
    // The same bomb claiming to be 1 KiB: inflation stops at the claim.
    [
      'a lying bomb',
      () => declareSize(book({ 'OEBPS/content.opf': u8(6 * MiB) }), 'OEBPS/content.opf', 1024),
      '书中的压缩内容已损坏：“OEBPS/content.opf”的大小或校验值与记录不符。',
    ],
    [
      'data longer than declared',
      () => declareSize(book(), 'OEBPS/ch1.xhtml', 100),
      '书中的压缩内容已损坏：“OEBPS/ch1.xhtml”的大小或校验值与记录不符。',
    ],
    [
      'data shorter than declared',
      () => declareSize(book(), 'OEBPS/ch1.xhtml', 9000),
      '书中的压缩内容已损坏：“OEBPS/ch1.xhtml”的大小或校验值与记录不符。',
    ],
  ])('refuses %s with a clear message', async (_name, make, message) => {
    expect(await refusal(checkBookArchive(make(), small))).toBe(message)
    expect(await refusal(checkBookArchive(new Blob([make() as BlobPart]), small))).toBe(message)
  })

  it('refuses a stored entry whose checksum does not match, and a file that is no zip', async () => {
    const zip = book()
    const at = zip.indexOf(0x89) // the stored PNG
    zip[at + 40] ^= 0xff
    expect(await refusal(checkBookArchive(zip, small))).toBe('书中的压缩内容已损坏：“OEBPS/img.png”的大小或校验值与记录不符。')
    expect(await refusal(checkBookArchive(strToU8('not a zip'), small))).toBe('书中的压缩内容已损坏：“?”的大小或校验值与记录不符。')
  })

  it('sorts entries into kinds by name', () => {
    expect(
      [
        'a/content.opf',
        'toc.ncx',
        'OEBPS/nav.xhtml',
        'x/Style.CSS',
        'word/styles.xml',
        'ppt/theme/theme1.xml',
        'c1.xhtml',
        'p.JPG',
        'f.woff2',
        'a.mp3',
        'z.bin',
      ].map(entryKind),
    ).toEqual(['package', 'nav', 'nav', 'style', 'style', 'style', 'markup', 'image', 'font', 'media', 'other'])
  })

  it('refuses Office parts that declare entities, wherever the inflater splits them; books keep their plain entities', async () => {
    const nested = '<?xml version="1.0"?><!DOCTYPE p:sld [<!ENTITY a "x"><!ENTITY b "&a;&a;&a;">]><p:sld><a:t>&b;</a:t></p:sld>'
    // Stored so that the scan sees the entry in the reader's pieces; the padding moves the words across them.
    for (const pad of [0, 1, 5, 8]) {
      const zip = zipSync({ 'ppt/slides/slide1.xml': [strToU8(' '.repeat(pad) + nested), { level: 0 }] })
      await expect(checkBookArchive(zip, OFFICE_ARCHIVE_LIMITS)).rejects.toThrow(ENTITY_REFUSED)
    }
    const rels = zipSync({ '_rels/.rels': strToU8('<!doctype r [<!entity a "x">]><r/>') })
    await expect(checkBookArchive(rels, OFFICE_ARCHIVE_LIMITS)).rejects.toThrow(ENTITY_REFUSED)
    // A document type alone, or an EPUB chapter's entity checked with the book limits, passes.
    const plain = zipSync({ 'word/document.xml': strToU8('<!DOCTYPE w:document><w:document>&amp;</w:document>') })
    await expect(checkBookArchive(plain, OFFICE_ARCHIVE_LIMITS)).resolves.toBeUndefined()
    await expect(checkBookArchive(zipSync({ 'c.xhtml': strToU8(nested) }), BOOK_ARCHIVE_LIMITS)).resolves.toBeUndefined()
  })

  it('finds a declaration split across any two chunks', () => {
    const text = strToU8('<x/><!-- <!DOC --><!DocType x [ <!ENTITY e "v"> ]>')
    for (let cut = 0; cut <= text.length; cut++) {
      const scan = new EntityScan()
      scan.push(text.subarray(0, cut))
      scan.push(text.subarray(cut))
      expect(scan.declaresEntities, `cut at ${cut}`).toBe(true)
    }
    const none = new EntityScan()
    none.push(strToU8('<!DOCTYPE x><x>&lt;!ENTITY e "v"&gt;<!-- <!ENTIT --></x>'))
    expect(none.declaresEntities).toBe(false)
  })

  it('computes the zip checksum', () => {
    expect((crc32(strToU8('123456789')) ^ -1) >>> 0).toBe(0xcbf43926)
  })
})

describe('image header sizes', () => {
  const gif = new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x10, 0x27, 0x20, 0x4e])
  const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, 0x4e, 0x20, 0x27, 0x10, 1, 0, 0, 0, 0])
  const bmp = new Uint8Array(30)
  bmp.set([0x42, 0x4d])
  new DataView(bmp.buffer).setInt32(18, 300, true)
  new DataView(bmp.buffer).setInt32(22, -200, true)
  it.each([
    ['PNG', png(640, 480), { width: 640, height: 480 }],
    ['GIF', gif, { width: 10000, height: 20000 }],
    ['JPEG', jpeg, { width: 10000, height: 20000 }],
    ['BMP (top-down)', bmp, { width: 300, height: 200 }],
    ['unknown', strToU8('hello world, no image'), null],
  ])('%s', (_name, bytes, size) => {
    expect(imagePixelSize(bytes)).toEqual(size)
  })
})

describe('MOBI font inflation', () => {
  it('gives a sound font back and refuses one past the limit as it inflates', () => {
    const font = strToU8('OTTO'.repeat(1000))
    expect(boundedUnzlib(zlibSync(font), MiB)).toEqual(font)
    expect(() => boundedUnzlib(zlibSync(new Uint8Array(3 * MiB)), MiB)).toThrow('书中的“FONT”解压后超过安全上限（1 MB），已拒绝打开。')
  })
})
