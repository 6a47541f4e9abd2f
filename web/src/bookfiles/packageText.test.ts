import { describe, expect, it } from 'vitest'
import { isImportablePackageText, normalizePackageBase64, validateVylPackage } from './packageText'

const page = { page: 1, basePath: 'pages/p1.png' }
const pageFile = { kind: 'page', fileName: 'pages/p1.png', mimeType: 'image/png', data: 'iVBORw0KGgo=' }
const pkg = (over: Record<string, unknown> = {}) =>
  JSON.stringify({
    magic: 'qv-3dbook-vyl',
    version: 1,
    request: { title: 'T', pdfImageManifest: { pages: [page] } },
    files: [pageFile],
    ...over,
  })

describe('validateVylPackage', () => {
  it.each([
    ['wrong magic', JSON.stringify({ magic: 'x' }), '不是有效的 .vyl 项目文件。'],
    ['version 2', pkg({ version: 2 }), '当前软件版本不支持该项目文件版本。'],
    ['request missing', pkg({ request: [] }), 'VYL 项目文件缺少书刊配置。'],
    ['files empty', pkg({ files: [] }), 'VYL 项目文件缺少资源清单。'],
    ['entry not object', pkg({ files: [pageFile, 'x'] }), 'VYL 资源清单第 2 项格式无效。'],
    ['entry no data', pkg({ files: [{ fileName: 'a', data: '  ' }] }), 'VYL 资源清单第 1 项缺少文件名或数据。'],
    ['duplicate path', pkg({ files: [pageFile, { ...pageFile, fileName: './pages/p1.png' }] }), 'VYL 资源清单第 2 项文件名重复或无效。'],
    ['bad base64', pkg({ files: [pageFile, { fileName: 'b', data: 'a$b=' }] }), 'VYL 资源清单第 2 项数据不是有效的 Base64。'],
    ['no pages', pkg({ request: {} }), 'VYL 项目文件没有页面数据。'],
    ['html entry', pkg({ request: { sourceType: 'html', htmlEntryPath: 'site/../index.html' } }), 'HTML 源码包缺少 index.html 入口文件。'],
    ['pdf missing', pkg({ request: { sourceType: 'pdf', pdfSource: { assetPath: 'a.pdf' } } }), 'VYL 项目文件缺少原始 PDF 资源。'],
    ['ebook missing', pkg({ request: { epubSource: { assetPath: 'a.epub' } } }), 'VYL 项目文件缺少电子书原始资源。'],
    ['office missing', pkg({ request: { sourceType: 'pptx' } }), 'VYL 项目文件缺少 Office 文档原始资源。'],
    ['page without path', pkg({ request: { pdfImageManifest: { pages: [page, { page: 2 }] } } }), 'VYL 第 2 页缺少资源路径。'],
    ['page unresolved', pkg({ request: { pdfImageManifest: { pages: [{ detail: 'nope.png' }] } } }), 'VYL 第 1 页缺少页面资源。'],
  ])('%s', (_n, text, message) => {
    expect(() => validateVylPackage(text)).toThrow(message)
  })

  it.each([
    ['no version', pkg({ version: undefined })],
    ['URL-safe unpadded base64', pkg({ files: [{ ...pageFile, data: 'ab-_cw' }] })],
    ['page by last segment', pkg({ request: { pdfImageManifest: { pages: [{ detailPath: 'other/p1.png' }] } } })],
    ['html entry with dots', pkg({ request: { sourceType: 'html', htmlEntryPath: 'a/../pages/p1.png' } })],
  ])('accepts %s', (_n, text) => {
    expect(() => validateVylPackage(text)).not.toThrow()
  })

  it('reports the parser message for a syntax error', () => {
    expect(() => validateVylPackage('{oops')).toThrow(SyntaxError)
  })
})

describe('isImportablePackageText', () => {
  it.each([
    ['', false],
    [pkg(), true],
    [pkg({ files: [] }), false],
    [JSON.stringify({ magic: 'qv-bookshelf-link', url: ' https://example.org/b ' }), true],
    [JSON.stringify({ magic: 'qv-link-book', url: 'javascript:alert(1)' }), false],
    [JSON.stringify({ magic: 'qv-link-book', url: 'ftp://x' }), false],
  ])('%s -> %s', (text, ok) => {
    expect(isImportablePackageText(text)).toBe(ok)
  })
})

describe('normalizePackageBase64', () => {
  it('rewrites URL-safe, unpadded and spaced data to the standard form and leaves good texts alone', () => {
    const text = pkg({
      files: [
        { ...pageFile, data: 'ab-_cw' },
        { fileName: 'x', data: 'YW Jj\nZA' },
      ],
    })
    const files = JSON.parse(normalizePackageBase64(text)).files
    expect(files.map((f: { data: string }) => f.data)).toEqual(['ab+/cw==', 'YWJjZA=='])
    const good = pkg()
    expect(normalizePackageBase64(good)).toBe(good)
  })
})
