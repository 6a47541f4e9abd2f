import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { zipSync, type Zippable } from 'fflate'
import { findIndexFile, importBookFiles, NO_INDEX_FILE, registerFolderImporters } from '../importing/importDispatcher'
import { validateVylPackage } from '../bookfiles/packageText'
import { readShareFile, writeShareFileBytes } from '../sharefile/shareFile'
import { base64ToBytes } from '../bookfiles/base64'
import { expandHtmlZip, safeEntryPath, TOO_LARGE, TOO_MANY_FILES, UNSAFE_PATH, NO_INDEX, NO_FILES } from './htmlZip'
import { importHtmlFolder, importHtmlSourcePackage, isExportedSourcePackage, pickIcon, relativeReference } from './htmlFolderImport'
import { BOOK_META_KEY, UNPACKED_DIRS_KEY, bookFolderName, htmlBookAddress, readUnpackedHtmlBook, unpackHtmlBook } from './htmlUnpack'
import { assembleHtmlBookPage } from './htmlAssemble'
import { findExportData, importHtmlExportPage } from './htmlExportPage'

const enc = new TextEncoder()
function folderFile(rel: string, body: string | Uint8Array, type = ''): File {
  const f = new File([typeof body === 'string' ? enc.encode(body) : (body as BlobPart)], rel.split('/').pop()!, { type })
  Object.defineProperty(f, 'webkitRelativePath', { value: rel })
  return f
}
const zipFile = (entries: Zippable, name = 'book.zip') => new File([zipSync(entries) as BlobPart], name)
const ctxOf = (file: File) => ({ file, shelfId: 's', order: 1, vylxAccessCode: '', reportProgress: async () => {} })

describe('folder routing and entry pages', () => {
  test.each([
    ['index.html at the top', ['b/a.css', 'b/index.html'], 'b/index.html', false],
    ['index.htm in any case', ['b/INDEX.HTM', 'b/x.js'], 'b/INDEX.HTM', false],
    ['a deeper index by its name', ['b/site/index.html'], 'b/site/index.html', false],
    ['an exported package by assets/book-config.js', ['b/index.html', 'b/assets/book-config.js'], 'b/index.html', true],
    ['book-config.js anywhere by its name', ['b/index.html', 'b/js/book-config.js'], 'b/index.html', true],
    ['no entry page', ['b/page.html'], null, false],
  ])('%s', (_n, paths, index, exported) => {
    const files = paths.map((p) => folderFile(p, 'x'))
    expect(findIndexFile(files)?.webkitRelativePath ?? null).toBe(index)
    expect(isExportedSourcePackage(files)).toBe(exported)
  })

  test('a folder without an entry page fails with the message and stores nothing', async () => {
    registerFolderImporters({ isExportedSourcePackage, importHtmlSourcePackage, importHtmlFolder })
    await expect(importBookFiles([folderFile('b/page.html', 'x')], 's', 1, () => {})).rejects.toThrow(NO_INDEX_FILE)
  })
})

describe('zip archives', () => {
  test.each([
    ['a/b.html', 'a/b.html'],
    ['a\\.\\b.html', 'a/b.html'],
    ['dir/', ''],
  ])('entry %s is %s', (name, want) => {
    expect(safeEntryPath(name)).toBe(want)
  })
  test.each([['../x'], ['a/../../x'], ['/etc/passwd'], ['\\\\host\\x'], ['C:/x'], ['c:x']])('entry %s is refused', (name) => {
    expect(() => safeEntryPath(name)).toThrow(UNSAFE_PATH)
  })

  const index = enc.encode('<title>T</title>')
  test.each([
    ['a ".." entry', { 'index.html': index, '../evil.js': enc.encode('x') }, UNSAFE_PATH],
    ['an absolute entry', { 'index.html': index, '/etc/cron.d/x': enc.encode('x') }, UNSAFE_PATH],
    ['a link', { 'index.html': index, 'l.js': [enc.encode('/etc/passwd'), { os: 3, attrs: (0o120777 << 16) >>> 0 }] }, UNSAFE_PATH],
    ['2,001 files', Object.fromEntries(Array.from({ length: 2001 }, (_, i) => [`f${i}.txt`, new Uint8Array(0)])), TOO_MANY_FILES],
    ['only folders', { 'a/': new Uint8Array(0) }, NO_FILES],
    ['no index page', { 'a.html': index }, NO_INDEX],
  ] as [string, Zippable, string][])('%s is refused', async (_n, entries, message) => {
    await expect(expandHtmlZip(zipFile(entries))).rejects.toThrow(message)
  })

  function patchSizes(bytes: Uint8Array, size: number): Uint8Array {
    const out = bytes.slice()
    const view = new DataView(out.buffer)
    for (let i = 0; i + 4 < out.length; i++) if (view.getUint32(i, true) === 0x02014b50) view.setUint32(i + 24, size, true)
    return out
  }
  test('an archive that declares more than 768 MiB is refused before inflating', async () => {
    const bytes = patchSizes(zipSync({ 'index.html': index, 'a.bin': new Uint8Array(1000) }), 500_000_000)
    await expect(expandHtmlZip(new File([bytes as BlobPart], 'bomb.zip'))).rejects.toThrow(TOO_LARGE)
  })
  test('an entry that inflates beyond its declared size is refused as damaged', async () => {
    const bytes = patchSizes(zipSync({ 'index.html': new Uint8Array(50_000) }), 16)
    await expect(expandHtmlZip(new File([bytes as BlobPart], 'liar.zip'))).rejects.toThrow('HTML 源码 ZIP“liar.zip”无法解压或已损坏。')
  })
  test('a large entry is inflated in slices, the page taking its turn between them', async () => {
    const size = 64 * 1024 * 1024
    const archive = zipFile({ 'index.html': index, 'big.bin': new Uint8Array(size) })
    let turns = 0
    let running = true
    const turn = () => {
      turns++
      if (running) setTimeout(turn, 0)
    }
    const pending = expandHtmlZip(archive)
    setTimeout(turn, 0)
    const files = await pending
    running = false
    expect(files.find((f) => f.name === 'big.bin')?.size).toBe(size)
    expect(turns).toBeGreaterThanOrEqual(3)
  })
  test('garbage is damaged', async () => {
    await expect(expandHtmlZip(new File(['not a zip'], 'x.zip'))).rejects.toThrow('HTML 源码 ZIP“x.zip”无法解压或已损坏。')
  })

  test('the shortest index wins; only its folder remains, named after the archive', async () => {
    const files = await expandHtmlZip(
      zipFile(
        {
          'site/index.html': index,
          'site/css/a.css': enc.encode('body{}'),
          'site/deeper/index.html': index,
          'other/x.txt': enc.encode('x'),
        },
        'My:Book.zip',
      ),
    )
    expect(files.map((f) => f.webkitRelativePath).sort()).toEqual(['My_Book/css/a.css', 'My_Book/deeper/index.html', 'My_Book/index.html'])
    expect(files.find((f) => f.name === 'a.css')?.type).toBe('text/css')
    const top = await expandHtmlZip(zipFile({ 'index.htm': index, 'a/index.html': index }))
    expect(findIndexFile(top)?.webkitRelativePath).toBe('book/index.htm')
  })
})

describe('plain HTML folders', () => {
  test('every file becomes an entry; an empty file survives the share-file round trip', async () => {
    const files = [
      folderFile('site/index.html', '<html><head><title> My  <b>Book</b> </title></head></html>'),
      folderFile('site/img/cover.png', new Uint8Array([137, 80, 78, 71])),
      folderFile('site/empty.js', ''),
    ]
    const record = await importHtmlFolder(ctxOf(files[0]), files, files[0])
    expect(record.title).toBe('My Book')
    const pkg = JSON.parse(String(record.packageText))
    expect(pkg.request).toMatchObject({ sourceType: 'html', htmlEntryPath: 'index.html', appIcon: 'img/cover.png' })
    expect(pkg.files.map((f: { kind: string; fileName: string }) => [f.kind, f.fileName])).toEqual([
      ['html', 'index.html'],
      ['asset', 'img/cover.png'],
      ['asset', 'empty.js'],
    ])
    expect(() => validateVylPackage(String(record.packageText))).not.toThrow()
    const shared = await readShareFile(await writeShareFileBytes(record, ''), '')
    const back = validateVylPackage(String(shared.book.packageText))
    expect(back.files.find((f) => f.fileName === 'empty.js')).toMatchObject({ data: '', size: 0 })
  })

  test.each([
    [['a.png', 'x/cover-front.jpg', 'poster.png'], 'x/cover-front.jpg'],
    [['a.png', 'thumb.webp'], 'thumb.webp'],
    [['a.txt', 'b.BMP'], 'b.BMP'],
    [['a.txt'], ''],
  ])('icon of %j is %s', (paths, want) => {
    expect(pickIcon(paths)).toBe(want)
  })
})

describe('exported source packages', () => {
  const config = (pages: object[], extra: object = {}) =>
    `window.__QV_BOOK_CONFIG__ = ${JSON.stringify({ title: 'Pkg', pdfImageManifest: { pages }, ...extra })};\n`
  test.each([
    ['http://x/a.png', ''],
    ['./assets/../assets/p1.png', 'assets/p1.png'],
    ['\\assets\\p1.png', 'assets/p1.png'],
    ['data:image/png;base64,AA', ''],
  ])('reference %s is %s', (v, want) => {
    expect(relativeReference(v)).toBe(want)
  })

  test('pages resolve by path or by a unique name; a missing page fails with the count', async () => {
    const png = new Uint8Array([1, 2, 3])
    const files = [
      folderFile('p/index.html', '<html></html>'),
      folderFile('p/assets/page-images/p1.png', png),
      folderFile('p/assets/page-images/p2.png', png),
      folderFile('p/assets/book-config.js', config([{ base: 'assets/page-images/p1.png', width: 600, height: 800 }, { detail: 'p2.png' }])),
    ]
    const record = await importHtmlSourcePackage(ctxOf(files[0]), files)
    const pkg = JSON.parse(String(record.packageText))
    expect(pkg.request.sourceType).toBe('image-book')
    expect(pkg.request.pdfImageManifest.pages).toEqual([
      {
        page: 1,
        basePath: 'assets/page-images/p1.png',
        detailPath: 'assets/page-images/p1.png',
        baseWidth: 600,
        baseHeight: 800,
        detailWidth: 600,
        detailHeight: 800,
      },
      { page: 2, basePath: '', detailPath: 'assets/page-images/p2.png', baseWidth: 1, baseHeight: 1, detailWidth: 1, detailHeight: 1 },
    ])
    const broken = [...files.slice(0, 3), folderFile('p/assets/book-config.js', config([{ base: 'p1.png' }, { base: 'nope.png' }]))]
    await expect(importHtmlSourcePackage(ctxOf(files[0]), broken)).rejects.toThrow('HTML 源码包缺少页面资源（找到 1/2 页）。')
    // Two files of one name: a bare name resolves to neither.
    const twins = [
      ...files.slice(0, 3),
      folderFile('p/other/p1.png', png),
      folderFile('p/assets/book-config.js', config([{ base: 'p1.png' }])),
    ]
    await expect(importHtmlSourcePackage(ctxOf(files[0]), twins)).rejects.toThrow('HTML 源码包缺少页面资源（找到 0/1 页）。')
  })
})

describe('unpacking for reading', () => {
  const store = new Map<string, string>()
  beforeEach(() => {
    store.clear()
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => store.set(k, v),
      removeItem: (k: string) => store.delete(k),
    })
  })
  afterEach(() => vi.unstubAllGlobals())

  const record = {
    id: 'b-1/../x',
    title: 'T',
    packageText: JSON.stringify({
      magic: 'qv-3dbook-vyl',
      request: { sourceType: 'html', htmlEntryPath: './index.html' },
      files: [
        { fileName: 'index.html', data: 'PGh0bWw+' },
        { fileName: 'css/a.css', data: 'Ym9keXt9' },
        { fileName: 'empty.js', data: '', size: 0 },
        { fileName: '../escape.txt', data: 'eA==' },
      ],
    }),
  }
  const root = async () => '/data/html-resources/'

  test('the folder counts as unpacked only after every write succeeded, and is written again until then', async () => {
    const failing = vi.fn(async (path: string) => {
      if (path.endsWith('a.css')) throw new Error('disk full')
    })
    expect(await unpackHtmlBook(record, failing, root)).toBe('/data/html-resources/book-b-1x')
    expect(failing.mock.calls.map((c) => c[0]).sort()).toEqual([
      '/data/html-resources/book-b-1x/css/a.css',
      '/data/html-resources/book-b-1x/empty.js',
      // ".." never climbs out of the book's folder.
      '/data/html-resources/book-b-1x/escape.txt',
      '/data/html-resources/book-b-1x/index.html',
    ])
    expect(store.has(UNPACKED_DIRS_KEY)).toBe(false)
    expect(readUnpackedHtmlBook(record.id)).toBeNull()

    const saving = vi.fn(async () => {})
    await unpackHtmlBook(record, saving, root)
    expect(saving).toHaveBeenCalledTimes(4)
    expect(JSON.parse(store.get(UNPACKED_DIRS_KEY)!)).toEqual(['/data/html-resources/book-b-1x'])
    expect(JSON.parse(store.get(BOOK_META_KEY)!)[record.id]).toMatchObject({ entryPath: 'index.html', title: 'T' })
    expect(readUnpackedHtmlBook(record.id)).toMatchObject({ kind: 'html', resourceDir: '/data/html-resources/book-b-1x', html: '' })

    // Written once: the next opening writes nothing.
    await unpackHtmlBook(record, saving, root)
    expect(saving).toHaveBeenCalledTimes(4)
  })

  test.each([
    ['b-1', 'book-b-1'],
    ['../..', ''],
    ['a b/c', 'book-abc'],
  ])('book id %s has folder %s', (id, want) => {
    expect(bookFolderName(id)).toBe(want)
  })

  test('each book folder has an address of its own origin', () => {
    expect(htmlBookAddress('/d/html-resources/book-1/', 'sub dir/a b.html')).toBe('qv-asset://f626f6f6b2d31/sub%20dir/a%20b.html')
    expect(new URL(htmlBookAddress('/d/html-resources/book-1', 'index.html')).host).not.toBe(
      new URL(htmlBookAddress('/d/html-resources/book-2', 'index.html')).host,
    )
  })
})

describe('assembled pages and export pages', () => {
  const b64 = (s: string) => btoa(s)
  test('own references become data URLs; others stay', () => {
    const files = [
      { kind: 'asset', fileName: 'css/a.css', mimeType: 'text/css', data: b64('body{background:url(../img/b.png)}') },
      { kind: 'asset', fileName: 'img/b.png', mimeType: 'image/png', data: 'AAAA' },
      { kind: 'asset', fileName: 'js/app.js', mimeType: 'text/javascript', data: b64('1') },
    ]
    const html = assembleHtmlBookPage(
      '<html><head><link rel="stylesheet" href="css/a.css"></head><body><script src="js/app.js"></script><img src="http://x/y.png"><div style="background:url(\'img/b.png\')"></div></body></html>',
      files,
      'index.html',
    )
    expect(html).toContain('<title>HTML 电子书</title>')
    expect(html).toContain('<style data-qv-source-path="css/a.css">body{background:url(data:image/png;base64,AAAA)}</style>')
    expect(html).toContain(`src="data:text/javascript;base64,${b64('1')}"`)
    expect(html).toContain('src="http://x/y.png"')
    expect(html).toContain("url('data:image/png;base64,AAAA')")
    expect(base64ToBytes(files[2].data).length).toBe(1)
  })

  test('an export page keeps its importable books in order, with the gaps of the skipped ones', async () => {
    const link = JSON.stringify({ magic: 'qv-link-book', url: 'https://a.example/b' })
    const page = (books: unknown[]) =>
      new File([`<html><script id="qv-export-data" type="application/json">${JSON.stringify({ books })}</script></html>`], 'shelf.html')
    const records = await importHtmlExportPage(
      ctxOf(page([{ packageText: 'nonsense' }, { packageText: link, title: ' A ', favorite: 1 }, 7, { packageText: link }])),
    )
    expect(records.map((r) => [r.order, r.title, r.favorite, r.section])).toEqual([
      [2, 'A', false, '默认书区'],
      [4, 'shelf', false, '默认书区'],
    ])
    await expect(importHtmlExportPage(ctxOf(page([{ packageText: 'x' }])))).rejects.toThrow('HTML 源码包中没有可导入的书刊。')
    await expect(importHtmlExportPage(ctxOf(new File(['<html></html>'], 'x.html')))).rejects.toThrow('不是可识别的 HTML 源码包。')
  })

  test.each([
    ['<script type="application/json" id="qv-export-data">{"books":[]}</script>', '{"books":[]}'],
    ["<SCRIPT ID='qv-export-data' TYPE='application/json'>1</SCRIPT>", '1'],
    ['<script id="qv-export-data">1</script>', null],
  ])('export data in %s', (html, want) => {
    expect(findExportData(html)).toBe(want)
  })
})
