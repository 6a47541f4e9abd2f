import { describe, expect, it, vi } from 'vitest'
import { setShellClient } from '../app/shellAccess'
import { base64ToBytes, bytesToBase64 } from '../bookfiles/base64'
import {
  CACHE_SLICE_BYTES,
  CacheRootChangedError,
  bytesCacheKey,
  cacheEntryFolder,
  cacheFingerprint,
  clearOpenCacheEntries,
  currentCacheGeneration,
  deleteBookCacheEntries,
  flipCacheKey,
  getOpenCacheInfo,
  hashPackageHead,
  isDefaultOpenCacheRoot,
  loadCacheEntry,
  migrateFallbackCache,
  moveOpenCacheRoot,
  openFileFromCache,
  openFlipFromCache,
  readCacheEntry,
  resetOpenCacheClient,
  restoreDefaultOpenCacheRoot,
  saveCacheEntry,
  scheduleCacheBuild,
  writeCacheFile,
  type FileCacheEntry,
  type FlipCacheEntry,
} from './openCacheClient'
import { memoryFallbackStore } from './openCacheFallback'
import { normalizedPathText } from './cachePaths'

import { fakeStudio, record, useCacheTestGlobals } from './openCacheTestStudio'

const fileEntry = (over: Partial<FileCacheEntry> = {}): FileCacheEntry => ({
  key: bytesCacheKey('bk-1'),
  version: 1,
  fingerprint: cacheFingerprint(record),
  createdAt: 5,
  kind: 'pdf-file',
  file: new Blob([new Uint8Array([37, 80, 68, 70, 45])]),
  meta: { title: 'T', author: 'A', description: '', pageCount: 4, chapters: [{ title: 'c', page: 2, depth: 0 }], cover: null },
  ...over,
})

useCacheTestGlobals()

describe('keys, folders and fingerprints', () => {
  it.each([
    ['flip:1b9d-4f2a', 'flip-1b9d-4f2a'],
    ['bytes:1b9d-4f2a', 'bytes-1b9d-4f2a'],
    ['bytes:a/b..c:rest', 'bytes-abc'],
    ['flip:中文_x', 'flip-_x'],
    ['pages:1b9d-4f2a', 'flip-1b9d-4f2a/export-pages'],
    ['pages:../x', 'flip-x/export-pages'],
  ])('%s lives in %s', (key, folder) => {
    expect(cacheEntryFolder(key)).toBe(folder)
  })
  it('hashes the package head as the cache defines it', () => {
    expect(hashPackageHead('')).toBe('45h')
    expect(hashPackageHead('abc')).toBe('3772q3')
    expect(cacheFingerprint({ packageBytes: 3, packageHead: 'abc' })).toBe('3|3772q3')
    expect(cacheFingerprint({ packageBytes: 'x', packageHead: 7 })).toBe('0|45h')
    const long = 'a'.repeat(2048) + 'MIDDLE' + 'b'.repeat(2048)
    expect(hashPackageHead(long)).toBe(hashPackageHead('a'.repeat(2048) + 'b'.repeat(2048)))
  })
})

describe('writing files in slices', () => {
  it('writes 7 MiB in three calls and an empty file in one', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const data = new Uint8Array(7 * 1024 * 1024).map((_, i) => (i * 7) & 255)
    await writeCacheFile('/r', 'flip-x/p0001.png', data, currentCacheGeneration())
    await writeCacheFile('/r', 'flip-x/empty.bin', new Uint8Array(0), currentCacheGeneration())
    const writes = fake.calls.filter((c) => c.cmd === 'write_open_cache_chunk')
    expect(writes.map((c) => [c.args.rel, base64ToBytes(String(c.args.dataBase64)).length, c.args.append])).toEqual([
      ['flip-x/p0001.png', CACHE_SLICE_BYTES, false],
      ['flip-x/p0001.png', CACHE_SLICE_BYTES, true],
      ['flip-x/p0001.png', 1024 * 1024, true],
      ['flip-x/empty.bin', 0, false],
    ])
    expect(Buffer.from(fake.files.get('/r/flip-x/p0001.png')!).equals(Buffer.from(data))).toBe(true)
  })

  it.each([1, 2, 32_768, 32_769, 98_305, CACHE_SLICE_BYTES + 1])('a file of %i bytes round-trips byte for byte', async (n) => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const data = new Uint8Array(n).map((_, i) => (i * 31 + 7) & 255)
    await writeCacheFile('/r', 'bytes-x/file.bin', new Blob([data]), 0)
    expect(Buffer.from(fake.files.get('/r/bytes-x/file.bin')!).equals(Buffer.from(data))).toBe(true)
    expect(bytesToBase64(data)).not.toMatch(/=[^=]/)
  })
})

describe('entries', () => {
  it('a whole-file entry reads back as written, with entry.json last; the readers check fingerprint and mode', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    expect(await saveCacheEntry(fileEntry())).toBe(true)
    const rels = fake.calls.filter((c) => c.cmd === 'write_open_cache_chunk').map((c) => c.args.rel)
    expect(rels).toEqual(['bytes-bk-1/file.bin', 'bytes-bk-1/entry.json'])
    const json = JSON.parse(new TextDecoder().decode(fake.files.get(`${fake.rootOf()}/bytes-bk-1/entry.json`)))
    expect(Object.keys(json)).toEqual(['kind', 'version', 'fingerprint', 'createdAt', 'meta', 'coverFile'])
    expect(json.meta.cover).toBeUndefined()

    const pdf = await openFileFromCache(record, 'pdf')
    expect(pdf?.kind).toBe('pdf')
    expect(pdf?.pageCount).toBe(4)
    expect(pdf?.chapters).toEqual([{ title: 'c', page: 2, depth: 0 }])
    expect((await openFileFromCache(record, 'auto'))?.kind).toBe('document')
    expect(await openFileFromCache(record, 'epub')).toBeNull()
    expect(await openFileFromCache({ ...record, packageBytes: 4 }, 'pdf')).toBeNull()
    expect(await openFileFromCache({ ...record, packageHead: 'abd' }, 'pdf')).toBeNull()
    pdf?.dispose()
  })

  it('an epub entry is not a PDF; version 2 and a folder without entry.json read as absent', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    await saveCacheEntry(fileEntry({ kind: 'epub', meta: { title: 'E', format: 'mobi', toc: [1], cover: null } }))
    expect(await openFileFromCache(record, 'pdf')).toBeNull()
    const epub = await openFileFromCache(record, 'epub')
    expect(epub && epub.kind === 'epub' ? [epub.format, epub.toc] : null).toEqual(['mobi', [1]])
    const json = `${fake.rootOf()}/bytes-bk-1/entry.json`
    fake.files.set(json, new TextEncoder().encode(JSON.stringify({ kind: 'epub', version: 2 })))
    expect(await loadCacheEntry(bytesCacheKey('bk-1'))).toBeNull()
    fake.files.delete(json)
    expect(await loadCacheEntry(bytesCacheKey('bk-1'))).toBeNull()
  })

  it('flip-book pages come back typed by extension ("jpeg" is not a known one)', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const entry: FlipCacheEntry = {
      key: flipCacheKey('bk-1'),
      version: 1,
      fingerprint: cacheFingerprint(record),
      createdAt: 1,
      config: { title: 'x', pdfImageManifest: { pages: [] } },
      meta: { title: 'F', pageCount: 2, readingMode: 'book', cover: new Blob([new Uint8Array([1])]) },
      pages: [
        { base: new Blob([new Uint8Array([1, 2])]), detail: new Blob([new Uint8Array([3])]), width: 10, height: 20, ext: 'jpg' },
        { base: new Blob([new Uint8Array([4])]), detail: null, width: 11, height: 21, ext: 'jpeg' },
      ],
    }
    expect(await saveCacheEntry(entry)).toBe(true)
    expect([...fake.files.keys()].map((k) => k.split('/').slice(-2).join('/'))).toEqual([
      'flip-bk-1/p0001.jpg',
      'flip-bk-1/d0001.jpg',
      'flip-bk-1/p0002.jpeg',
      'flip-bk-1/cover.bin',
      'flip-bk-1/entry.json',
    ])
    const back = (await readCacheEntry(flipCacheKey('bk-1'))) as FlipCacheEntry
    expect(back.pages.map((p) => [p.base.type, p.detail?.type ?? null, p.width])).toEqual([
      ['image/jpeg', 'image/jpeg', 10],
      ['application/octet-stream', null, 11],
    ])
    expect(back.meta.cover?.type).toBe('image/png')
    const book = await openFlipFromCache(record)
    expect(book?.kind).toBe('image-book')
    const manifest =
      book && book.kind === 'image-book'
        ? (book.previewConfig.pdfImageManifest as { pageCount: number; pages: { detail: string; base: string }[] })
        : null
    expect(manifest?.pageCount).toBe(2)
    expect(manifest?.pages[1].detail).toBe(manifest?.pages[1].base)
    book?.dispose()
  })

  it('a root change during a build aborts the write, removes the entry folder and logs a failed save', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const big = new Uint8Array(CACHE_SLICE_BYTES * 2 + 5)
    fake.hooks.beforeWrite = async (n) => {
      // After the first slice has gone out, the user moves the cache.
      if (n === 1) await moveOpenCacheRoot('/mnt/other/cache')
    }
    const ok = await saveCacheEntry(fileEntry({ file: new Blob([big]) }))
    expect(ok).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('[open-cache] 写入秒开缓存失败，下次打开仍走完整路径。', expect.any(CacheRootChangedError))
    expect((vi.mocked(console.warn).mock.calls.find((c: unknown[]) => c[1] instanceof CacheRootChangedError)?.[1] as Error).message).toBe(
      '缓存位置已变更，本次后台构建作废。',
    )
    const deletes = fake.calls.filter((c) => c.cmd === 'delete_open_cache_entry_dir').map((c) => [c.args.root, c.args.name])
    expect(deletes).toEqual([['/home/u/.local/share/app/open-cache', 'bytes-bk-1']])
    expect(currentCacheGeneration()).toBe(1)
    // The next save goes to the new root.
    fake.hooks.beforeWrite = undefined
    expect(await saveCacheEntry(fileEntry())).toBe(true)
    expect([...fake.files.keys()].filter((k) => k.startsWith('/mnt/other/cache/bytes-bk-1/'))).toHaveLength(2)
  })

  it('schedules one build per key and fingerprint, after 1600 ms, and skips it while a matching entry exists', async () => {
    vi.useFakeTimers()
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const build = vi.fn(async () => {
      await saveCacheEntry(fileEntry())
    })
    scheduleCacheBuild(bytesCacheKey('bk-1'), cacheFingerprint(record), build)
    scheduleCacheBuild(bytesCacheKey('bk-1'), cacheFingerprint(record), build)
    await vi.advanceTimersByTimeAsync(1599)
    expect(build).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(50)
    expect(build).toHaveBeenCalledTimes(1)
    scheduleCacheBuild(bytesCacheKey('bk-1'), cacheFingerprint(record), build)
    await vi.advanceTimersByTimeAsync(1700)
    expect(build).toHaveBeenCalledTimes(1)
    const failing = vi.fn(async () => {
      throw new Error('boom')
    })
    scheduleCacheBuild(bytesCacheKey('bk-2'), 'f', failing)
    await vi.advanceTimersByTimeAsync(1700)
    expect(console.warn).toHaveBeenCalledWith('[open-cache] 后台秒开缓存构建失败，下次打开仍走完整路径。', expect.any(Error))
  })

  it('deleting a book removes both entry folders with the cleaned id', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    await deleteBookCacheEntries('a/b:c')
    await deleteBookCacheEntries('')
    expect(fake.calls.filter((c) => c.cmd === 'delete_open_cache_entry_dir').map((c) => c.args.name)).toEqual(['flip-abc', 'bytes-abc'])
  })

  it('when the root cannot be had, readers answer null, saves false, and the info fails', async () => {
    const fake = fakeStudio()
    fake.hooks.failRoot = true
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    expect(await openFileFromCache(record, 'pdf')).toBeNull()
    expect(await saveCacheEntry(fileEntry())).toBe(false)
    await expect(getOpenCacheInfo()).rejects.toThrow('无法创建缓存目录')
    await expect(moveOpenCacheRoot('/x')).rejects.toThrow('无法创建缓存目录')
    expect(fake.calls.some((c) => c.cmd === 'migrate_open_cache')).toBe(false)
  })
})

describe('the cache root', () => {
  it("same folder is the file system's answer, not a lower-cased comparison", async () => {
    expect(normalizedPathText('D:\\Data\\Open-Cache\\')).toBe('D:/Data/Open-Cache')
    const caseSensitive = fakeStudio({ root: '/home/u/Cache', defaultRoot: '/home/u/cache', sameFolder: () => false })
    setShellClient(caseSensitive.client)
    resetOpenCacheClient(memoryFallbackStore())
    expect(await isDefaultOpenCacheRoot()).toBe(false)
    const moved = await restoreDefaultOpenCacheRoot()
    expect(moved.movedBytes).toBe(1234)
    expect(caseSensitive.rootOf()).toBe('/home/u/cache')

    const oneFolder = fakeStudio({
      root: 'D:\\Data\\Open-Cache\\',
      defaultRoot: 'd:/data/open-cache',
      sameFolder: (a, b) => a.toLowerCase().replace(/\\/g, '/').replace(/\/$/, '') === b,
    })
    setShellClient(oneFolder.client)
    resetOpenCacheClient(memoryFallbackStore())
    expect(await isDefaultOpenCacheRoot()).toBe(true)
    expect((await restoreDefaultOpenCacheRoot()).movedBytes).toBe(0)
    expect(oneFolder.calls.some((c) => c.cmd === 'migrate_open_cache')).toBe(false)
  })

  it('a move raises the generation, migrates and stores the new root; a failed migration starts empty', async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const r = await moveOpenCacheRoot('/mnt/big/cache')
    expect(r).toEqual({ movedBytes: 1234, info: { backend: 'file', root: '/mnt/big/cache', entries: 2, bytes: 30 } })
    expect(fake.calls.map((c) => c.cmd)).toEqual([
      'get_open_cache_root',
      'migrate_open_cache',
      'set_open_cache_root',
      'get_open_cache_root',
      'open_cache_stats',
    ])
    expect(await clearOpenCacheEntries()).toBe(30)
  })
})

describe('browser preview and the fallback store', () => {
  it('refuses root changes, counts records and migrates them once inside the studio', async () => {
    const store = memoryFallbackStore()
    resetOpenCacheClient(store)
    setShellClient(null)
    await expect(moveOpenCacheRoot('/x')).rejects.toThrow('浏览器预览环境不支持更换缓存位置。')
    await expect(restoreDefaultOpenCacheRoot()).rejects.toThrow('浏览器预览环境不支持恢复默认缓存位置。')
    expect(await saveCacheEntry(fileEntry())).toBe(true)
    expect(await saveCacheEntry(fileEntry({ key: bytesCacheKey('bk-2') }))).toBe(true)
    expect(await saveCacheEntry(fileEntry({ key: bytesCacheKey('bk-3') }))).toBe(true)
    expect(await getOpenCacheInfo()).toEqual({ backend: 'indexeddb', root: 'IndexedDB（浏览器存储）', entries: 3, bytes: 0 })
    expect((await openFileFromCache(record, 'pdf'))?.kind).toBe('pdf')
    expect(await migrateFallbackCache()).toBe(0)

    // Inside the studio: the second save fails, nothing leaves the store.
    const fake = fakeStudio()
    fake.hooks.failWriteOf = 'bytes-bk-2'
    setShellClient(fake.client)
    expect(await migrateFallbackCache()).toBe(0)
    expect(store.records.size).toBe(3)
    expect([...fake.files.keys()].some((k) => k.includes('bytes-bk-1/entry.json'))).toBe(true)
    fake.hooks.failWriteOf = undefined
    expect(await migrateFallbackCache()).toBe(3)
    expect(store.records.size).toBe(0)

    setShellClient(null)
    await saveCacheEntry(fileEntry())
    expect(await clearOpenCacheEntries()).toBe(1)
    await saveCacheEntry(fileEntry())
    await deleteBookCacheEntries('bk-1')
    expect(store.records.size).toBe(0)
  })
})
