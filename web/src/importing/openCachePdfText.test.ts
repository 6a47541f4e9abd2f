import { afterEach, describe, expect, it, vi } from 'vitest'
import { setShellClient } from '../app/shellAccess'
import { bytesToBase64 } from '../bookfiles/base64'
import {
  cacheFingerprint,
  flipCacheKey,
  openFlipFromCache,
  resetOpenCacheClient,
  saveCacheEntry,
  scheduleCacheBuild,
  type FlipCacheEntry,
} from './openCacheClient'
import { memoryFallbackStore } from './openCacheFallback'
import { buildPdfFlipCache, setPdfPageRenderer, setPdfTextReader } from './openCacheBuilders'
import { readDocumentPageTexts, type PdfTextDocument } from './pdfPageTexts'
import { fakeStudio, record, useCacheTestGlobals } from './openCacheTestStudio'
import { makePdf } from '../../tests/browser/fixtures/pdf-fixtures.mjs'
import { normalizeImageManifest } from '../../qv-3dbook-runtime/preview-host-engine/data/page-manifest.js'

useCacheTestGlobals()

describe('page text of PDF flip-book entries', () => {
  // Two pages: the first names a word and links to the second and to an address.
  const linkedPdf = (): Uint8Array =>
    makePdf({
      pages: [
        {
          width: 595,
          height: 842,
          content: 'BT /F1 24 Tf 72 760 Td (Quokka harbour) Tj ET\n',
          links: [
            { rect: [60, 490, 320, 530], page: 1 },
            { rect: [60, 190, 280, 230], uri: 'https://example.com/manual' },
          ],
        },
        { width: 595, height: 842, content: 'BT /F1 24 Tf 72 760 Td (Second leaf) Tj ET\n' },
      ],
    })
  const pdfRequest = (pageCount: number) => ({
    title: 'Linked',
    sourceType: 'pdf',
    pdfSource: { assetPath: 'source/linked.pdf' },
    pdfImageManifest: { pageCount, pages: [] },
  })
  const flipEntry = (config: Record<string, unknown>): FlipCacheEntry => ({
    key: flipCacheKey('bk-1'),
    version: 1,
    fingerprint: cacheFingerprint(record),
    createdAt: 1,
    config,
    meta: { title: 'F', pageCount: 1, cover: null },
    pages: [{ base: new Blob([new Uint8Array([1])]), detail: null, width: 10, height: 20, ext: 'png' }],
  })

  afterEach(() => {
    setPdfPageRenderer(async () => [])
  })

  it("the entry keeps each page's text and links, read by the runtime's own reader; opened from the cache the runtime sees them", async () => {
    const fake = fakeStudio()
    setShellClient(fake.client)
    resetOpenCacheClient(memoryFallbackStore())
    const bytes = linkedPdf()
    setPdfPageRenderer(async () => [1, 2].map(() => ({ base: new Uint8Array([9]), ext: 'png', width: 595, height: 842 })))
    // pdf.js's Node build stands in for the studio's loader; the page reading is the real one.
    setPdfTextReader(async (data) => {
      const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs')
      const doc = await pdfjs.getDocument({ data: data.slice(), verbosity: 0 }).promise
      try {
        return await readDocumentPageTexts(doc as unknown as PdfTextDocument)
      } finally {
        void doc.destroy()
      }
    })
    const pdfFile = { fileName: 'source/linked.pdf', mimeType: 'application/pdf', data: bytesToBase64(bytes) }
    buildPdfFlipCache(record, [pdfFile], pdfRequest(2), pdfFile, 2, { title: 'Linked' }, [])
    await vi.waitFor(() => expect(fake.files.has(`${fake.rootOf()}/flip-bk-1/entry.json`)).toBe(true), { timeout: 15_000, interval: 100 })

    const json = JSON.parse(new TextDecoder().decode(fake.files.get(`${fake.rootOf()}/flip-bk-1/entry.json`)))
    expect(Object.keys(json)).toEqual(['kind', 'version', 'fingerprint', 'createdAt', 'config', 'meta', 'coverFile', 'pages'])
    const stored = json.config.pdfImageManifest.pages
    expect(stored.map((p: { page: number; textContent: string }) => [p.page, p.textContent])).toEqual([
      [1, 'Quokka harbour'],
      [2, 'Second leaf'],
    ])

    const book = await openFlipFromCache(record)
    const manifest = normalizeImageManifest(book && book.kind === 'image-book' ? book.previewConfig.pdfImageManifest : null)
    const first = manifest?.pages.get(1)
    expect(first?.textItems.map((i: { str: string }) => i.str)).toEqual(['Quokka harbour'])
    expect(first?.textItems[0].left).toBeCloseTo(72 / 595, 3)
    expect(first?.annotations.map((a: { type: string; page: number | null; url: string }) => [a.type, a.page, a.url])).toEqual([
      ['internal', 2, ''],
      ['external', null, 'https://example.com/manual'],
    ])
    expect(first?.base.startsWith('blob:')).toBe(true)
    expect(manifest?.pages.get(2)?.textContent).toBe('Second leaf')
    book?.dispose()
  })

  it.each([
    ['a PDF book without page text (made before text was kept)', pdfRequest(1), false],
    ['a PDF book whose pages hold no words', { ...pdfRequest(1), pdfImageManifest: { pages: [{ page: 1, textItems: [] }] } }, true],
    ['an image book', { title: 'Pictures', pdfImageManifest: { pages: [] } }, true],
  ])('%s: served from the cache = %s', async (_, config, served) => {
    setShellClient(fakeStudio().client)
    resetOpenCacheClient(memoryFallbackStore())
    await saveCacheEntry(flipEntry(config))
    expect((await openFlipFromCache(record)) !== null).toBe(served)
    // The next slow opening builds the entry again only where it was refused.
    const build = vi.fn(async () => {})
    scheduleCacheBuild(flipCacheKey('bk-1'), cacheFingerprint(record), build, 0)
    await vi.waitFor(() => expect(build.mock.calls.length + Number(served)).toBe(1), { timeout: 2000, interval: 20 })
    await new Promise((r) => setTimeout(r, 30))
    expect(build).toHaveBeenCalledTimes(served ? 0 : 1)
  })
})
