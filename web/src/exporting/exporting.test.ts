import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { unzipSync, strFromU8 } from 'fflate'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { base64ToBytes, bytesToBase64 } from '../bookfiles/base64'
import { sanitizeExportTitle } from './exportTitle'
import { analyzeExportOptions, type ExportCapabilities } from './exportOptions'
import { blankMissingAssetPaths, buildFlipbookPackage, rewriteExportEntryHtml } from './flipbookPackage'
import { buildIcoFromPng } from './exportIcons'
import { buildExportNotes, describeExportSettings } from './exportNotes'
import { loadExportSidecars } from './exportSidecars'
import { clearExportTargets, getLastWrittenPath, setExportFolder, writeExportFiles } from './exportWriter'
import { exportBookProgram, resetToolchainStatus, writeProgressCounts } from './bookProgramExport'
import { WRITE_BATCH_LIMITS } from './sessionWrites'
import { stagedWrites } from '../testing/exportStaging'
import { CAPABILITY_CACHE_LIMIT, cachedCapability, clearCapabilityCache } from './exportMenu'

const runtimeDir = path.resolve(__dirname, '../../qv-3dbook-runtime')
const png1x1 = base64ToBytes('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==')

// A fake native side that records every call and answers from a table.
function fakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { command: string; args: Record<string, unknown> }[] = []
  const client: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
      calls.push({ command, args })
      const answer = answers[command]
      if (!answer) throw new Error(`unexpected ${command}`)
      return (await answer(args)) as T
    },
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
  }
  setShellClient(client)
  return calls
}

function pkg(request: Record<string, unknown>, files: { kind?: string; fileName: string; mimeType?: string; data: string }[]): string {
  return JSON.stringify({ magic: 'qv-3dbook-vyl', request, files })
}
const b64 = (s: string) => btoa(s)
const pageEntries = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    page: i + 1,
    basePath: `pages/p${i + 1}.png`,
    detailPath: `pages/d${i + 1}.jpg`,
    baseWidth: 100,
    baseHeight: 140,
    detailWidth: 200,
    detailHeight: 280,
  }))
const pageFiles = (n: number) =>
  Array.from({ length: n }, (_, i) => [
    { kind: 'page', fileName: `pages/p${i + 1}.png`, mimeType: 'image/png', data: b64(`base-${i + 1}`) },
    { kind: 'page', fileName: `pages/d${i + 1}.jpg`, mimeType: 'image/jpeg', data: b64(`detail-${i + 1}`) },
  ]).flat()

afterEach(() => {
  setShellClient(null)
  clearExportTargets()
  vi.unstubAllGlobals()
})

describe('sanitizeExportTitle', () => {
  const emoji = '\u{1F600}' // two UTF-16 units
  const family = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}' // one grapheme, eight units
  it.each([
    ['', '未命名书刊'],
    ['   ', '未命名书刊'],
    ['...', '未命名书刊'],
    ['a/b\\c:d*e?f"g<h>i|j', 'a b c d e f g h i j'],
    ['tab\there\u0001x', 'tab here x'],
    ['  ..My Book..  ', 'My Book'],
    ['CON', 'CON'],
    ['report\u202Efdp.exe', 'reportfdp.exe'],
    ['\u2066a\u2067b\u2068c\u2069d\u200E\u200F\u061C\u202A\u202B\u202C\u202De', 'abcde'],
    ['\u200D\u2010\u2065\u206A\u061B', '\u200D\u2010\u2065\u206A\u061B'],
    ['\u202E\u2067', '未命名书刊'],
    ['a'.repeat(95) + emoji, 'a'.repeat(95)],
    ['a'.repeat(94) + emoji + 'b', 'a'.repeat(94) + emoji],
    ['a'.repeat(90) + family, 'a'.repeat(90)],
    ['书'.repeat(120), '书'.repeat(96)],
  ])('%j → %j', (input, expected) => {
    const out = sanitizeExportTitle(input)
    expect(out).toBe(expected)
    expect(out.length).toBeLessThanOrEqual(96)
    expect(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(out)).toBe(false)
  })
  it('takes the given default', () => {
    expect(sanitizeExportTitle('', '')).toBe('')
    expect(sanitizeExportTitle(undefined, 'qvbook')).toBe('qvbook')
  })
})

describe('analyzeExportOptions per book kind', () => {
  const pdfData = b64('%PDF-1.7 ' + 'x'.repeat(80))
  const cases: [string, Record<string, unknown>, Partial<Record<string, unknown>>][] = [
    [
      'link book',
      { title: 'Site', packageText: JSON.stringify({ magic: 'qv-link-book', url: 'https://example.org/b' }) },
      { sourceType: 'link', original: ['Site.url', true], html: ['link', true], exe: true, pdfViewer: false },
    ],
    [
      'pdf with pages and source',
      {
        title: 'P',
        packageText: pkg(
          { sourceType: 'pdf', pdfSource: { assetPath: 'src/b.pdf' }, pdfImageManifest: { pageCount: 3, pages: pageEntries(3) } },
          [...pageFiles(3), { fileName: 'src/b.pdf', mimeType: 'application/pdf', data: pdfData }],
        ),
      },
      { sourceType: 'pdf', original: ['P.pdf', true], html: ['viewer', true], exe: true, pdfViewer: true },
    ],
    [
      'pdf with pages, no source',
      { title: 'Q', packageText: pkg({ sourceType: 'pdf', pdfImageManifest: { pageCount: 2, pages: pageEntries(2) } }, pageFiles(2)) },
      { sourceType: 'pdf', original: ['', false], html: ['package', true], exe: true, pdfViewer: false },
    ],
    [
      'old pdf without anything',
      { title: 'R', packageText: pkg({ sourceType: 'pdf' }, [{ fileName: 'cover.png', data: b64('c') }]) },
      { sourceType: 'pdf', original: ['', false], html: ['none', false], exe: false },
    ],
    [
      'image book',
      { title: 'I', packageText: pkg({ sourceType: 'image-book', pdfImageManifest: { pages: pageEntries(2) } }, pageFiles(2)) },
      { sourceType: 'image', original: ['I-页面图片.zip', true], html: ['package', true], exe: true },
    ],
    [
      'epub',
      {
        title: 'E',
        packageText: pkg({ epubSource: { assetPath: 'book.epub', format: 'epub' } }, [
          { kind: 'epub-source', fileName: 'book.epub', mimeType: 'application/epub+zip', data: b64('PK') },
        ]),
      },
      { sourceType: 'epub', original: ['E.epub', true], html: ['reader', true], exe: true },
    ],
    [
      'docx',
      {
        title: 'D',
        packageText: pkg({ documentSource: { assetPath: 'a.docx', format: 'docx' } }, [{ fileName: 'a.docx', data: b64('PK') }]),
      },
      { sourceType: 'docx', original: ['D.docx', true], html: ['none', false], exe: false },
    ],
    [
      'html source',
      {
        title: 'H',
        packageText: pkg({ sourceType: 'html' }, [
          { fileName: 'index.html', data: b64('<p>') },
          { fileName: 'b.html', data: b64('<p>') },
        ]),
      },
      { sourceType: 'html', original: ['H.zip', true], html: ['source', true], exe: false },
    ],
    [
      'broken text',
      { title: 'X', packageText: '{nope' },
      { sourceType: 'unknown', original: ['', false], html: ['none', false], exe: false },
    ],
  ]
  it.each(cases)('%s', (_name, record, want) => {
    const caps: ExportCapabilities = analyzeExportOptions(record)
    expect(caps.sourceType).toBe(want.sourceType)
    const [fileName, originalOk] = want.original as [string, boolean]
    expect(caps.original.available).toBe(originalOk)
    if (originalOk) expect(caps.original.fileName).toBe(fileName)
    else expect(caps.original.reason).not.toBe('')
    const [mode, htmlOk] = want.html as [string, boolean]
    expect(caps.html.available).toBe(htmlOk)
    if (htmlOk) expect(caps.html.mode).toBe(mode)
    expect(caps.exe.available).toBe(want.exe)
    if ('pdfViewer' in want) expect(caps.pdfViewer).toBe(want.pdfViewer)
  })
  it('gives the exact refusal texts', () => {
    expect(analyzeExportOptions({ title: 'D', packageText: pkg({ documentSource: { assetPath: 'a.docx' } }, []) }).html.reason).toBe(
      '这种类型暂不支持导出 HTML。请导出原始格式。',
    )
    expect(analyzeExportOptions({ packageText: '{nope' }).exe.reason).toBe('这本书记录的数据已损坏，无法导出。')
    expect(analyzeExportOptions({ title: 'R', packageText: pkg({ sourceType: 'pdf' }, []) }).html.reason).toBe(
      '这个 PDF 是旧版本导入数据，既缺少原始 PDF 也没有页面图片，请重新导入该 PDF。',
    )
  })
  it('keeps at most 24 analyses, the oldest dropped first', () => {
    clearCapabilityCache()
    const analyze = (i: number) =>
      cachedCapability({ id: `b${i}`, updatedAt: 1, title: `T${i}`, packageText: pkg({ sourceType: 'image' }, []) })
    const first = analyze(0)
    expect(analyze(0)).toBe(first)
    for (let i = 1; i <= CAPABILITY_CACHE_LIMIT; i++) analyze(i)
    expect(analyze(0)).not.toBe(first)
  })
})

describe('3D flip-book package', () => {
  const manifestFiles = [
    'preview-host/index.html',
    'preview-host/scripts/x.js',
    'preview-host-engine/main.bundle.js',
    'canvas-bg/backgrounds.js',
  ]
  const baseConfig = {
    title: '',
    author: '',
    appIconUrl: '../assets/app-icon.png',
    loaderScript: './scripts/x.js',
    missing: './scripts/none.js',
    cdn: 'https://cdn.example/x.js',
    inline: 'data:image/png;base64,AA',
    bg: '../assets/bg/none.png',
    buttonItems: [
      { id: 'share', visible: true },
      { id: 'zoom', visible: true },
    ],
    contextMenuItems: [{ id: 'download' }],
    pdfImageManifest: { pageCount: 1, pages: [] },
  }
  let fetched: string[]
  beforeEach(() => {
    fetched = []
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        const rel = new URL(url).pathname.replace(/^\/qv-3dbook-runtime\//, '')
        fetched.push(rel)
        if (rel === 'runtime-manifest.json') return new Response(JSON.stringify({ files: [...manifestFiles, ''] }))
        if (rel === 'book-config-base.json') return new Response(JSON.stringify(baseConfig))
        if (rel === 'export-entry.html')
          return new Response('<title>电子书</title><meta name="author" content=""><h1 class="qv-loading-title" data-x="1">电子书</h1>')
        if (manifestFiles.includes(rel) && !rel.includes('gone')) return new Response(`// ${rel}`)
        return new Response('nope', { status: 404 })
      }),
    )
  })

  const book = (detail: boolean) => ({
    title: 'My <Book>',
    author: 'Ann',
    description: 'About',
    packageText: pkg(
      { sourceType: 'image-book', pdfImageManifest: { pageCount: 2, pages: pageEntries(2) } },
      detail ? pageFiles(2) : pageFiles(2).filter((f) => f.fileName.includes('/p')),
    ),
  })

  it('lists the manifest runtime files, the book files and the sidecars, nothing excluded', async () => {
    const built = await buildFlipbookPackage(book(true), () => {}, { useCoverIcon: false })
    const paths = built.files.map((f) => f.path)
    expect(new Set(paths).size).toBe(paths.length)
    expect(paths.filter((p) => manifestFiles.includes(p)).sort()).toEqual([...manifestFiles].sort())
    expect(paths.filter((p) => !manifestFiles.includes(p))).toEqual([
      'assets/page-images/page-0001-base.png',
      'assets/page-images/page-0001-detail.jpg',
      'assets/page-images/page-0002-base.png',
      'assets/page-images/page-0002-detail.jpg',
      '启动3D预览.bat',
      'serve-3d-preview.ps1',
      '版权声明.txt',
      '启动3D预览.sh',
      'serve-3d-preview.py',
      'assets/book-config.js',
      'index.html',
      '导出说明.txt',
    ])
    for (const excluded of ['export-entry.html', 'book-config-base.json', 'runtime-manifest.json']) expect(paths).not.toContain(excluded)
    expect(built.files.at(-1)!.text).toMatch(/用法：先双击「启动3D预览\.bat」.*\r\nLinux \/ macOS：在终端运行「sh 启动3D预览\.sh」/s)
    expect(built).toMatchObject({ title: 'My Book', author: 'Ann', pageCount: 2 })
  })

  it('writes the configuration with pages, blanked missing paths and hidden share buttons', async () => {
    const built = await buildFlipbookPackage(book(false), () => {}, { useCoverIcon: false, includeDetailImages: false })
    const js = built.files.find((f) => f.path === 'assets/book-config.js')!.text!
    expect(js.startsWith('window.__QV_BOOK_CONFIG__ = {')).toBe(true)
    expect(js.endsWith('};')).toBe(true)
    const config = JSON.parse(js.slice('window.__QV_BOOK_CONFIG__ = '.length, -1))
    expect(config.title).toBe('My Book')
    expect(config.fileName).toBe('My Book.html')
    expect(config.pdfImageManifest.pageCount).toBe(2)
    expect(config.pdfImageManifest.pages[0]).toEqual({
      annotations: [],
      base: '../assets/page-images/page-0001-base.png',
      baseHeight: 140,
      baseWidth: 100,
      detail: '../assets/page-images/page-0001-base.png',
      detailHeight: 280,
      detailWidth: 200,
      page: 1,
      textContent: '',
      textItems: [],
      textViewportHeight: 140,
      textViewportWidth: 100,
      viewportHeight: 280,
      viewportWidth: 200,
    })
    expect(built.files.some((f) => f.path.includes('-detail'))).toBe(false)
    expect(config.loaderScript).toBe('./scripts/x.js')
    expect(config.missing).toBe('')
    expect(config.bg).toBe('')
    expect(config.appIconUrl).toBe('')
    expect(config.cdn).toBe('https://cdn.example/x.js')
    expect(config.inline).toBe('data:image/png;base64,AA')
    expect(config.buttonItems).toEqual([
      { id: 'share', visible: false },
      { id: 'zoom', visible: true },
    ])
    expect(config.contextMenuItems).toEqual([{ id: 'download', visible: false }])
    const html = built.files.find((f) => f.path === 'index.html')!.text!
    expect(html).toBe('<title>My Book</title><meta name="author" content="Ann"><h1 class="qv-loading-title" data-x="1">My Book</h1>')
  })

  it('fails naming a runtime file that does not answer', async () => {
    manifestFiles.push('preview-host/gone.js')
    try {
      await expect(buildFlipbookPackage(book(true), () => {}, { useCoverIcon: false })).rejects.toThrow(/preview-host\/gone\.js.*HTTP 404/)
    } finally {
      manifestFiles.pop()
    }
  })

  it('renders from the PDF when entries are missing, and fails without a PDF asset', async () => {
    const partial = {
      title: 'P',
      packageText: pkg(
        { sourceType: 'pdf', pdfSource: { assetPath: 'src/b.pdf' }, pdfImageManifest: { pageCount: 10, pages: pageEntries(3) } },
        pageFiles(3),
      ),
    }
    await expect(buildFlipbookPackage(partial)).rejects.toThrow('这本书刊只缓存了封面，而且找不到原始 PDF 数据，请重新导入后再导出。')
  })
})

describe('package pieces', () => {
  it('blanks only mapped paths that were not written', () => {
    const written = new Set(['preview-host/scripts/x.js', 'assets/a.png'])
    expect(
      blankMissingAssetPaths(
        { a: ['./scripts/x.js', './scripts/y.js', '../assets/a.png', 'assets/b.png', 'plain', '//cdn/x', 'blob:x', ' '] },
        written,
      ),
    ).toEqual({ a: ['./scripts/x.js', '', '../assets/a.png', '', 'plain', '//cdn/x', 'blob:x', ' '] })
  })
  it('rewrites only the exact entry-page forms, escaped', () => {
    const t = '<TITLE>x</TITLE><meta name="description" content="d"><meta content="z" name="author"><meta property="og:title" content="t">'
    expect(rewriteExportEntryHtml(t, 'A&"B', 'au', 'de<s>')).toBe(
      '<TITLE>A&amp;&quot;B</TITLE><meta name="description" content="de&lt;s&gt;"><meta content="z" name="author"><meta property="og:title" content="A&amp;&quot;B">',
    )
  })
  it('wraps a PNG into an ICO with the right size bytes', () => {
    const png = (w: number, h: number) => {
      const b = new Uint8Array(40)
      b.set([137, 80, 78, 71, 13, 10, 26, 10])
      const v = new DataView(b.buffer)
      v.setUint32(16, w)
      v.setUint32(20, h)
      return b
    }
    const ico = buildIcoFromPng(png(256, 256))
    expect(ico.length).toBe(62)
    expect([...ico.slice(0, 10)]).toEqual([0, 0, 1, 0, 1, 0, 0, 0, 0, 0])
    expect([...ico.slice(10, 22)]).toEqual([1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0])
    expect([...buildIcoFromPng(png(48, 48)).slice(6, 8)]).toEqual([48, 48])
    expect([...buildIcoFromPng(png1x1).slice(6, 8)]).toEqual([1, 1])
  })
  it('writes the notes with a BOM and CR LF lines, and summarises the settings', () => {
    expect(
      buildExportNotes([
        ['书名', 'A'],
        ['页数', 3],
      ]),
    ).toBe('\uFEFF书名：A\r\n页数：3\r\n')
    expect(describeExportSettings({})).toBe('高清图层：包含，分享/下载入口：关闭，应用图标：封面，页数：整本')
    expect(describeExportSettings({ includeDetailImages: false, allowShareButtons: true, customIconBytes: new Uint8Array(1) })).toBe(
      '高清图层：不包含，分享/下载入口：开放，应用图标：自选图片，页数：整本',
    )
    expect(describeExportSettings({ useCoverIcon: false })).toContain('应用图标：未使用封面')
  })
  it('carries the sidecars byte for byte as the runtime folder holds them', () => {
    const files = loadExportSidecars()
    for (const f of files) expect(Buffer.from(f.bytes!).equals(readFileSync(path.join(runtimeDir, f.path)))).toBe(true)
    const bat = files.find((f) => f.path === '启动3D预览.bat')!.bytes!
    expect(bat.length).toBe(192)
    expect(new TextDecoder().decode(bat)).toBe(
      '@echo off\nsetlocal\ncd /d "%~dp0"\n"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe" -NoLogo -NoProfile -ExecutionPolicy Bypass -File "%~dp0serve-3d-preview.ps1"\nif errorlevel 1 pause\n',
    )
    expect(() => loadExportSidecars({ '启动3D预览.bat': '' })).toThrow(/启动3D预览\.bat/)
    // The PowerShell server cannot run here; its fixed texts are checked as written.
    const ps1 = new TextDecoder().decode(files.find((f) => f.path === 'serve-3d-preview.ps1')!.bytes!)
    for (const line of [
      '$head = "HTTP/1.1 $code $text`r`nContent-Type: $type`r`nContent-Length: $($body.Length)`r`nCache-Control: no-store`r`nConnection: close`r`n`r`n"',
      'Write-Host "3D preview server started: $prefix"',
      "Write-Host 'Opening browser. Close this window to stop the local server.'",
      "Send-Response $stream 500 'Internal Server Error' 'text/plain; charset=utf-8' ([System.Text.Encoding]::UTF8.GetBytes('invalid path'))",
      "Send-Response $stream 404 'Not Found' 'text/plain; charset=utf-8' ([System.Text.Encoding]::UTF8.GetBytes('Not Found'))",
      "$listener = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Parse('127.0.0.1'), $Port)",
      'if ($client.Available -gt 0) {',
    ])
      expect(ps1).toContain(line)
  })
})

describe('writeExportFiles', () => {
  // 100,001 bytes: not a multiple of 3, and larger than one encoding slice.
  const big = new Uint8Array(100_001).map((_, i) => (i * 7 + 3) & 0xff)

  it('stages the files in one session and commits the folder; each base64 stays one valid text', async () => {
    const written = new Map<string, string>()
    const calls = fakeShell({
      zeft_export_start: () => 'S1',
      zeft_export_write_batch: (a) => {
        for (const f of stagedWrites('zeft_export_write_batch', a)) written.set(f.path, f.dataBase64)
        return null
      },
      zeft_export_commit_directory: (a) => `${a.targetDir}/My_Book-3D电子书离线包`,
    })
    setExportFolder('/tmp/out')
    const lines: string[] = []
    const path = await writeExportFiles(
      'My Book-3D电子书离线包',
      [
        { path: './a/../x.bin', bytes: big },
        { path: '/a//x.bin', bytes: new Uint8Array([1]) },
        { path: 'n.txt', text: '中' },
        { path: '', bytes: big },
      ],
      (t) => lines.push(t),
    )
    expect(path).toBe('/tmp/out/My_Book-3D电子书离线包')
    expect(getLastWrittenPath()).toBe(path)
    expect(calls.map((c) => c.command)).toEqual(['zeft_export_start', 'zeft_export_write_batch', 'zeft_export_commit_directory'])
    expect([...written.keys()]).toEqual(['a/x.bin', 'n.txt'])
    expect(written.get('a/x.bin')).toBe(Buffer.from(big).toString('base64'))
    expect(Buffer.from(base64ToBytes(written.get('a/x.bin')!)).equals(Buffer.from(big))).toBe(true)
    expect(written.get('n.txt')).toBe('5Lit')
    // Every file is named, though one call carries them.
    expect(lines).toEqual(['正在写入 a/x.bin', '正在写入 n.txt', '正在生成文件夹…'])
  })

  it('writes a large file alone and names each file with the share written before it', async () => {
    const sent: string[][] = []
    fakeShell({
      zeft_export_start: () => 'S3',
      zeft_export_write: (a) => {
        sent.push([String(a.path)])
        return null
      },
      zeft_export_write_batch: (a) => {
        sent.push(a.paths as string[])
        return null
      },
      zeft_export_commit_directory: () => '/tmp/out/B',
    })
    setExportFolder('/tmp/out')
    const huge = new Uint8Array(WRITE_BATCH_LIMITS.aloneFrom)
    const lines: [string, number | undefined][] = []
    await writeExportFiles(
      'B',
      [
        { path: 'a', text: 'a' },
        { path: 'b', text: 'b' },
        { path: 'page.jpg', bytes: huge },
        { path: 'c', text: 'c' },
      ],
      (t, f) => lines.push([t, f]),
    )
    expect(sent).toEqual([['a', 'b'], ['page.jpg'], ['c']])
    expect(lines).toEqual([
      ['正在写入 a', 0],
      ['正在写入 b', 0.25],
      ['正在写入 page.jpg', 0.5],
      ['正在写入 c', 0.75],
      ['正在生成文件夹…', 0.95],
    ])
  })

  it('cancels the session when a batch is refused and commits nothing', async () => {
    const calls = fakeShell({
      zeft_export_start: () => 'S4',
      zeft_export_write_batch: () => {
        throw new Error('导出文件路径非法：a:b')
      },
      zeft_export_cancel: () => null,
    })
    setExportFolder('/tmp/out')
    await expect(
      writeExportFiles('B', [
        { path: 'a', text: 'a' },
        { path: 'b', text: 'b' },
      ]),
    ).rejects.toThrow('导出文件路径非法：a:b')
    expect(calls.map((c) => c.command)).toEqual(['zeft_export_start', 'zeft_export_write_batch', 'zeft_export_cancel'])
  })

  it('cancels the session when a commit fails and reports that failure', async () => {
    const calls = fakeShell({
      zeft_export_start: () => 'S2',
      zeft_export_write: () => null,
      zeft_export_commit_directory: () => {
        throw new Error('保存位置不可用：/nope 不是已存在的目录。')
      },
      zeft_export_cancel: () => {
        throw new Error('ignored')
      },
    })
    setExportFolder('/nope')
    await expect(writeExportFiles('B', [{ path: 'a', bytes: new Uint8Array([1]) }])).rejects.toThrow(
      '保存位置不可用：/nope 不是已存在的目录。',
    )
    expect(calls.at(-1)).toEqual({ command: 'zeft_export_cancel', args: { session: 'S2' } })
  })

  it('without a folder packs one zip saved through the save path', async () => {
    let saved = ''
    fakeShell({
      save_exported_file: (a) => {
        saved = String(a.dataBase64)
        return `${a.path}`
      },
    })
    const { setExportTargetPath } = await import('../sharefile/saveExport')
    setExportTargetPath('/tmp/My Book-3D电子书离线包.zip')
    const out = await writeExportFiles('My Book-3D电子书离线包', [
      { path: 'b.bin', bytes: big },
      { path: 'index.html', text: '<p>' },
    ])
    expect(out).toBe('/tmp/My Book-3D电子书离线包.zip')
    const zip = unzipSync(base64ToBytes(saved))
    expect(Object.keys(zip)).toEqual(['b.bin', 'index.html'])
    expect(Buffer.from(zip['b.bin']).equals(Buffer.from(big))).toBe(true)
    expect(strFromU8(zip['index.html'])).toBe('<p>')
  })

  it('refuses an empty list', async () => {
    await expect(writeExportFiles('x', [{ path: '../', bytes: new Uint8Array(1) }])).rejects.toThrow('没有可写出的文件。')
  })
})

describe('exportBookProgram', () => {
  beforeEach(() => resetToolchainStatus())
  // Files of `size` bytes: at the batch limit's size each goes in a call of its own.
  const builder =
    (n: number, size = 1) =>
    async () => ({
      files: Array.from({ length: n }, (_, i) => ({ path: `f${i}`, bytes: new Uint8Array(size) })),
      title: 'T',
      author: '',
      pageCount: n,
    })
  const toolchain = () => ({ available: true, packerPath: '/p', runnerPath: '/r', reason: null })

  it('reports every 25th file and the last, then packs to the default path', async () => {
    const calls = fakeShell({
      zeft_toolchain_status: toolchain,
      zeft_export_start: () => 'S',
      zeft_export_write_batch: () => null,
      zeft_default_output_path: (a) => `/home/u/Downloads/${a.title}.exe`,
      zeft_export_finish: (a) => a.outputPath,
    })
    const lines: [string, number | undefined][] = []
    const out = await exportBookProgram({ title: 'Book' }, (t, f) => lines.push([t, f]), null, {}, builder(520))
    expect(out).toBe('/home/u/Downloads/T.exe')
    // Batches of 256: each reports the multiples of 25 it passed, the last one the end too.
    const expected = [...Array.from({ length: 20 }, (_, i) => (i + 1) * 25), 520]
    expect(lines.filter(([t]) => t.startsWith('正在写入工程文件'))).toEqual(
      expected.map((n) => [`正在写入工程文件 ${n}/520…`, 0.72 + (0.23 * n) / 520]),
    )
    expect(calls.filter((c) => c.command === 'zeft_export_write_batch')).toHaveLength(3)
    expect(lines.at(-2)).toEqual(['正在加密打包 EXE（页面较多时需要几分钟）…', 0.95])
    expect(lines.at(-1)).toEqual(['已完成。', 1])
    expect(calls.find((c) => c.command === 'zeft_export_start')!.args).toEqual({ title: 'Book' })
  })

  it('cancels the session after a failed finish and shows the native text', async () => {
    const calls = fakeShell({
      zeft_toolchain_status: toolchain,
      zeft_export_start: () => 'S',
      zeft_export_write_batch: () => null,
      zeft_export_finish: () => {
        throw new Error('ZEFT 加密 EXE 打包 超过 1800 秒未返回，已终止进程树。')
      },
      zeft_export_cancel: () => null,
    })
    await expect(exportBookProgram({}, () => {}, '/o/x.exe', {}, builder(2))).rejects.toThrow(
      'ZEFT 加密 EXE 打包 超过 1800 秒未返回，已终止进程树。',
    )
    expect(calls.find((c) => c.command === 'zeft_export_start')!.args).toEqual({ title: 'qvbook' })
    expect(calls.at(-1)).toEqual({ command: 'zeft_export_cancel', args: { session: 'S' } })
  })

  it('stops at the next call when cancelled and leaves no session', async () => {
    const cancel = { cancelled: false }
    let writes = 0
    const calls = fakeShell({
      zeft_toolchain_status: toolchain,
      zeft_export_start: () => 'S',
      zeft_export_cancel: () => null,
      zeft_export_write: () => {
        if (++writes === 3) cancel.cancelled = true
        return null
      },
    })
    await expect(exportBookProgram({}, () => {}, '/o/x.exe', {}, builder(10, WRITE_BATCH_LIMITS.aloneFrom), cancel)).rejects.toThrow(
      '导出已取消。',
    )
    expect(writes).toBe(3)
    expect(calls.some((c) => c.command === 'zeft_export_finish')).toBe(false)
    expect(calls.at(-1)!.command).toBe('zeft_export_cancel')
  })

  it('stops while the package is built when cancelled there, before any write', async () => {
    const cancel = { cancelled: false }
    const calls = fakeShell({ zeft_toolchain_status: toolchain, zeft_export_start: () => 'S', zeft_export_cancel: () => null })
    let rendered = 0
    const slowBuilder = async (_r: unknown, progress: (t: string, f?: number) => void) => {
      for (let page = 1; page <= 5; page++) {
        progress(`正在渲染第 ${page}/5 页`, page / 5)
        if (++rendered === 2) cancel.cancelled = true
      }
      return builder(1)()
    }
    await expect(exportBookProgram({}, () => {}, '/o/x.exe', {}, slowBuilder, cancel)).rejects.toThrow('导出已取消。')
    expect(rendered).toBe(2)
    expect(calls.map((c) => c.command)).toEqual(['zeft_toolchain_status', 'zeft_export_start', 'zeft_export_cancel'])
  })

  it.each([
    // before, after, total: the counts reported
    [0, 256, 520, [25, 50, 75, 100, 125, 150, 175, 200, 225, 250]],
    [512, 520, 520, [520]],
    [0, 24, 60, []],
    [24, 25, 60, [25]],
    [25, 26, 60, []],
    [49, 76, 76, [50, 75, 76]],
    [0, 50, 50, [25, 50]],
    [0, 3, 3, [3]],
  ])('a write batch from %i to %i of %i files reports %j', (before, after, total, expected) => {
    expect(writeProgressCounts(before, after, total)).toEqual(expected)
  })

  it('reports the 25th, the 50th and the last file when one call carries all 51', async () => {
    const calls = fakeShell({
      zeft_toolchain_status: toolchain,
      zeft_export_start: () => 'S',
      zeft_export_write_batch: () => null,
      zeft_export_finish: (a) => a.outputPath,
    })
    const lines: string[] = []
    await exportBookProgram({}, (t) => lines.push(t), '/o/x.exe', {}, builder(51))
    expect(calls.filter((c) => c.command === 'zeft_export_write_batch')).toHaveLength(1)
    expect(lines.filter((t) => t.startsWith('正在写入工程文件'))).toEqual([
      '正在写入工程文件 25/51…',
      '正在写入工程文件 50/51…',
      '正在写入工程文件 51/51…',
    ])
  })

  it('refuses without the packer, before any session', async () => {
    const calls = fakeShell({ zeft_toolchain_status: () => ({ available: false, packerPath: '', runnerPath: '', reason: '' }) })
    await expect(exportBookProgram({}, () => {}, null, {}, builder(1))).rejects.toThrow('ZEFT 打包器未就位。')
    expect(calls.map((c) => c.command)).toEqual(['zeft_toolchain_status'])
  })
})

it('base64 of the shared helper matches for sizes around the slice', () => {
  for (const n of [0, 1, 2, 32_768, 32_769, 32_770, 65_537]) {
    const bytes = new Uint8Array(n).map((_, i) => i & 0xff)
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'))
  }
})
