// Settings of the stand-alone reader pages, the configuration script of the
// PDF entry page, and the worker lookup.
import { describe, expect, test } from 'vitest'
import { fileInsideFolder, formatOf, resolveEpubShellSettings } from './epubShellSettings'
import { fillEpubEntryTemplate, pdfConfigScript, pdfReaderEntryHtml, type PdfEntryConfig } from './pdfEntryPage'
import { findWorker, resolvePdfShellConfig, shellDataFolders, workerCandidates } from './pdfShellConfig'
import { pdfDocumentOptions, setPdfDataFolders, STUDIO_PDF_DATA_FOLDERS } from '../shared/pdfLoaders'

const PAGE = 'http://127.0.0.1:8080/books/moon/index.html'

describe('a query may pick only a file inside the package folder', () => {
  test.each([
    ['assets/book.mobi', 'assets/book.mobi'],
    ['./assets/book.azw3', 'assets/book.azw3'],
    ['assets/../assets/book.fb2', 'assets/book.fb2'],
    ['../other/book.epub', null],
    ['assets/../../other/book.epub', null],
    ['%2e%2e/other/book.epub', null],
    ['assets/%2e%2e/%2e%2e/x.epub', null],
    ['assets%2f..%2f..%2fx.epub', null],
    ['/books/moon/assets/book.epub', null],
    ['//evil.example/book.epub', null],
    ['http://evil.example/book.epub', null],
    ['HTTP://127.0.0.1:8080/books/moon/assets/book.epub', null],
    ['javascript:alert(1)', null],
    ['data:application/epub+zip;base64,AAAA', null],
    ['blob:http://127.0.0.1:8080/x', null],
    ['assets\\..\\..\\x.epub', null],
    ['assets/', null],
    ['', null],
  ])('%j → %j', (raw, expected) => {
    expect(fileInsideFolder(raw, PAGE)).toBe(expected)
  })
})

describe('e-book page settings', () => {
  const packaged = { book: 'assets/book.epub', title: '渡口的灯', author: '周远', theme: 'forest-glass' }
  test.each([
    [
      'the package alone',
      '',
      packaged,
      { bookFile: 'assets/book.epub', title: '渡口的灯', author: '周远', themeId: 'forest-glass', format: 'epub' },
    ],
    ['a query title does not replace the package title', '?title=Fake', packaged, { title: '渡口的灯' }],
    [
      'a query book does not replace the package book',
      '?book=assets/book.mobi',
      packaged,
      { bookFile: 'assets/book.epub', format: 'epub' },
    ],
    ['a query book from elsewhere is never used', '?book=http://evil.example/x.epub', packaged, { bookFile: 'assets/book.epub' }],
    [
      'a page without a book takes a query file inside its folder',
      '?book=assets/book.mobi',
      {},
      { bookFile: 'assets/book.mobi', format: 'mobi' },
    ],
    ['a page without a book ignores a query climbing out', '?book=../../secret.epub', {}, { bookFile: 'assets/book.epub' }],
    [
      'a page without a book ignores a query to another site',
      '?book=//evil.example/x.fb2',
      {},
      { bookFile: 'assets/book.epub', format: 'epub' },
    ],
    ['a page without a title takes the query title', '?title=%20Query%20', {}, { title: 'Query' }],
    ['an empty data title takes the entry page title', '', { title: '  ' }, { title: '页面标题' }],
    ['theme and author from the query first', '?theme=carbon-lab&author=Q', packaged, { themeId: 'carbon-lab', author: 'Q' }],
    ['a .txt book path is read as EPUB', '', { book: 'assets/book.txt' }, { format: 'epub' }],
  ])('%s', (_name, query, dataset, expected) => {
    const got = resolveEpubShellSettings({ href: PAGE + query, dataset, documentTitle: '页面标题' })
    expect(got).toMatchObject(expected)
  })

  test('no title anywhere gives the default', () => {
    expect(resolveEpubShellSettings({ href: PAGE, dataset: {}, documentTitle: '' }).title).toBe('未命名电子书')
  })

  test.each([
    ['a/b.EPUB', 'epub'],
    ['b.azw3?x=1', 'azw3'],
    ['b.cbz#p', 'cbz'],
    ['b.fb2', 'fb2'],
    ['b.pdf', 'epub'],
    ['noext', 'epub'],
  ])('format of %s is %s', (file, format) => {
    expect(formatOf(file)).toBe(format)
  })
})

describe('PDF page configuration', () => {
  const config = {
    pdf: 'assets/config.pdf',
    title: '配置书名',
    theme: 'no-such-skin',
    pageCount: 7.6,
    worker: 'reader/sub/my-worker.js?v=3#x',
    chapters: [
      { title: ' 一 ', page: 1, depth: 0 },
      { title: '', page: 2 },
      { title: '零页', page: 0 },
      { title: '深', page: 3.4, depth: -2 },
      'not an object',
    ],
  }

  test('the body attribute wins over the configuration; chapters stand in for the outline', () => {
    const got = resolvePdfShellConfig({ pdf: 'assets/book.pdf' }, config, 'Doc')
    expect(got).toEqual({
      pdf: 'assets/book.pdf',
      title: '配置书名',
      author: '',
      description: '',
      themeId: 'no-such-skin',
      outline: [
        { title: '一', page: 1, depth: 0 },
        { title: '深', page: 3, depth: 0 },
      ],
      pageCount: 8,
      worker: 'reader/sub/my-worker.js?v=3#x',
    })
  })

  test.each([
    [{}, {}, '', { pdf: 'assets/book.pdf', title: '未命名书刊', pageCount: 0, outline: [] }],
    [{ title: ' ' }, { title: '' }, '文档标题', { title: '文档标题' }],
    [
      {},
      { outline: [{ title: 'A', page: 2, depth: 1 }], chapters: [{ title: 'B', page: 1 }] },
      '',
      { outline: [{ title: 'A', page: 2, depth: 1 }] },
    ],
    [{}, null, '', { pdf: 'assets/book.pdf' }],
  ])('defaults and fall-backs %#', (dataset, cfg, docTitle, expected) => {
    expect(resolvePdfShellConfig(dataset, cfg, docTitle)).toMatchObject(expected)
  })

  test('worker candidates: the configured name next to the shell, then the default, without repeats', () => {
    const folder = 'http://h/pkg/reader/'
    expect(workerCandidates('reader/sub/my-worker.js?v=3#x', folder)).toEqual([
      'http://h/pkg/reader/my-worker.js',
      'http://h/pkg/reader/pdf-worker-impl.js',
    ])
    expect(workerCandidates('C:\\x\\pdf-worker-impl.js', folder)).toEqual(['http://h/pkg/reader/pdf-worker-impl.js'])
    expect(workerCandidates('', folder)).toEqual(['http://h/pkg/reader/pdf-worker-impl.js'])
  })

  test.each([
    ['a served package', 'http://h/pkg/reader/'],
    ['a book program', 'zeft://book/reader/'],
  ])('pdf.js reads the packed cMaps and standard fonts next to the shell of %s', (_name, folder) => {
    const folders = shellDataFolders(folder)
    expect(folders).toEqual({ cMapUrl: `${folder}cmaps/`, standardFontDataUrl: `${folder}standard_fonts/` })
    const data = new Uint8Array([1])
    try {
      setPdfDataFolders(folders)
      expect(pdfDocumentOptions(data)).toEqual({ data, ...folders, cMapPacked: true, verbosity: 0 })
      setPdfDataFolders(null)
      expect(pdfDocumentOptions(data)).toEqual({ data, verbosity: 0 })
    } finally {
      setPdfDataFolders(STUDIO_PDF_DATA_FOLDERS)
    }
  })

  const answers = (table: Record<string, number | 'empty' | 'throw'>) =>
    (async (url: string) => {
      const a = table[url] ?? 404
      if (a === 'throw') throw new TypeError('Failed to fetch')
      if (a === 'empty') return new Response(new Uint8Array(0), { status: 200 })
      return new Response(a === 200 ? 'self.onmessage=0' : 'no', { status: a })
    }) as unknown as typeof fetch

  test.each([
    ['the configured worker when the default is missing', { 'u/a.js': 200 }, 'u/a.js'],
    ['the default when the configured one is missing', { 'u/b.js': 200 }, 'u/b.js'],
  ])('%s', async (_name, table, expected) => {
    await expect(findWorker(['u/a.js', 'u/b.js'], answers(table))).resolves.toBe(expected)
  })

  test.each([
    [{}, '读取 PDF 渲染 worker 失败：u/b.js（HTTP 404）'],
    [{ 'u/b.js': 'empty' as const }, '读取 PDF 渲染 worker 失败：u/b.js（内容为空）'],
    [{ 'u/b.js': 'throw' as const }, '读取 PDF 渲染 worker 失败：u/b.js（Failed to fetch）'],
  ])('all failing names the last address and its reason %#', async (table, message) => {
    await expect(findWorker(['u/a.js', 'u/b.js'], answers(table))).rejects.toThrow(message)
  })
})

describe('entry pages', () => {
  const hostile: PdfEntryConfig = {
    title: 'A </script><script>window.pwned=1</script> & <b>',
    author: '"作者"',
    description: '<!-- -->',
    pageCount: 3,
    outline: [{ title: '</SCRIPT>', page: 1, depth: 0 }],
    pdf: 'assets/book.pdf',
    theme: '',
    worker: 'reader/pdf-worker-impl.js',
  }

  test('the configuration script cannot be ended or commented out by its values', () => {
    const script = pdfConfigScript(hostile)
    expect(script).not.toMatch(/[<>]/)
    expect(script).toContain('\\u003c/script\\u003e')
    const json = script.replace(/^window\.__QV_PDF_READER_CONFIG__ = /, '').replace(/;$/, '')
    expect(JSON.parse(json)).toEqual(hostile)
  })

  test('the PDF entry page has one closing tag per script and escapes the title', () => {
    const html = pdfReaderEntryHtml(hostile, { iconPath: 'assets/app-icon.png' })
    expect(html.startsWith('\ufeff<!doctype html>')).toBe(true)
    expect(html.match(/<\/script>/gi)).toHaveLength(3)
    expect(html).toContain('<title>A &lt;/script&gt;&lt;script&gt;window.pwned=1&lt;/script&gt; &amp; &lt;b&gt;</title>')
    expect(html).toContain('<body data-pdf="assets/book.pdf">')
    expect(html).toContain('<link rel="icon" href="assets/app-icon.png">')
    expect(html).toContain('<script type="module" src="reader/pdf-reader-shell.js"></script>')
    expect(pdfReaderEntryHtml(hostile)).not.toContain('rel="icon"')
  })

  test('the e-book template is filled everywhere and refused without its book placeholder', () => {
    const template =
      '<title>{{TITLE}}</title><body data-book="{{BOOK_FILE}}" data-title="{{TITLE}}" data-author="{{AUTHOR}}" data-theme="{{THEME_ID}}"><link href="{{FAVICON}}">'
    const out = fillEpubEntryTemplate(template, { title: '</title>&"', author: '', format: 'mobi', favicon: 'data:,', themeId: '' })
    expect(out).toBe(
      '<title>&lt;/title&gt;&amp;&quot;</title><body data-book="assets/book.mobi" data-title="&lt;/title&gt;&amp;&quot;" data-author="" data-theme=""><link href="data:,">',
    )
    expect(() => fillEpubEntryTemplate('<body>', { title: '', author: '', format: 'epub', favicon: '', themeId: '' })).toThrow(
      '电子书落地页模板已损坏（缺少占位符），请重新构建。',
    )
  })
})
