import { afterEach, describe, expect, it, vi } from 'vitest'
import { strFromU8, strToU8, zipSync } from 'fflate'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { bytesToBase64 } from '../bookfiles/base64'
import { findEbookCover } from './ebookCover'
import { buildEbookReaderPackage, exportEpubWebPackageFolder, resolveEbookSource } from './ebookReaderPackage'
import { readExportableBook } from './exportableBook'
import { clearExportTargets, exportFileBytes, setExportFolder } from './exportWriter'
import {
  buildPdfReaderIndexHtml,
  buildPdfReaderPackage,
  exportPdfReaderPackage,
  flattenOutline,
  readInTurns,
  readPdfSource,
} from './pdfReaderPackage'
import { ebookRuntimeFiles, looksLikeHtmlPage, readPdfRuntimeManifest, shellMatchesBuild } from './readerRuntime'
import { stagedWrites } from '../testing/exportStaging'

const b64 = (s: string) => bytesToBase64(strToU8(s))
const zipOf = (entries: Record<string, string>) => zipSync(Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, strToU8(v)])))
const pkg = (request: Record<string, unknown>, files: Record<string, unknown>[]) =>
  JSON.stringify({ magic: 'qv-3dbook-vyl', request, files })

// The studio's page server: runtime files by path below the page; anything
// else answered with the start page, as the real server does.
type Served = Record<string, string | { body: string; status?: number; type?: string }>
function serve(files: Served) {
  const requested: string[] = []
  vi.stubGlobal('fetch', async (input: string) => {
    const path = new URL(input).pathname.replace(/^\//, '')
    requested.push(path)
    const hit = files[path]
    if (hit === undefined)
      return new Response('<!doctype html><title>studio</title>', { status: 200, headers: { 'content-type': 'text/html' } })
    const f = typeof hit === 'string' ? { body: hit } : hit
    return new Response(f.body, { status: f.status ?? 200, headers: { 'content-type': f.type ?? 'application/javascript' } })
  })
  return requested
}

// A native side that stages files and commits them; every call recorded.
function stagingShell() {
  const calls: string[] = []
  const staged: string[] = []
  const client: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
      calls.push(command)
      staged.push(...stagedWrites(command, args).map((f) => f.path))
      if (command === 'zeft_export_start') return 'S' as T
      if (command === 'zeft_export_commit_directory') return `${String(args.targetDir)}/${String(args.folderName)}` as T
      return null as T
    },
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
  }
  setShellClient(client)
  return { calls, staged }
}

afterEach(() => {
  vi.unstubAllGlobals()
  setShellClient(null)
  clearExportTargets()
})

describe('PDF runtime manifest: the exporter rules', () => {
  const shell = ['pdf-reader-shell.js', 'pdf-reader-shell.css']
  const cases: [string, unknown, ReturnType<typeof readPdfRuntimeManifest>][] = [
    [
      'full manifest',
      { files: [...shell, 'chunk-pdf.js', 'w.js'], worker: 'w.js', buildId: 'abcdef012345' },
      { files: [...shell, 'chunk-pdf.js', 'w.js'], worker: 'w.js', buildId: 'abcdef012345' },
    ],
    ['no worker, no build id', { files: shell }, { files: shell, worker: 'pdf-worker-impl.js', buildId: '' }],
    [
      'empty worker, numeric build id',
      { files: shell, worker: '', buildId: 7 },
      { files: shell, worker: 'pdf-worker-impl.js', buildId: '' },
    ],
    [
      'non-string and empty entries ignored',
      { files: [1, '', null, ...shell] },
      { files: shell, worker: 'pdf-worker-impl.js', buildId: '' },
    ],
    ['files not an array', { files: 'pdf-reader-shell.js' }, null],
    ['no style sheet', { files: ['pdf-reader-shell.js'] }, null],
    ['no shell script', { files: ['pdf-reader-shell.css'] }, null],
    ['not an object', [shell], null],
  ]
  it.each(cases)('%s', (_name, manifest, expected) => {
    expect(readPdfRuntimeManifest(manifest)).toEqual(expected)
  })

  const stamp = (id: string, pad = 0) => strToU8(`${' '.repeat(pad)}window.__QV_SHELL_BUILD__="${id}";\nexport {}`)
  it.each([
    ['stamp at the start', stamp('0123456789ab'), '0123456789ab', true],
    ['stamp of another build', stamp('ffffffffffff'), '0123456789ab', false],
    ['stamp past the first 160 bytes', stamp('0123456789ab', 140), '0123456789ab', false],
    ['no build id: no test', strToU8('export {}'), '', true],
  ] as const)('build stamp: %s', (_n, script, id, ok) => {
    expect(shellMatchesBuild(script, id)).toBe(ok)
  })

  it.each([
    ['text/html', 'var a', true],
    ['application/javascript', '  \n<!doctype html>', true],
    ['', '<HTML><body>', true],
    ['application/javascript', 'const html = "<!"', false],
    ['text/css', '.a{}', false],
  ])('an answer of type "%s" starting %j is a start page: %s', (type, body, html) => {
    expect(looksLikeHtmlPage(type, strToU8(body))).toBe(html)
  })
})

describe('e-book runtime manifest', () => {
  const files = ['shell/reader-shell.js', 'shell/chunk-epub.js', 'epub-entry.html', 'foliate/view.js', '', 3]
  it.each([
    ['useShell: only shell/', true, ['shell/reader-shell.js', 'shell/chunk-epub.js']],
    ['without useShell: all but the entry template', false, ['shell/reader-shell.js', 'shell/chunk-epub.js', 'foliate/view.js']],
  ])('%s', (_n, useShell, expected) => {
    expect(ebookRuntimeFiles({ files, useShell })).toEqual(expected)
  })
})

describe('source resolution', () => {
  const ebookCases: [string, Record<string, unknown>, Record<string, unknown>[], { format: string; fileName: string } | null][] = [
    [
      'the named asset, declared format',
      { epubSource: { assetPath: 'x/Book.bin', format: 'MOBI' } },
      [
        { fileName: 'other.epub', data: b64('E') },
        { fileName: 'x/Book.bin', data: b64('M') },
      ],
      { format: 'mobi', fileName: 'x/Book.bin' },
    ],
    [
      'first epub-source asset, format from its name',
      { epubSource: {} },
      [
        { fileName: 'cover.png', data: b64('P') },
        { kind: 'epub-source', fileName: 'b.azw3', data: b64('A') },
      ],
      { format: 'azw3', fileName: 'b.azw3' },
    ],
    [
      'first e-book file name, unknown declared format',
      { epubSource: { format: 'doc' } },
      [{ fileName: 'c.fb2', data: b64('F') }],
      { format: 'fb2', fileName: 'c.fb2' },
    ],
    [
      'no known extension: epub',
      { epubSource: {} },
      [{ kind: 'epub-source', fileName: 'book', data: b64('E') }],
      { format: 'epub', fileName: 'book' },
    ],
    ['missing', { epubSource: { assetPath: 'gone.epub' } }, [{ fileName: 'cover.png', data: b64('P') }], null],
    ['empty after decoding', { epubSource: {} }, [{ kind: 'epub-source', fileName: 'b.epub', data: '====' }], null],
  ]
  it.each(ebookCases)('e-book: %s', (_n, request, files, expected) => {
    const got = resolveEbookSource(readExportableBook({ packageText: pkg(request, files) }))
    expect(got && { format: got.format, fileName: got.fileName }).toEqual(expected)
  })

  const pdfFile = { fileName: 'a.pdf', data: b64('%PDF-1.4') }
  const pdfCases: [
    string,
    Record<string, unknown>,
    Record<string, unknown>,
    Record<string, unknown>[],
    Record<string, unknown> | string,
  ][] = [
    [
      'named asset; record texts win',
      { title: 'Rec/Title', author: 'Ann', description: ' D ' },
      { pdfSource: { assetPath: 'b.pdf' }, title: 'Req', pdfImageManifest: { pageCount: 3.6, pages: [{}] } },
      [pdfFile, { fileName: 'b.pdf', data: b64('%PDF-b') }],
      { text: '%PDF-b', title: 'Rec Title', author: 'Ann', description: 'D', pageCount: 4 },
    ],
    [
      'first *.pdf; request texts as fallback; pages counted',
      { title: '  ' },
      { title: 'Req', author: 'Bob', description: 'RD', pdfImageManifest: { pages: [{}, {}] } },
      [{ fileName: 'x.png', data: b64('P') }, pdfFile],
      { text: '%PDF-1.4', title: 'Req', author: 'Bob', description: 'RD', pageCount: 2 },
    ],
    [
      'by MIME type, URL-safe unpadded data, no title',
      {},
      {},
      [
        {
          fileName: 'doc',
          mimeType: 'application/pdf',
          data: bytesToBase64(new Uint8Array([0xfb, 0xff]))
            .replace(/\+/g, '-')
            .replace(/\//g, '_')
            .replace(/=+$/, ''),
        },
      ],
      { bytes: [0xfb, 0xff], title: '未命名书刊', author: '', description: '', pageCount: 0 },
    ],
    [
      'missing',
      {},
      { pdfSource: { assetPath: 'gone.pdf' } },
      [{ fileName: 'x.png', data: b64('P') }],
      '这个 PDF 缺少原始文件数据，无法生成 PDF 阅读器成品。请重新导入该 PDF，或改用「3D 翻页电子书」成品。',
    ],
    ['empty data', {}, {}, [{ fileName: 'a.pdf', data: '=' }], '这个 PDF 的原始文件数据已损坏，请重新导入后再导出。'],
  ]
  it.each(pdfCases)('PDF: %s', (_n, record, request, files, expected) => {
    const full = { ...record, packageText: pkg(request, files) }
    const read = () => readPdfSource(full, readExportableBook(full))
    if (typeof expected === 'string') return expect(read).toThrow(expected)
    const got = read()
    const { text, bytes, ...rest } = expected as Record<string, unknown>
    expect(got).toMatchObject(rest)
    if (text) expect(strFromU8(got.bytes)).toBe(text)
    if (bytes) expect([...got.bytes]).toEqual(bytes)
  })

  it('flattens the outline depth first, names untitled chapters by their level, keeps paged entries', () => {
    const tree = [
      { title: '  One\n  intro ', page: 1.4, items: [{ page: 2 }, { title: 'No page' }, { page: 3 }] },
      { items: [{ title: 'Deep', page: 9 }] },
      'junk',
      { title: 'Zero', page: 0 },
    ]
    expect(flattenOutline(tree)).toEqual([
      { title: 'One intro', page: 1, depth: 0 },
      { title: '章节 1', page: 2, depth: 1 },
      { title: '章节 3', page: 3, depth: 1 },
      { title: 'Deep', page: 9, depth: 1 },
    ])
  })
})

describe('findEbookCover', () => {
  const container = (opfPath: string, opf: string, extra: Record<string, string>) =>
    zipOf({
      'META-INF/container.xml': `<container><rootfiles><rootfile full-path="${opfPath}"/></rootfiles></container>`,
      [opfPath]: `<package><manifest>${opf}</manifest></package>`,
      ...extra,
    })
  const images = { 'OPS/img/a.png': 'A', 'OPS/img/cov.jpg': 'C', 'OPS/img/b.gif': 'B', 'OPS/img/g.png': 'G' }
  const cases: [string, Uint8Array, string | null, string | null][] = [
    [
      'cover-image property',
      container(
        'OPS/p.opf',
        `<item id="x" href="img/a.png"/><item id="y" properties="cover-image" href="img/cov.jpg" media-type="image/jpeg"/>`,
        images,
      ),
      'C',
      'image/jpeg',
    ],
    [
      'meta cover naming an item id, single quotes',
      container('OPS/p.opf', `<meta name='cover' content='c1'/><item id='c1' href='img/b.gif'/>`, images),
      'B',
      'image/gif',
    ],
    [
      'meta cover as an href',
      container('OPS/p.opf', `<meta name="cover" content="img/g.png"/><item id="a" href="img/a.png"/>`, images),
      'G',
      'image/png',
    ],
    [
      'an image item whose href names the cover',
      container('OPS/p.opf', `<item id="a" href="img/a.png"/><item id="b" href="img/Cover.jpg"/>`, { ...images, 'OPS/img/Cover.jpg': 'K' }),
      'K',
      'image/jpeg',
    ],
    [
      'else the first image item',
      container('OPS/p.opf', `<item id="t" href="t.xhtml"/><item id="b" href="img/b.gif"/>`, images),
      'B',
      'image/gif',
    ],
    [
      'guide reference, href with ../ and #',
      zipOf({
        'META-INF/container.xml': '<rootfile full-path="OPS/sub/p.opf"/>',
        'OPS/sub/p.opf': `<item id="t" href="../img/b.gif#x" media-type="image/gif"/><reference type="cover" content-ref="t"/><item id="z" href="x.xhtml" media-type="application/xhtml+xml"/>`,
        'OPS/img/b.gif': 'B',
      }),
      'B',
      'image/gif',
    ],
    [
      'no container: first image in natural order',
      zipOf({ 'p/page10.png': 'X', 'p/page2.png': 'Y', 'p/.hidden.png': 'H' }),
      'Y',
      'image/png',
    ],
    ['not a zip', strToU8('nope'), null, null],
    ['no image at all', zipOf({ 'a.txt': 'x' }), null, null],
  ]
  it.each(cases)('%s', (_n, bytes, body, type) => {
    const found = findEbookCover(bytes)
    expect(found && strFromU8(found.bytes)).toBe(body)
    expect(found?.mediaType ?? null).toBe(type)
  })
})

describe('entry pages', () => {
  it('writes the PDF configuration object so that no title can close its script', () => {
    const html = buildPdfReaderIndexHtml(
      { title: 'T</script><b>&', author: 'A', description: 'D', pageCount: 2, outline: [{ title: 'x>y', page: 1, depth: 0 }] },
      {},
      '',
      'pdf-worker-impl.js',
    )
    expect(html.startsWith('\uFEFF<!doctype html>')).toBe(true)
    expect(html.match(/<\/script>/g)).toHaveLength(3)
    const json = /window\.__QV_PDF_READER_CONFIG__ = (.*);<\/script>/.exec(html)![1]
    expect(json).not.toMatch(/[<>]/)
    expect(JSON.parse(json)).toEqual({
      title: 'T</script><b>&',
      author: 'A',
      description: 'D',
      pageCount: 2,
      outline: [{ title: 'x>y', page: 1, depth: 0 }],
      pdf: 'assets/book.pdf',
      theme: '',
      worker: 'reader/pdf-worker-impl.js',
    })
    expect(html).toContain('<title>T&lt;/script&gt;&lt;b&gt;&amp;</title>')
    expect(html).toContain('<body data-pdf="assets/book.pdf">')
    expect(html).not.toContain('rel="icon"')
    expect(
      buildPdfReaderIndexHtml({ title: '', author: '', description: '', pageCount: 0, outline: [] }, {}, 'favicon.ico', 'w.js'),
    ).toContain('<link rel="icon" href="favicon.ico">')
  })
})

const SHELL_FILES = [
  'chunk-pdf.js',
  'chunk-pdf_viewer.js',
  'chunk-pdfjsWorker.js',
  'pdf-reader-shell.css',
  'pdf-reader-shell.js',
  'pdf-worker-impl.js',
]
function pdfRuntime(overrides: { manifest?: unknown; shell?: Served } = {}): Served {
  const served: Served = {
    'pdf-runtime/runtime-manifest.json': JSON.stringify(
      overrides.manifest ?? {
        magic: 'qv-pdf-runtime',
        version: 1,
        buildId: '0123456789ab',
        count: 6,
        worker: 'pdf-worker-impl.js',
        files: SHELL_FILES,
      },
    ),
  }
  for (const f of SHELL_FILES)
    served[`pdf-runtime/shell/${f}`] = f === 'pdf-reader-shell.js' ? 'window.__QV_SHELL_BUILD__="0123456789ab";' : `/* ${f} */`
  return { ...served, ...overrides.shell }
}
const pdfBook = (title = 'Report') => ({
  title,
  packageText: pkg(
    { sourceType: 'pdf', pdfSource: { assetPath: 'r.pdf' }, pdfImageManifest: { pageCount: 2, outlineTree: [{ title: 'A', page: 2 }] } },
    [{ fileName: 'r.pdf', data: b64('%PDF-1.4 body') }],
  ),
})

describe('buildPdfReaderPackage', () => {
  it('lays out index.html first, the PDF, the six shell files under reader/, sidecars and notes', async () => {
    serve(pdfRuntime())
    const built = await buildPdfReaderPackage(pdfBook(), () => {}, { useCoverIcon: false, themeId: 'dark' })
    expect(built.files.map((f) => f.path)).toEqual([
      'index.html',
      'assets/book.pdf',
      ...SHELL_FILES.map((f) => `reader/${f}`),
      '启动3D预览.bat',
      'serve-3d-preview.ps1',
      '版权声明.txt',
      '启动3D预览.sh',
      'serve-3d-preview.py',
      '导出说明.txt',
    ])
    expect(built).toMatchObject({ title: 'Report', author: '', pageCount: 2 })
    const notes = built.files.at(-1)!.text!
    expect(notes.split('\r\n').slice(0, 4)).toEqual(['\uFEFF书名：Report', '作者：未署名', '页数：2', '书签目录：1 条'])
    expect(built.files[0].text).toContain('"theme":"dark"')
  })

  const refusals: [string, Parameters<typeof pdfRuntime>[0], string][] = [
    [
      'shell stamped by another build',
      { shell: { 'pdf-runtime/shell/pdf-reader-shell.js': 'window.__QV_SHELL_BUILD__="ffffffffffff";' } },
      '不是同一次构建',
    ],
    [
      'a shell file answered by the start page',
      { shell: { 'pdf-runtime/shell/chunk-pdf.js': { body: '<!doctype html>', type: 'text/html' } } },
      'chunk-pdf.js（服务器答回的是网页',
    ],
    [
      'an empty shell file and a 404',
      { shell: { 'pdf-runtime/shell/chunk-pdf_viewer.js': '', 'pdf-runtime/shell/pdf-worker-impl.js': { body: 'x', status: 404 } } },
      'chunk-pdf_viewer.js（文件是空的）；pdf-worker-impl.js（HTTP 404）',
    ],
    [
      'a manifest without the style sheet',
      { manifest: { files: ['pdf-reader-shell.js'] } },
      '没有列出 pdf-reader-shell.js 与 pdf-reader-shell.css',
    ],
  ]
  it.each(refusals)('refuses %s as an incomplete studio build', async (_n, overrides, text) => {
    serve(pdfRuntime(overrides))
    await expect(buildPdfReaderPackage(pdfBook(), () => {}, { useCoverIcon: false })).rejects.toThrow(text)
  })

  it('names the page base and the first address when shell files are missing', async () => {
    const requested = serve(pdfRuntime({ shell: { 'pdf-runtime/shell/chunk-pdf.js': { body: '', status: 500 } } }))
    await expect(buildPdfReaderPackage(pdfBook(), () => {}, { useCoverIcon: false })).rejects.toThrow(
      `页面基址：${document.baseURI}；首个请求地址：${new URL('pdf-runtime/shell/chunk-pdf.js', document.baseURI).href}`,
    )
    expect(requested.filter((p) => p.startsWith('pdf-runtime/shell/'))).toHaveLength(6)
  })

  it.each([
    ['more files than readers', 20, 8, 8],
    ['fewer files than readers', 3, 8, 3],
    ['no files', 0, 8, 0],
  ])('reads the shell files a few at a time, in order: %s', async (_n, count, width, most) => {
    const items = Array.from({ length: count }, (_v, i) => i)
    let inFlight = 0
    let seen = 0
    const answers = await readInTurns(
      items,
      async (i) => {
        seen = Math.max(seen, ++inFlight)
        // Later items answer sooner: the order must still follow the items.
        await new Promise((r) => setTimeout(r, (count - i) % 4))
        inFlight--
        return i * 10
      },
      width,
    )
    expect(answers).toEqual(items.map((i) => i * 10))
    expect(seen).toBe(most)
  })

  it('skips the stamp test for a manifest without build id and defaults the worker', async () => {
    serve(pdfRuntime({ manifest: { files: SHELL_FILES }, shell: { 'pdf-runtime/shell/pdf-reader-shell.js': 'export {}' } }))
    const built = await buildPdfReaderPackage(pdfBook(), () => {}, { useCoverIcon: false })
    expect(built.files[0].text).toContain('"worker":"reader/pdf-worker-impl.js"')
  })
})

const EPUB_RUNTIME_FILES: Served = {
  'epub-runtime/runtime-manifest.json': JSON.stringify({
    magic: 'qv-epub-runtime',
    version: 1,
    useShell: true,
    files: ['shell/reader-shell.js', 'shell/reader-shell.css', 'shell/chunk-epub.js', 'epub-entry.html', 'foliate/view.js'],
  }),
  'epub-runtime/shell/reader-shell.js': 'export {}',
  'epub-runtime/shell/reader-shell.css': 'body{}',
  'epub-runtime/shell/chunk-epub.js': 'export {}',
  'epub-runtime/epub-entry.html': {
    body: '<title>{{TITLE}}</title><body data-book="{{BOOK_FILE}}" data-author="{{AUTHOR}}">',
    type: 'text/html',
  },
}
const ebookRecord = (format: string, data: string, title = 'Novel') => ({
  title,
  author: 'Ann <A>',
  packageText: pkg({ epubSource: { assetPath: `b.${format}`, format } }, [{ kind: 'epub-source', fileName: `b.${format}`, data }]),
})

describe('buildEpubWebPackage', () => {
  it('copies the shell files only, the book under its format and fills the entry page', async () => {
    serve(EPUB_RUNTIME_FILES)
    const steps: string[] = []
    const built = await buildEbookReaderPackage(ebookRecord('azw3', b64('TPZ')), (t) => steps.push(t), { useCoverIcon: false })
    const paths = built.files.map((f) => f.path)
    expect(paths.slice(0, 4)).toEqual(['shell/reader-shell.js', 'shell/reader-shell.css', 'shell/chunk-epub.js', 'assets/book.azw3'])
    expect(paths).not.toContain('foliate/view.js')
    expect(paths).not.toContain('epub-entry.html')
    expect(paths.slice(-2)).toEqual(['index.html', '导出说明.txt'])
    expect(strFromU8(exportFileBytes(built.files[3])!)).toBe('TPZ')
    expect(built.files.at(-2)!.text).toBe('<title>Novel</title><body data-book="assets/book.azw3" data-author="Ann A">')
    expect(built.files.at(-1)!.text).toContain('类型：电子书离线阅读包（AZW3）')
    // Both launchers are named: the batch file and the shell script beside it.
    expect(built.files.at(-1)!.text).toContain('「启动3D预览.bat」')
    expect(built.files.at(-1)!.text).toContain('Linux / macOS：在终端运行「sh 启动3D预览.sh」')
    expect(steps[0]).toBe('正在准备电子书阅读器运行时（AZW3）…')
    expect(built.pageCount).toBe(0)
  })

  it.each([
    ['a missing shell file', { 'epub-runtime/shell/chunk-epub.js': { body: 'nf', status: 404 } }, 'shell/chunk-epub.js 不可用（HTTP 404）'],
    [
      'an empty manifest list',
      { 'epub-runtime/runtime-manifest.json': '{"files":[],"useShell":true}' },
      'runtime-manifest.json 不可用（清单没有列出',
    ],
    [
      'a template without the book placeholder',
      { 'epub-runtime/epub-entry.html': '<p>{{TITLE}}</p>' },
      '电子书落地页模板已损坏（缺少占位符），请重新构建。',
    ],
  ] as [string, Served, string][])('fails on %s', async (_n, broken, text) => {
    serve({ ...EPUB_RUNTIME_FILES, ...broken })
    await expect(buildEbookReaderPackage(ebookRecord('epub', b64('PK')), () => {}, { useCoverIcon: false })).rejects.toThrow(text)
  })
})

describe('bad input leaves no folder', () => {
  const cases: [string, () => Promise<unknown>, string][] = [
    [
      'e-book without its file',
      () =>
        exportEpubWebPackageFolder({
          title: 'N',
          packageText: pkg({ epubSource: { assetPath: 'b.epub' } }, [{ fileName: 'c.png', data: b64('P') }]),
        }),
      '这本电子书缺少原始文件数据，无法生成阅读器包，请重新导入或改导原始格式。',
    ],
    [
      'e-book with an empty file',
      () => exportEpubWebPackageFolder(ebookRecord('epub', '====')),
      '这本电子书缺少原始文件数据，无法生成阅读器包，请重新导入或改导原始格式。',
    ],
    [
      'PDF without its file',
      () => exportPdfReaderPackage({ title: 'P', packageText: pkg({ sourceType: 'pdf', pdfSource: { assetPath: 'p.pdf' } }, []) }),
      '这个 PDF 缺少原始文件数据，无法生成 PDF 阅读器成品。请重新导入该 PDF，或改用「3D 翻页电子书」成品。',
    ],
    [
      'PDF with an empty file',
      () => exportPdfReaderPackage({ title: 'P', packageText: pkg({}, [{ fileName: 'p.pdf', data: '=' }]) }),
      '这个 PDF 的原始文件数据已损坏，请重新导入后再导出。',
    ],
  ]
  it.each(cases)('%s: the Part text, no session opened', async (_n, run, text) => {
    serve({ ...EPUB_RUNTIME_FILES, ...pdfRuntime() })
    const { calls } = stagingShell()
    setExportFolder('/out')
    await expect(run()).rejects.toThrow(text)
    expect(calls).toEqual([])
  })

  it('a write that fails midway cancels the session', async () => {
    serve(pdfRuntime())
    const calls: string[] = []
    setShellClient({
      inStudioShell: () => true,
      invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
        calls.push(command)
        if (stagedWrites(command, args).some((f) => f.path === 'reader/chunk-pdf.js')) throw new Error('disk full')
        return (command === 'zeft_export_start' ? 'S' : null) as T
      },
      listen: async () => () => {},
      saveDialog: async () => null,
      convertFileSrc: (p) => p,
    })
    setExportFolder('/out')
    await expect(exportPdfReaderPackage(pdfBook(), () => {}, { useCoverIcon: false })).rejects.toThrow('disk full')
    expect(calls.at(-1)).toBe('zeft_export_cancel')
    expect(calls).not.toContain('zeft_export_commit_directory')
  })

  it('writes the PDF reader folder under its name', async () => {
    serve(pdfRuntime())
    const { staged } = stagingShell()
    setExportFolder('/out')
    const done = await exportPdfReaderPackage(pdfBook('My: Report'), () => {}, { useCoverIcon: false })
    expect(done.path).toBe('/out/My Report-PDF阅读器')
    expect(staged).toHaveLength(14)
    expect(new Set(staged).size).toBe(14)
  })
})
