import { describe, expect, it } from 'vitest'
import { readShareFile, readShareFileHeader, shareFileName, shareFileNeedsAccessCode, writeShareFile } from './shareFile'

const enc = new TextEncoder()
function fileWithHeader(header: unknown, payload = new Uint8Array(0), declared?: number): Uint8Array {
  const h = enc.encode(typeof header === 'string' ? header : JSON.stringify(header))
  const out = new Uint8Array(11 + h.length + payload.length)
  out.set(enc.encode('QVVYLX1'))
  new DataView(out.buffer).setUint32(7, declared ?? h.length, true)
  out.set(h, 11)
  out.set(payload, 11 + h.length)
  return out
}
const goodHeader = {
  magic: 'qv-vylx',
  version: 1,
  algorithm: 'AES-GCM',
  kdf: 'PBKDF2',
  salt: 'AAAAAAAAAAAAAAAAAAAAAA',
  iv: 'AAAAAAAAAAAAAAAA',
  accessCodeRequired: false,
}

describe('share file header', () => {
  it.each([
    ['too short', new Uint8Array([81, 86]), '不是有效的 .vylx 文件。'],
    ['wrong magic', enc.encode('NOTVYLX00000000'), '不是有效的 .vylx 文件。'],
    ['length 0 (exactly 11 bytes)', fileWithHeader('', undefined, 0), 'VYLX 文件头损坏。'],
    ['length past the end', fileWithHeader(goodHeader, undefined, 999), 'VYLX 文件头损坏。'],
    ['not JSON', fileWithHeader('{x'), 'VYLX 文件头解析失败。'],
    ['version 2', fileWithHeader({ ...goodHeader, version: 2 }), 'VYLX 文件版本不受支持。'],
    ['other algorithm', fileWithHeader({ ...goodHeader, algorithm: 'AES-CBC' }), 'VYLX 文件算法不受支持。'],
  ])('%s', (_n, bytes, message) => {
    expect(() => readShareFileHeader(bytes)).toThrow(message)
  })

  it.each([
    ['27 bytes of payload', 27, 'VYLX 文件不完整：密文区缺失，请重新导出或重新获取文件。'],
    ['28 bytes of garbage', 28, '授权码不正确或 VYLX 文件已损坏。'],
  ])('%s', async (_n, size, message) => {
    await expect(readShareFile(fileWithHeader(goodHeader, new Uint8Array(size)), '')).rejects.toThrow(message)
  })

  it('asks for a code only when the header says so', async () => {
    expect(await shareFileNeedsAccessCode(new Blob([fileWithHeader(goodHeader) as BlobPart]))).toBe(false)
    expect(await shareFileNeedsAccessCode(new Blob([fileWithHeader({ ...goodHeader, accessCodeRequired: 'no' }) as BlobPart]))).toBe(true)
    expect(await shareFileNeedsAccessCode(new Blob([new Uint8Array(3) as BlobPart]))).toBe(true)
  })
})

describe('share file round trip', () => {
  it('encrypts without a code too, and requires a set code', async () => {
    const book = { id: 'b', title: ' 书 ', packageText: '{"magic":"qv-link-book","url":"https://x"}' }
    const open = new Uint8Array(await (await writeShareFile(book, '  ')).arrayBuffer())
    expect(readShareFileHeader(open).header).toMatchObject({ accessCodeRequired: false, title: '书', iterations: 210000 })
    expect((await readShareFile(open, '')).book).toEqual(book)
    const locked = new Uint8Array(await (await writeShareFile(book, '1234')).arrayBuffer())
    await expect(readShareFile(locked, ' ')).rejects.toThrow('请输入 VYLX 授权码。')
    await expect(readShareFile(locked, '9999')).rejects.toThrow('授权码不正确或 VYLX 文件已损坏。')
    expect((await readShareFile(locked, ' 1234 ')).book).toEqual(book)
  })
})

describe('shareFileName', () => {
  it.each([
    ['a/b:c', 'b_c.vylx'],
    ['Book.VYLX', 'Book.VYLX'],
    ['  ', '未命名书刊.vylx'],
    ['x\\y?z*', 'y_z_.vylx'],
    ['tab\tname', 'tab_name.vylx'],
    ['report\u202Efdp.exe', 'reportfdp.exe.vylx'],
    ['\u2066书\u2069', '书.vylx'],
  ])('%s -> %s', (title, name) => {
    expect(shareFileName(title)).toBe(name)
  })
})
