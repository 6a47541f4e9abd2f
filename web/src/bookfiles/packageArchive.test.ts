import { describe, expect, it } from 'vitest'
import { strToU8, zipSync } from 'fflate'
import { ARCHIVE_MAX_ENTRIES, ARCHIVE_TOO_LARGE, decodeVylFile } from './packageArchive'

const manifest = (over: Record<string, unknown> = {}) =>
  JSON.stringify({
    magic: 'qv-3dbook-vyl-archive',
    version: 2,
    savedAt: 5,
    request: { title: 'A' },
    files: [{ entryPath: 'pages/p1.png', kind: 'page' }],
    ...over,
  })
const zip = (entries: Record<string, Uint8Array>) => zipSync(entries, { level: 1 })

describe('decodeVylFile', () => {
  it('reads a package text with a byte-order mark', () => {
    const text = '{"magic":"qv-3dbook-vyl"}'
    expect(decodeVylFile(new Uint8Array([0xef, 0xbb, 0xbf, ...strToU8(text)]))).toBe(text)
  })
  it('rejects invalid UTF-8', () => {
    expect(() => decodeVylFile(new Uint8Array([0x7b, 0xff, 0x7d]))).toThrow('VYL 文件 不是有效的 UTF-8 文本。')
  })
  it('turns an archive into a package text with base64 files and guessed types', () => {
    const text = decodeVylFile(
      zip({
        'book/manifest.json': strToU8(manifest({ files: [{ entryPath: 'book\\pages\\p1.png', kind: 'page' }] })),
        'book/pages/p1.png': new Uint8Array([1, 2, 3]),
      }),
    )
    expect(JSON.parse(text)).toEqual({
      magic: 'qv-3dbook-vyl',
      version: 1,
      savedAt: 5,
      request: { title: 'A' },
      files: [{ kind: 'page', fileName: 'p1.png', mimeType: 'image/png', data: 'AQID' }],
    })
  })
  it.each([
    ['manifest missing', { 'a.txt': strToU8('x') }, 'VYL 归档缺少 manifest.json。'],
    [
      'two nested manifests',
      { 'a/manifest.json': strToU8(manifest()), 'b/manifest.json': strToU8(manifest()) },
      'VYL 归档缺少 manifest.json。',
    ],
    ['.. entry', { 'manifest.json': strToU8(manifest()), '../evil.png': new Uint8Array([1]) }, 'VYL 归档中包含不安全的资源路径。'],
    ['version 3', { 'manifest.json': strToU8(manifest({ version: 3 })) }, '当前书架不支持 VYL 归档版本 3。'],
    ['version 0', { 'manifest.json': strToU8(manifest({ version: 0 })) }, 'VYL 归档版本信息无效。'],
    ['version missing', { 'manifest.json': strToU8(manifest({ version: undefined })) }, 'VYL 归档版本信息无效。'],
    ['wrong magic', { 'manifest.json': strToU8(manifest({ magic: 'x' })) }, '不是有效的澄页 3DOdiv VYL 归档。'],
    ['bad JSON', { 'manifest.json': strToU8('{') }, 'VYL 归档中的 manifest.json 格式无效。'],
    ['bad manifest UTF-8', { 'manifest.json': new Uint8Array([0xc3, 0x28]) }, 'VYL manifest.json 不是有效的 UTF-8 文本。'],
    ['request missing', { 'manifest.json': strToU8(manifest({ request: null })) }, 'VYL 归档缺少有效的书刊配置。'],
    ['files missing', { 'manifest.json': strToU8(manifest({ files: {} })) }, 'VYL 归档缺少资源清单。'],
    ['entryPath missing', { 'manifest.json': strToU8(manifest({ files: [{}] })) }, 'VYL 资源清单第 1 项缺少 entryPath。'],
    ['entry missing', { 'manifest.json': strToU8(manifest()) }, 'VYL 归档缺少资源：pages/p1.png'],
  ])('%s', (_n, entries, message) => {
    expect(() => decodeVylFile(zip(entries as Record<string, Uint8Array>))).toThrow(message)
  })
  it('reports a damaged archive', () => {
    expect(() => decodeVylFile(new Uint8Array([0x50, 0x4b, 3, 4, 0, 0, 0]))).toThrow('VYL 归档已损坏或无法解压。')
  })
  // Sizes and checksums must agree: an entry whose data outruns its declared size was once cut to it and accepted.
  it.each([
    ['declares less than its data', (v: DataView, at: number) => v.setUint32(at + 24, 2, true)],
    ['declares more than its data', (v: DataView, at: number) => v.setUint32(at + 24, 9, true)],
    ['has a wrong checksum', (v: DataView, at: number) => v.setUint32(at + 16, v.getUint32(at + 16, true) ^ 1, true)],
  ])('refuses an archive whose entry %s', (_n, spoil) => {
    for (const level of [0, 6] as const) {
      const bytes = zipSync({ 'manifest.json': strToU8(manifest()), 'pages/p1.png': new Uint8Array([1, 2, 3, 4, 5, 6]) }, { level })
      const view = new DataView(bytes.buffer)
      for (let i = bytes.length - 22; i >= 0; i--) {
        if (view.getUint32(i, true) === 0x02014b50 && new TextDecoder().decode(bytes.subarray(i + 46, i + 46 + 12)) === 'pages/p1.png')
          spoil(view, i)
      }
      expect(() => decodeVylFile(bytes), `level ${level}`).toThrow('VYL 归档已损坏或无法解压。')
    }
  })
  it('refuses archives with too many entries', () => {
    const entries: Record<string, Uint8Array> = { 'manifest.json': strToU8(manifest()) }
    for (let i = 0; i < ARCHIVE_MAX_ENTRIES; i++) entries[`f${i}`] = new Uint8Array(0)
    expect(() => decodeVylFile(zipSync(entries, { level: 0 }))).toThrow(ARCHIVE_TOO_LARGE)
  }, 30_000)
  it('refuses a zip bomb by its declared inflated size', () => {
    // 900 KB of incompressible data stored in a deflate stream; the central
    // directory then claims 800 MiB of output.
    const noise = new Uint8Array(900_000)
    for (let i = 0; i < noise.length; i += 65536) crypto.getRandomValues(noise.subarray(i, Math.min(noise.length, i + 65536)))
    const bytes = zipSync({ 'manifest.json': strToU8(manifest()), 'bomb.bin': noise }, { level: 1 })
    const view = new DataView(bytes.buffer)
    for (let i = bytes.length - 22; i >= 0; i--) {
      if (view.getUint32(i, true) === 0x02014b50 && new TextDecoder().decode(bytes.subarray(i + 46, i + 46 + 8)) === 'bomb.bin') {
        view.setUint32(i + 24, 800 * 1024 * 1024, true)
      }
    }
    expect(() => decodeVylFile(bytes)).toThrow(ARCHIVE_TOO_LARGE)
  })
  it('refuses a small archive declaring 700 MiB before inflating anything', () => {
    // About 720 KB stored: 700 MiB is still a size deflate could reach from it.
    const noise = new Uint8Array(720_000)
    for (let i = 0; i < noise.length; i += 65536) crypto.getRandomValues(noise.subarray(i, Math.min(noise.length, i + 65536)))
    const bytes = zipSync({ 'manifest.json': strToU8(manifest()), 'big.bin': noise }, { level: 1 })
    const view = new DataView(bytes.buffer)
    for (let i = bytes.length - 22; i >= 0; i--) {
      if (view.getUint32(i, true) === 0x02014b50 && new TextDecoder().decode(bytes.subarray(i + 46, i + 46 + 7)) === 'big.bin') {
        view.setUint32(i + 24, 700 * 1024 * 1024, true)
      }
    }
    expect(() => decodeVylFile(bytes)).toThrow(ARCHIVE_TOO_LARGE)
  })
})
