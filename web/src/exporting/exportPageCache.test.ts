import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setShellClient } from '../app/shellAccess'
import { bytesToBase64 } from '../bookfiles/base64'
import {
  cacheFingerprint,
  deleteBookCacheEntries,
  flipCacheKey,
  keptPageImageWrites,
  loadKeptPageImages,
  resetOpenCacheClient,
  saveCacheEntry,
} from '../importing/openCacheClient'
import { memoryFallbackStore } from '../importing/openCacheFallback'
import { buildPdfFlipCache, setPdfPageRenderer, setPdfTextReader } from '../importing/openCacheBuilders'
import { fakeStudio, useCacheTestGlobals } from '../importing/openCacheTestStudio'
import type { RenderedPdfPage, RenderPdfOptions } from '../importing/renderPdfPages'
import { exportCacheRecord, resolveBookPageImages } from './flipbookPackage'
import { readExportableBook, type ExportBookRecord } from './exportableBook'

// The PDF renderer: distinct bytes per page and quality, PNG bases and JPEG details as the real one may make.
const renderer = vi.hoisted(() =>
  vi.fn(async (_bytes: Uint8Array, options: RenderPdfOptions = {}) => {
    const n = options.maxPages && options.maxPages > 0 ? Math.min(options.maxPages, 3) : 3
    const pages: RenderedPdfPage[] = Array.from({ length: n }, (_, i) => {
      const base = new Uint8Array([0x89, 0x50, i, 1, 2, 3])
      const detail = options.includeDetail === false ? base : new Uint8Array([0xff, 0xd8, i, 9, 8, 7, 6])
      return {
        base,
        baseExt: 'png',
        baseWidth: 100,
        baseHeight: 140,
        detail,
        detailExt: options.includeDetail === false ? 'png' : 'jpg',
        detailWidth: options.includeDetail === false ? 100 : 200,
        detailHeight: options.includeDetail === false ? 140 : 280,
      }
    })
    return { pageCount: 3, pages }
  }),
)
vi.mock('../importing/renderPdfPages', () => ({ renderPdfPages: renderer }))

useCacheTestGlobals()

const pdfPackage = (declared: number) =>
  JSON.stringify({
    magic: 'qv-3dbook-vyl',
    request: { sourceType: 'pdf', pdfSource: { assetPath: 'source/b.pdf' }, pdfImageManifest: { pageCount: declared, pages: [] } },
    files: [
      { kind: 'source', fileName: 'source/b.pdf', mimeType: 'application/pdf', data: bytesToBase64(new Uint8Array([37, 80, 68, 70])) },
    ],
  })
// A stored book as the exports receive it: package text with its stored size and head.
const stored = (text: string, id = 'bk-1'): ExportBookRecord => ({
  id,
  title: 'B',
  packageText: text,
  packageBytes: text.length,
  packageHead: text.slice(0, 8192),
})

async function exportPages(record: ExportBookRecord, includeDetail: boolean) {
  const progress: string[] = []
  const resolved = await resolveBookPageImages(readExportableBook(record), {
    includeDetail,
    onProgress: (text) => progress.push(text),
    cacheRecord: exportCacheRecord(record),
  })
  return { resolved, progress }
}

let fake: ReturnType<typeof fakeStudio>
beforeEach(() => {
  renderer.mockClear()
  fake = fakeStudio()
  setShellClient(fake.client)
  resetOpenCacheClient(memoryFallbackStore())
})

// Writes still under way end inside their own test.
afterEach(() => keptPageImageWrites())

describe('page images an export rendered are kept for the next one', () => {
  it.each([
    ['with detail images', true],
    ['base images only (the HTML reader)', false],
  ])('%s: the second export renders nothing and gives the same bytes', async (_, detail) => {
    const book = stored(pdfPackage(3))
    const first = await exportPages(book, detail)
    expect(renderer).toHaveBeenCalledTimes(1)
    expect(first.resolved.renderedFromPdf).toBe(true)
    const second = await exportPages(book, detail)
    expect(renderer).toHaveBeenCalledTimes(1)
    expect(second.resolved).toEqual({ ...first.resolved, renderedFromPdf: false })
    expect(second.progress.join('\n')).not.toMatch(/渲染/)
    expect(second.progress).toContain('正在收集页面图片…')
    // Stored in the book's flip folder, so deleting the book's entries takes it along.
    expect([...fake.files.keys()].some((k) => k.endsWith('/flip-bk-1/export-pages/entry.json'))).toBe(true)
    await deleteBookCacheEntries('bk-1')
    await exportPages(book, detail)
    expect(renderer).toHaveBeenCalledTimes(2)
  })

  it('base images kept without detail do not serve an export that wants detail; detail ones serve both', async () => {
    const book = stored(pdfPackage(3))
    await exportPages(book, false)
    const withDetail = await exportPages(book, true)
    expect(renderer).toHaveBeenCalledTimes(2)
    const plain = await exportPages(book, false)
    expect(renderer).toHaveBeenCalledTimes(2)
    expect(plain.resolved.images.map((i) => [i.baseExt, i.detailExt, i.detailWidth, i.detail === i.base])).toEqual(
      Array(3).fill(['png', 'png', 100, true]),
    )
    expect(plain.resolved.images.map((i) => i.base)).toEqual(withDetail.resolved.images.map((i) => i.base))
  })

  it.each([
    ['the package changed (another fingerprint)', (t: string) => stored(t.replace('b.pdf', 'c.pdf'))],
    ['another book', (t: string) => stored(t, 'bk-2')],
    ['a record without stored size and head', (t: string) => ({ id: 'bk-1', packageText: t })],
  ])('%s: renders again', async (_, other) => {
    const text = pdfPackage(3)
    await exportPages(stored(text), true)
    await exportPages(other(text), true)
    expect(renderer).toHaveBeenCalledTimes(2)
  })

  it('keeps only the pages asked for: a shorter export does not serve a longer one', async () => {
    const short = stored(pdfPackage(2))
    await exportPages(short, true)
    // The same stored size and head, the manifest now declaring more pages than were kept.
    await exportPages({ ...short, packageText: pdfPackage(3) }, true)
    expect(renderer).toHaveBeenCalledTimes(2)
  })

  it.each([
    [
      'every cache read fails',
      () => {
        const invoke = fake.client.invoke
        fake.client.invoke = async (cmd, args) => {
          if (cmd === 'read_open_cache_file') throw new Error('读取缓存文件失败：Input/output error')
          return invoke(cmd, args)
        }
      },
    ],
    ['a page file is gone', () => fake.files.delete([...fake.files.keys()].find((k) => k.endsWith('export-pages/p0002.png'))!)],
    [
      'the entry text is damaged',
      () =>
        fake.files.set(
          [...fake.files.keys()].find((k) => k.endsWith('export-pages/entry.json'))!,
          new Uint8Array([123]),
        ),
    ],
  ])('%s: the export still succeeds, rendering as before', async (_, breakIt) => {
    const book = stored(pdfPackage(3))
    const first = await exportPages(book, true)
    await loadKeptPageImages(exportCacheRecord(book)!, { pages: 3, detail: true })
    breakIt()
    const again = await exportPages(book, true)
    expect(renderer).toHaveBeenCalledTimes(2)
    expect(again.resolved.images).toEqual(first.resolved.images)
  })

  it('a failed write does not fail the export', async () => {
    fake.hooks.failWriteOf = 'flip-bk-1/export-pages'
    const book = stored(pdfPackage(3))
    await expect(exportPages(book, true)).resolves.toBeTruthy()
    expect(await loadKeptPageImages(exportCacheRecord(book)!, { pages: 3, detail: false })).toBeNull()
    await exportPages(book, true)
    expect(renderer).toHaveBeenCalledTimes(2)
  })
})

describe('page images shared with the 3D flip-book entry', () => {
  const pdfFile = { fileName: 'source/b.pdf', mimeType: 'application/pdf', data: bytesToBase64(new Uint8Array([37, 80, 68, 70])) }
  const request = { sourceType: 'pdf', pdfSource: { assetPath: 'source/b.pdf' }, pdfImageManifest: { pageCount: 3, pages: [] } }

  it('the flip entry is built from the images an export kept, and an export without detail takes the flip entry’s', async () => {
    const text = pdfPackage(3)
    const book = stored(text)
    const first = await exportPages(book, true)
    const flipRender = vi.fn(async () => [])
    setPdfPageRenderer(flipRender)
    setPdfTextReader(async () => [])
    buildPdfFlipCache(exportCacheRecord(book)!, [pdfFile], request, pdfFile, 3, { title: 'B' }, [])
    await vi.waitFor(() => expect([...fake.files.keys()].some((k) => k.endsWith('/flip-bk-1/entry.json'))).toBe(true), {
      timeout: 15_000,
      interval: 50,
    })
    expect(flipRender).not.toHaveBeenCalled()

    // With the export's own entry gone, the flip entry's base images serve an export without detail.
    const exportEntry = [...fake.files.keys()].find((k) => k.endsWith('export-pages/entry.json'))!
    fake.files.delete(exportEntry)
    const plain = await exportPages(book, false)
    expect(renderer).toHaveBeenCalledTimes(1)
    expect(plain.resolved.images.map((i) => i.base)).toEqual(first.resolved.images.map((i) => i.base))
    expect(plain.resolved.pageCount).toBe(3)
    // …but not one that wants detail images.
    await exportPages(book, true)
    expect(renderer).toHaveBeenCalledTimes(2)
  })

  it('an image book’s flip entry never stands in for PDF pages', async () => {
    const book = stored(pdfPackage(1))
    await saveCacheEntry({
      key: flipCacheKey('bk-1'),
      version: 1,
      fingerprint: cacheFingerprint(exportCacheRecord(book)!),
      createdAt: 1,
      config: { title: 'Pictures' },
      meta: {},
      pages: [{ base: new Blob([new Uint8Array([1])]), detail: null, width: 10, height: 20, ext: 'png' }],
    })
    await exportPages(book, false)
    expect(renderer).toHaveBeenCalledTimes(1)
  })

  it('the browser store drops the kept images with the book', async () => {
    setShellClient(null)
    const store = memoryFallbackStore()
    resetOpenCacheClient(store)
    const book = stored(pdfPackage(3))
    await exportPages(book, true)
    await exportPages(book, true)
    expect(renderer).toHaveBeenCalledTimes(1)
    expect([...store.records.keys()]).toEqual(['pages:bk-1'])
    await deleteBookCacheEntries('bk-1')
    expect(store.records.size).toBe(0)
  })
})
