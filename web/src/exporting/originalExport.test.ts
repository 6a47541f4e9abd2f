import { afterEach, describe, expect, it } from 'vitest'
import { strFromU8, unzipSync } from 'fflate'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { base64ToBytes } from '../bookfiles/base64'
import { uniqueArchivePath } from './archivePaths'
import { clearExportTargets, getLastWrittenPath, setExportSavePath } from './exportWriter'
import { exportOriginalFormat } from './originalExport'
import { saveDialogFor, withSavedSuffix } from './exportDialog'
import { programSuffix } from './bookProgramExport'
import { analyzeExportOptions } from './exportOptions'

// The native save: every file handed to it, with its path and bytes.
function recordingShell() {
  const saves: { path: string; bytes: Uint8Array }[] = []
  const client: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
      if (command !== 'save_exported_file') throw new Error(`unexpected ${command}`)
      saves.push({ path: String(args.path), bytes: base64ToBytes(String(args.dataBase64)) })
      return args.path as T
    },
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
  }
  setShellClient(client)
  return saves
}

afterEach(() => {
  setShellClient(null)
  clearExportTargets()
})

const b64 = (s: string) => btoa(s)
const pkg = (request: Record<string, unknown>, files: { kind?: string; fileName: string; mimeType?: string; data: string }[]) =>
  JSON.stringify({ magic: 'qv-3dbook-vyl', request, files })

describe('exportOriginalFormat', () => {
  // record, the name the save is offered, the text of the saved file (or of each zip entry)
  const cases: [string, Record<string, unknown>, string, string | Record<string, string>][] = [
    [
      'link book: an internet shortcut without line breaks in the address',
      { title: 'Site', packageText: JSON.stringify({ magic: 'qv-link-book', url: 'https://example.org/b' }) },
      'Site.url',
      '[InternetShortcut]\r\nURL=https://example.org/b\r\n',
    ],
    [
      'pdf: the source file under the title',
      {
        title: 'Paper',
        packageText: pkg({ sourceType: 'pdf', pdfSource: { assetPath: 'src/b.pdf' } }, [
          { fileName: 'src/b.pdf', mimeType: 'application/pdf', data: b64('%PDF-1.7 body') },
        ]),
      },
      'Paper.pdf',
      '%PDF-1.7 body',
    ],
    [
      'e-book: the first epub-source asset when the request names none',
      {
        title: 'Novel',
        packageText: pkg({ sourceType: 'epub' }, [
          { kind: 'epub-source', fileName: 'x/novel.fb2', mimeType: 'application/x-fictionbook+xml', data: b64('<FictionBook/>') },
        ]),
      },
      'Novel.fb2',
      '<FictionBook/>',
    ],
    [
      'word document: extension from the MIME type when the name has none',
      {
        title: 'Memo',
        packageText: pkg({ documentSource: { assetPath: 'memo', format: 'docx' } }, [
          { fileName: 'memo', mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', data: b64('PK-docx') },
        ]),
      },
      'Memo.docx',
      'PK-docx',
    ],
    [
      'html book with one file: saved under its own (sanitised) name',
      {
        title: 'Page',
        packageText: pkg({ sourceType: 'html' }, [{ fileName: 'site/index.html', mimeType: 'text/html', data: b64('<p>hi</p>') }]),
      },
      'site index.html',
      '<p>hi</p>',
    ],
    [
      'html book with several files: one zip of them',
      {
        title: 'Site',
        packageText: pkg({ sourceType: 'html' }, [
          { fileName: 'index.html', data: b64('<a href="b.html">b</a>') },
          { fileName: 'css/a.css', data: b64('p{}') },
        ]),
      },
      'Site-HTML源码.zip',
      { 'index.html': '<a href="b.html">b</a>', 'css/a.css': 'p{}' },
    ],
    [
      'image book: detail images first, missing pages skipped, numbered by page',
      {
        title: 'Album',
        packageText: pkg(
          {
            sourceType: 'image-book',
            pdfImageManifest: { pages: [{ basePath: 'p1.png', detailPath: 'd1.jpg' }, { basePath: 'gone.png' }, { basePath: 'p3.png' }] },
          },
          [
            { kind: 'page', fileName: 'p1.png', data: b64('base1') },
            { kind: 'page', fileName: 'd1.jpg', data: b64('detail1') },
            { kind: 'page', fileName: 'p3.png', data: b64('base3') },
          ],
        ),
      },
      'Album-页面图片.zip',
      { 'pages/page-0001.jpg': 'detail1', 'pages/page-0003.png': 'base3' },
    ],
  ]
  it.each(cases)('%s', async (_name, record, fileName, content) => {
    const saves = recordingShell()
    setExportSavePath(`/out/${fileName}`)
    const lines: string[] = []
    const where = await exportOriginalFormat(record, (text) => lines.push(text))
    expect(where).toBe(`/out/${fileName}`)
    expect(getLastWrittenPath()).toBe(`/out/${fileName}`)
    expect(lines.at(-1)).toBe(`已写出：/out/${fileName}`)
    expect(saves).toHaveLength(1)
    if (typeof content === 'string') expect(strFromU8(saves[0].bytes)).toBe(content)
    else {
      const entries = Object.fromEntries(Object.entries(unzipSync(saves[0].bytes)).map(([p, b]) => [p, strFromU8(b)]))
      expect(entries).toEqual(content)
    }
  })

  const refusals: [string, Record<string, unknown>, string][] = [
    [
      'pdf without its source file',
      { title: 'Old', packageText: pkg({ sourceType: 'pdf' }, [{ fileName: 'cover.png', data: b64('c') }]) },
      '这个 PDF 是旧版本导入数据，缺少原始 PDF 文件，请重新导入。',
    ],
    ['damaged record', { title: 'Bad', packageText: '{not json' }, '这本书记录的数据已损坏，无法导出。'],
    [
      'image book whose pages are all missing',
      {
        title: 'Gone',
        packageText: pkg({ sourceType: 'image-book', pdfImageManifest: { pages: [{ basePath: 'x.png' }] } }, [
          { kind: 'page', fileName: 'y.png', data: b64('y') },
        ]),
      },
      '这本书刊没有可导出的页面图片。',
    ],
  ]
  it.each(refusals)('refuses a %s and writes nothing', async (_name, record, text) => {
    const saves = recordingShell()
    setExportSavePath('/out/x')
    await expect(exportOriginalFormat(record)).rejects.toThrow(text)
    expect(saves).toEqual([])
  })
})

describe('uniqueArchivePath', () => {
  const cases: [string[], string[]][] = [
    [
      ['a.html', 'a.html', 'a.html'],
      ['a.html', 'a-2.html', 'a-3.html'],
    ],
    [
      ['Page.HTML', 'Page.HTML'],
      ['Page.HTML', 'Page-2.html'],
    ],
    [
      ['', '../'],
      ['index.html', 'index-2.html'],
    ],
    [
      ['dir.v1/README', 'dir.v1/README'],
      ['dir.v1/README', 'dir.v1/README-2'],
    ],
    [
      ['.hidden', '.hidden'],
      ['.hidden', '.hidden-2'],
    ],
  ]
  it.each(cases)('%j → %j', (names, expected) => {
    const taken = new Set<string>()
    expect(names.map((n) => uniqueArchivePath(n, taken))).toEqual(expected)
  })
})

describe('the save dialog of the original file', () => {
  const pdfBook = {
    title: 'Manual',
    packageText: pkg({ title: 'Manual', sourceType: 'pdf', pdfSource: { assetPath: 'src/manual.pdf' } }, [
      { kind: 'pdf', fileName: 'src/manual.pdf', mimeType: 'application/pdf', data: b64('%PDF-1.4') },
    ]),
  }

  it('offers the name with the file suffix', () => {
    expect(saveDialogFor('original', analyzeExportOptions(pdfBook)).defaultName).toBe('Manual.pdf')
  })

  it.each([
    ['/home/u/Manual', 'Manual.pdf', '/home/u/Manual.pdf'],
    ['/home/u/Manual.PDF', 'Manual.pdf', '/home/u/Manual.PDF'],
    ['/home/u/v1.2', 'Manual.pdf', '/home/u/v1.2.pdf'],
    ['/home/u/book', 'book.url', '/home/u/book.url'],
    ['/home/u/book', 'untitled', '/home/u/book'],
    [null, 'Manual.pdf', null],
  ])('a chosen %s for %s is saved as %s', (chosen, defaultName, saved) => {
    expect(withSavedSuffix(chosen, defaultName)).toBe(saved)
  })
})

describe('the save dialog of a book program', () => {
  const book = { title: 'Manual', packageText: pkg({ title: 'Manual', sourceType: 'pdf' }, []) }

  it.each([
    // The reader stub built here is an ELF program without a suffix: so is the book program.
    ['/opt/qv/resources/zeft/zeft-runner', '', 'Manual', []],
    ['C:\\qv\\resources\\zeft\\zeft-runner.EXE', '.exe', 'Manual.exe', ['exe']],
    // No stub known (a browser): the name as designed.
    ['', '.exe', 'Manual.exe', ['exe']],
  ])('with the stub %j the program is proposed as %j', (runnerPath, suffix, name, extensions) => {
    expect(programSuffix({ runnerPath })).toBe(suffix)
    const dialog = saveDialogFor('exe', analyzeExportOptions(book), programSuffix({ runnerPath }))
    expect(dialog.defaultName).toBe(name)
    expect(dialog.filters.flatMap((f) => f.extensions)).toEqual(extensions)
  })
})
