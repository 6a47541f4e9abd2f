import { describe, expect, it } from 'vitest'
import { extractPackageMetadata, mergePackageMetadata, pdfPageCountUpgrade, scanPackageMetadata } from './packageMetadata'
import { SCAN_THRESHOLD } from './bookRecord'

const pkg = (request: object, files: object[]) => JSON.stringify({ magic: 'qv-3dbook-vyl', version: 1, request, files })

describe('extractPackageMetadata (parsed)', () => {
  it('takes the cover named by appIcon, sizes, counts and texts', () => {
    const text = pkg(
      {
        title: { value: ' 书名 ' },
        author: '作者',
        appIcon: { fileName: 'img/icon.png' },
        coverWidth: 600,
        height: 800,
        pdfImageManifest: {
          pageCount: 9,
          pages: [{}, {}],
          outlineTree: [
            { title: 'a', children: [{ title: 'b' }] },
            { title: 'c', items: [{}] },
          ],
        },
      },
      [
        { kind: 'page', fileName: 'p1.png', data: 'PAGE' },
        { kind: 'page', fileName: 'p2.png', data: 'PAGE' },
        { kind: 'asset', fileName: 'x/icon.png', mimeType: 'image/webp', data: 'ICON' },
      ],
    )
    expect(extractPackageMetadata(text)).toEqual({
      previewCover: 'data:image/webp;base64,ICON',
      previewCoverWidth: 600,
      previewCoverHeight: 800,
      previewPageCount: 2,
      previewChapterCount: 4,
      title: '书名',
      author: '作者',
      description: '',
    })
  })
  it("takes a PDF book's cover size from its manifest entry for the cover picture", () => {
    const text = pkg(
      {
        title: 'libtasn1',
        appIcon: 'libtasn1-cover.png',
        sourceType: 'pdf',
        pdfSource: { assetPath: 'libtasn1.pdf' },
        pdfImageManifest: {
          pageCount: 36,
          pages: [
            {
              page: 1,
              basePath: 'libtasn1-cover.png',
              detailPath: 'libtasn1-cover.png',
              baseWidth: 468,
              baseHeight: 510,
              detailWidth: 468,
              detailHeight: 510,
            },
          ],
        },
      },
      [{ kind: 'cover', fileName: 'libtasn1-cover.png', mimeType: 'image/png', data: 'C' }],
    )
    expect(extractPackageMetadata(text)).toMatchObject({ previewCoverWidth: 468, previewCoverHeight: 510, previewPageCount: 36 })
  })
  it.each([
    [
      'cover kind before page',
      [
        { kind: 'page', fileName: 'p', data: 'P' },
        { kind: 'cover', fileName: 'c', data: 'C' },
      ],
      'data:image/png;base64,C',
    ],
    [
      'page before image',
      [
        { kind: 'asset', fileName: 'i', mimeType: 'image/gif', data: 'I' },
        { kind: 'page', fileName: 'p', data: 'P' },
      ],
      'data:image/png;base64,P',
    ],
    ['image mime', [{ fileName: 'i', mimeType: 'image/gif', data: 'I' }], 'data:image/gif;base64,I'],
    ['data URL kept', [{ kind: 'cover', fileName: 'c', data: 'data:image/jpeg;base64,Z' }], 'data:image/jpeg;base64,Z'],
    ['nothing usable', [{ fileName: 'a.bin', data: 'X' }], ''],
  ])('cover: %s', (_n, files, cover) => {
    expect(extractPackageMetadata(pkg({}, files))?.previewCover).toBe(cover)
  })
  it.each([
    ['empty', ''],
    ['not JSON', 'hello'],
    ['array', '[1]'],
    ['unknown magic', '{"magic":"x"}'],
    ['link without url', '{"magic":"qv-link-book","url":" "}'],
  ])('no snapshot: %s', (_n, text) => {
    expect(extractPackageMetadata(text)).toBeNull()
  })
  it('reads a link book', () => {
    const s = extractPackageMetadata(
      JSON.stringify({ magic: 'qv-bookshelf-link', url: 'https://a', title: 'L', coverUrl: 'https://c', coverWidth: 'x' }),
    )
    expect(s).toMatchObject({ title: 'L', previewCover: 'https://c', previewCoverWidth: 0, previewPageCount: 1 })
  })
})

describe('scanPackageMetadata', () => {
  const text =
    '{"magic":"qv-3dbook-vyl","request":{"title":"Say \\"hi\\"","author":" A ","appIcon":"covers/front.jpg","width":320,"coverHeight":480,"pageCount":12},' +
    `"files":[{"kind":"page","fileName":"p1.png","data":"${'P'.repeat(70)}"},{"kind":"cover","fileName":"c.png","data":"${'C'.repeat(70)}"},` +
    `{"fileName":"covers/front.jpg","mimeType":"image/jpeg","data":"/9j/${'J'.repeat(70)}"}]}`
  it('finds texts, numbers and the appIcon cover first', () => {
    expect(scanPackageMetadata(text)).toEqual({
      previewCover: `data:image/jpeg;base64,/9j/${'J'.repeat(70)}`,
      previewCoverWidth: 320,
      previewCoverHeight: 480,
      previewPageCount: 12,
      previewChapterCount: 0,
      title: 'Say "hi"',
      author: 'A',
      description: '',
    })
  })
  it('falls back to the cover kind, and needs the package magic', () => {
    const noIcon = text.replace('"appIcon":"covers/front.jpg",', '')
    expect(scanPackageMetadata(noIcon)?.previewCover).toBe(`data:image/png;base64,${'C'.repeat(70)}`)
    expect(scanPackageMetadata('{"title":"x"}')).toBeNull()
  })
  it('is used instead of parsing above the threshold', () => {
    const big = text.slice(0, -1) + ',"pad":"' + ' '.repeat(SCAN_THRESHOLD) + '"}'
    expect(extractPackageMetadata(big)?.title).toBe('Say "hi"')
  })
})

describe('mergePackageMetadata', () => {
  const snap = {
    previewCover: 'c',
    previewCoverWidth: 10,
    previewCoverHeight: 0,
    previewPageCount: 3,
    previewChapterCount: 0,
    title: 'Pkg',
    author: 'PA',
    description: '',
  }
  it.each([
    ['ends in .pdf', { title: 'book.PDF', fileName: 'x.pdf' }, 'Pkg'],
    ['equals the file stem', { title: 'x', fileName: 'x.epub' }, 'Pkg'],
    ['untitled', { title: '未命名书刊' }, 'Pkg'],
    ['own title kept', { title: 'Mine', fileName: 'x.pdf' }, 'Mine'],
  ])('title: %s', (_n, record, title) => {
    expect(mergePackageMetadata(record, snap).title).toBe(title)
  })
  it('fills empty author and keeps non-zero own values where the snapshot has none', () => {
    const m = mergePackageMetadata({ author: ' ', description: 'D', previewCoverHeight: 99, previewChapterCount: 4 }, snap)
    expect(m).toMatchObject({
      author: 'PA',
      description: 'D',
      previewCoverWidth: 10,
      previewCoverHeight: 99,
      previewPageCount: 3,
      previewChapterCount: 4,
    })
  })
})

describe('page count of PDF books', () => {
  // A PDF import stores the whole file and only the cover as a page image.
  const pdfPackage = (pageCount: number) =>
    pkg(
      {
        title: 'Manual',
        appIcon: 'm-cover.png',
        sourceType: 'pdf',
        pdfSource: { assetPath: 'm.pdf' },
        pdfImageManifest: { pageCount, outlineTree: [], pages: [{ page: 1, basePath: 'm-cover.png', detailPath: 'm-cover.png' }] },
      },
      [
        { kind: 'cover', fileName: 'm-cover.png', mimeType: 'image/png', data: 'COVER' },
        { kind: 'pdf', fileName: 'm.pdf', mimeType: 'application/pdf', data: 'JVBERi0=' },
      ],
    )

  it('is the document count, with the cover image as preview', () => {
    expect(extractPackageMetadata(pdfPackage(17))).toMatchObject({ previewPageCount: 17, previewCover: 'data:image/png;base64,COVER' })
    expect(extractPackageMetadata(pdfPackage(1))?.previewPageCount).toBe(1)
  })

  // Records stored while the count came from the page images are mended from their stored head.
  it.each([
    ['a PDF book counted by its cover', { pdfBacked: true, metaVersion: 2, previewPageCount: 1 }, 17, 17],
    ['a PDF book counted right', { pdfBacked: true, metaVersion: 2, previewPageCount: 17 }, 17, null],
    ['a one-page PDF book', { pdfBacked: true, metaVersion: 2, previewPageCount: 1 }, 1, null],
    ['a book without a PDF', { pdfBacked: false, metaVersion: 2, previewPageCount: 1 }, 17, null],
    ['a record without a snapshot', { pdfBacked: true, metaVersion: 0, previewPageCount: 0 }, 17, null],
  ])('%s', (_name, record, declared, upgraded) => {
    expect(pdfPageCountUpgrade({ ...record, packageHead: pdfPackage(declared).slice(0, 8192) })).toBe(upgraded)
  })
})
