import { afterEach, describe, expect, it } from 'vitest'
import { strFromU8, strToU8, zipSync } from 'fflate'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { base64ToBytes, bytesToBase64 } from '../bookfiles/base64'
import { clearExportTargets, setExportFolder, setExportSavePath } from './exportWriter'
import { buildLinkLandingHtml, buildLinkLandingPackage } from './linkLanding'
import { registerPackageBuilder } from './exportRegistry'
import { buildFlipbookPackage } from './flipbookPackage'
import { buildLiteReaderHtml } from './liteReader'
import { exportSourcePackage } from './sourceExport'
import { stagedWrites } from '../testing/exportStaging'

// A native side that stages files and commits them as a folder; every call recorded.
function stagingShell() {
  const calls: string[] = []
  const staged: Record<string, string> = {}
  const client: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
      calls.push(command)
      if (command === 'zeft_export_start') return 'S' as T
      if (command === 'zeft_export_write' || command === 'zeft_export_write_batch') {
        for (const f of stagedWrites(command, args)) staged[f.path] = strFromU8(base64ToBytes(f.dataBase64))
        return null as T
      }
      if (command === 'zeft_export_commit_directory') return `${String(args.targetDir)}/${String(args.folderName)}` as T
      throw new Error(`unexpected ${command}`)
    },
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
  }
  setShellClient(client)
  return { calls, staged }
}

afterEach(() => {
  setShellClient(null)
  clearExportTargets()
})

const b64 = (s: string) => btoa(s)
const zipB64 = (entries: Record<string, string>) =>
  bytesToBase64(zipSync(Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, strToU8(v)]))))
const ebook = (title: string, format: string, data: string) => ({
  title,
  packageText: JSON.stringify({
    magic: 'qv-3dbook-vyl',
    request: { epubSource: { assetPath: `book.${format}`, format } },
    files: [{ kind: 'epub-source', fileName: `book.${format}`, data }],
  }),
})

describe('exportSourcePackage', () => {
  const written: [string, Record<string, unknown>, string, Record<string, string>][] = [
    [
      'HTML book: its own files',
      {
        title: 'Site',
        packageText: JSON.stringify({
          magic: 'qv-3dbook-vyl',
          request: { sourceType: 'html' },
          files: [
            { fileName: 'index.html', data: b64('<p>a</p>') },
            { fileName: 'css/a.css', data: 'cHt9' },
          ],
        }),
      },
      '/out/Site-HTML源码',
      { 'index.html': '<p>a</p>', 'css/a.css': 'p{}' },
    ],
    [
      'EPUB: the container unpacked, folders skipped',
      ebook('Novel', 'epub', zipB64({ mimetype: 'application/epub+zip', 'OEBPS/': '', 'OEBPS/ch1.xhtml': '<html/>' })),
      '/out/Novel-电子书源码',
      { mimetype: 'application/epub+zip', 'OEBPS/ch1.xhtml': '<html/>' },
    ],
    [
      'CBZ: the images unpacked',
      ebook('Comic', 'cbz', zipB64({ '01.png': 'one', '02.png': 'two' })),
      '/out/Comic-电子书源码',
      { '01.png': 'one', '02.png': 'two' },
    ],
  ]
  it.each(written)('%s', async (_name, record, folder, files) => {
    const { staged } = stagingShell()
    setExportFolder('/out')
    expect(await exportSourcePackage(record)).toBe(folder)
    expect(staged).toEqual(files)
  })

  const refused: [string, Record<string, unknown>, string][] = [
    [
      'MOBI',
      ebook('M', 'mobi', b64('BOOKMOBI')),
      'MOBI 是压缩的专有格式，没有可直接编辑的 HTML 源码。请取消“只要解包源码”改用阅读器成品，或导出原始格式。',
    ],
    [
      'EPUB with a ".." entry',
      ebook('Evil', 'epub', zipB64({ 'OEBPS/a.xhtml': 'a', '../../escape.txt': 'x' })),
      '电子书容器里有指向容器以外的条目（../../escape.txt），已拒绝解包。',
    ],
    [
      'EPUB with an absolute entry',
      ebook('Evil', 'epub', zipB64({ '/etc/passwd': 'x' })),
      '电子书容器里有指向容器以外的条目（/etc/passwd），已拒绝解包。',
    ],
    [
      'EPUB with a backslash ".." entry',
      ebook('Evil', 'epub', zipB64({ 'a\\..\\..\\x': 'x' })),
      '电子书容器里有指向容器以外的条目（a\\..\\..\\x），已拒绝解包。',
    ],
    ['damaged container', ebook('Bad', 'epub', b64('not a zip at all')), '电子书容器已损坏，无法解出 HTML 源码。'],
    ['empty container', ebook('Empty', 'epub', zipB64({ 'dir/': '' })), '电子书容器里没有可用文件。'],
  ]
  it.each(refused)('refuses %s before any session', async (_name, record, text) => {
    const { calls } = stagingShell()
    setExportFolder('/out')
    await expect(exportSourcePackage(record)).rejects.toThrow(text)
    expect(calls).toEqual([])
  })
})

describe('link landing page', () => {
  // A native save that keeps the page's text.
  function savingShell() {
    const saves: { path: string; text: string }[] = []
    setShellClient({
      inStudioShell: () => true,
      invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
        if (command !== 'save_exported_file') throw new Error(`unexpected ${command}`)
        saves.push({ path: String(args.path), text: strFromU8(base64ToBytes(String(args.dataBase64))) })
        return args.path as T
      },
      listen: async () => () => {},
      saveDialog: async () => null,
      convertFileSrc: (p) => p,
    })
    return saves
  }
  const link = (title: string, url: string, extra: Record<string, unknown> = {}) => ({
    title,
    packageText: JSON.stringify({ magic: 'qv-link-book', url, ...extra }),
  })

  it('is saved as one HTML file named after the title, the address and site shown', async () => {
    const saves = savingShell()
    setExportSavePath('/out/Site.html')
    const lines: string[] = []
    expect(await exportSourcePackage(link('Site', 'https://books.example.org/b/1'), (t) => lines.push(t))).toBe('/out/Site.html')
    expect(lines).toEqual(['正在生成网址落地页…'])
    const html = saves[0].text
    expect(html).toContain('<title>Site</title>')
    expect(html).toContain('var ADDRESS = "https://books.example.org/b/1";')
    expect(html).toContain('正在本程序内打开 <b>books.example.org</b>…')
    expect(html).toContain('这是一本线上书刊，内容保存在 books.example.org，阅读需要联网；本文件本身可离线打开。')
    expect(html).toContain('<a id="go" href="https://books.example.org/b/1" target="_blank" rel="noopener noreferrer">点这里打开</a>')
  })

  it('escapes every inserted text: a title and an address that try to close the script', () => {
    const html = buildLinkLandingHtml({
      title: '</script><img src=x onerror=alert(1)>',
      author: 'A "quoted" & <b>',
      url: 'https://e.org/?q=</script><script>alert(1)</script>',
    })
    expect(html).not.toContain('<img src=x')
    expect(html).toContain('<title>&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;</title>')
    expect(html).toContain('content="A &quot;quoted&quot; &amp; &lt;b&gt;"')
    expect(html).toContain('var ADDRESS = "https://e.org/?q=\\u003c/script>\\u003cscript>alert(1)\\u003c/script>";')
    expect(html.match(/<script>/g)).toHaveLength(1)
    expect(html.match(/<\/script>/g)).toHaveLength(1)
  })

  const icons: [string, string, string][] = [
    ['an icon path', 'https://e.org/c.png', '<link rel="icon" type="image/png" href="./assets/app-icon.png">'],
    ['an http cover without icon', 'https://e.org/c.png', '<link rel="icon" href="https://e.org/c.png">'],
    ['a data cover without icon', 'data:image/png;base64,AAAA', ''],
  ]
  it.each(icons)('icon link with %s', (name, coverUrl, expected) => {
    const html = buildLinkLandingHtml(
      { title: 'T', url: 'https://e.org/', coverUrl },
      name === 'an icon path' ? './assets/app-icon.png' : '',
    )
    const found = /<link rel="icon"[^>]*>/.exec(html)?.[0] ?? ''
    expect(found).toBe(expected)
  })

  it('names no site when the address does not parse', () => {
    expect(buildLinkLandingHtml({ title: 'T', url: 'not a url' })).toContain('正在本程序内打开 <b>外部网站</b>…')
  })

  it('in a book program, asks to open the online book only after the reader stub heard the page is ready', () => {
    const html = buildLinkLandingHtml({ title: 'T', url: 'https://e.org/book' })
    document.body.innerHTML = /<main>[\s\S]*<\/main>/.exec(html)![0]
    const script = /<script>([\s\S]*)<\/script>/.exec(html)![1]
    const posted: string[] = []
    const win = window as unknown as { ipc?: { postMessage(text: string): void } }
    win.ipc = { postMessage: (text) => posted.push(text.startsWith('{') ? JSON.parse(text).type : text) }
    // The stub's own script, injected at document start, signals readiness on DOMContentLoaded.
    const ready = () => win.ipc!.postMessage('zeft:book-ready')
    document.addEventListener('DOMContentLoaded', ready, { once: true })
    Object.defineProperty(document, 'readyState', { value: 'loading', configurable: true })
    try {
      new Function(script)()
      expect(posted).toEqual([])
      document.dispatchEvent(new Event('DOMContentLoaded'))
      expect(posted).toEqual(['zeft:book-ready', 'zeft-open-online'])
    } finally {
      delete (document as unknown as { readyState?: string }).readyState
      delete win.ipc
      document.body.innerHTML = ''
    }
  })
})

describe('lite HTML reader', () => {
  const png = (seed: number) => {
    // A real 1×1 PNG with one byte changed in its (unchecked) tEXt-free tail is enough: only the bytes travel.
    const bytes = base64ToBytes('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==')
    bytes[bytes.length - 1] ^= seed
    return bytesToBase64(bytes)
  }
  const album = {
    title: 'Album',
    author: 'A <b>',
    packageText: JSON.stringify({
      magic: 'qv-3dbook-vyl',
      request: {
        sourceType: 'image-book',
        pdfImageManifest: { pages: [1, 2].map((n) => ({ page: n, basePath: `p${n}.png`, baseWidth: 300, baseHeight: 420 })) },
      },
      files: [
        { kind: 'page', fileName: 'p1.png', mimeType: 'image/png', data: png(1) },
        { kind: 'page', fileName: 'p2.png', mimeType: 'image/png', data: png(2) },
        { kind: 'cover', fileName: 'c.jpg', mimeType: 'image/jpeg', data: b64('jpeg-cover') },
      ],
    }),
  }

  it('refuses an album whose page entries have no image data with its own text, before any session', async () => {
    const { calls } = stagingShell()
    setExportFolder('/out')
    const bare = JSON.parse(album.packageText)
    bare.files = bare.files.filter((f: { kind: string }) => f.kind !== 'page')
    await expect(exportSourcePackage({ ...album, packageText: JSON.stringify(bare) })).rejects.toThrow('这本书刊没有可导出的页面。')
    expect(calls).toEqual([])
  })

  it('writes the page images, the cover, the entry page and the sidecars as one folder', async () => {
    const { staged } = stagingShell()
    setExportFolder('/out')
    const lines: string[] = []
    expect(await exportSourcePackage(album, (t) => lines.push(t), { useCoverIcon: false })).toBe('/out/Album-HTML阅读包')
    const names = Object.keys(staged)
    expect(names[0]).toBe('index.html')
    expect(names).toEqual(
      expect.arrayContaining([
        'assets/pages/page-0001.png',
        'assets/pages/page-0002.png',
        'assets/cover.jpg',
        '启动3D预览.sh',
        'serve-3d-preview.py',
      ]),
    )
    expect(names).not.toContain('favicon.ico')
    expect(names).not.toContain('导出说明.txt')
    expect(lines).toContain('正在生成 HTML 阅读包…')
    const html = staged['index.html']
    expect(html).toContain('<img class="pg" loading="lazy" src="assets/pages/page-0002.png" alt="第 2 页" width="300" height="420">')
    expect(html).toContain('<link rel="icon" href="assets/cover.jpg">')
    expect(html).toContain('<span>A b</span>')
  })

  it('escapes the title and keeps the page list inside its script', () => {
    const html = buildLiteReaderHtml('</script><i>x', { author: '' }, [{ src: 'a</script>.png', w: 0, h: 0 }])
    expect(html).toContain('<title>&lt;/script&gt;&lt;i&gt;x</title>')
    expect(html).toContain('var PAGES = [{"src":"a\\u003c/script>.png","w":0,"h":0}];')
    expect(html).toContain('<img class="pg" loading="lazy" src="a&lt;/script&gt;.png" alt="第 1 页">')
    expect(html.match(/<\/script>/g)).toHaveLength(1)
  })
})

describe('link landing package (book programs of link books)', () => {
  const record = {
    title: '',
    author: '',
    packageText: JSON.stringify({
      magic: 'qv-link-book',
      url: 'https://e.org/b',
      title: 'Web Book',
      coverUrl: 'data:image/png;base64,AAAA',
    }),
  }

  it('holds the landing page and the notes; the 3D builder hands link books to it', async () => {
    registerPackageBuilder('landing', buildLinkLandingPackage)
    const built = await buildFlipbookPackage(record, () => {}, { useCoverIcon: false })
    expect(built.title).toBe('Web Book')
    expect(built.pageCount).toBe(0)
    expect(built.files.map((f) => f.path)).toEqual(['index.html', '导出说明.txt'])
    expect(built.files[0].text).toContain('var ADDRESS = "https://e.org/b";')
    expect(built.files[0].text).not.toContain('rel="icon"')
    expect(built.files[1].text).toBe(
      '\uFEFF名称：Web Book\r\n类型：线上书刊（网址落地页）\r\n网址：https://e.org/b\r\n' +
        '阅读方式：打开后点“打开书刊”按钮联网访问线上内容；断网时仍可打开这张落地页看到书名与网址。\r\n' +
        '导出设置：高清图层：包含，分享/下载入口：关闭，应用图标：未使用封面，页数：整本\r\n',
    )
  })

  it('goes on without icons when the cover cannot be made into one', async () => {
    const lines: string[] = []
    const built = await buildLinkLandingPackage(record, (t) => lines.push(t))
    expect(lines[0]).toBe('正在准备封面图标…')
    expect(lines[1]).toMatch(/^封面图标不可用，成品改用默认图标：/)
    expect(built.files.map((f) => f.path)).toEqual(['index.html', '导出说明.txt'])
  })
})
