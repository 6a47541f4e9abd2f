import { afterEach, describe, expect, it, vi } from 'vitest'

vi.mock('../library/libraryDb', () => ({ putBookRecords: vi.fn(async () => {}) }))
vi.mock('../sharefile/shareFile', () => ({ shareFileNeedsAccessCode: vi.fn(async () => false) }))

import { findIndexFile, importBookFiles, NO_INDEX_FILE, registerFolderImporters, type FolderImporters } from './importDispatcher'
import { createImportEntry, type ImportFrame } from './importFiles'
import { importHandoffs, registerImportHandoffs } from './importHandoffs'
import type { ImportProgress } from './importRecord'

const file = (name: string, rel = '', type = '') => {
  const f = new File(['x'], name, { type })
  if (rel) Object.defineProperty(f, 'webkitRelativePath', { value: rel })
  return f
}
const folder = (...paths: string[]) => paths.map((p) => file(p.slice(p.lastIndexOf('/') + 1), p))

function fakeFrame() {
  const state = {
    errors: [] as string[],
    notices: [] as string[],
    progress: [] as ImportProgress[],
    importing: [] as boolean[],
    asked: [] as File[][],
  }
  const frame: ImportFrame = {
    books: () => [],
    activeShelfId: () => 'shelf',
    readerOnly: () => false,
    setImporting: (on) => {
      state.importing.push(on)
    },
    setProgress: (p) => {
      state.progress.push({ ...p })
    },
    setNotice: (t) => {
      state.notices.push(t)
    },
    setError: (t) => {
      state.errors.push(t)
    },
    reloadLibrary: async () => {},
    askAccessCode: (files) => {
      state.asked.push(files)
    },
  }
  return { frame, state, entry: createImportEntry(frame) }
}

afterEach(() => {
  registerFolderImporters(null)
  for (const k of Object.keys(importHandoffs)) delete (importHandoffs as Record<string, unknown>)[k]
})

describe('folder entry page', () => {
  it.each([
    [['site/a.css', 'site/INDEX.HTM', 'site/sub/index.html'], 'site/INDEX.HTM'],
    [['site/a.css', 'site/deep/er/index.html', 'site/b/Index.html'], 'site/deep/er/index.html'],
    [['site/a.css', 'site/index.html.bak'], null],
  ])('%o -> %s', (paths, expected) => {
    expect(findIndexFile(folder(...paths))?.webkitRelativePath ?? null).toBe(expected)
  })
})

describe('folder batch routing', () => {
  const importers = (exported: boolean): FolderImporters & { calls: string[] } => {
    const calls: string[] = []
    return {
      calls,
      isExportedSourcePackage: () => exported,
      importHtmlSourcePackage: async (ctx, files) => {
        calls.push(`source:${ctx.file.name}:${files.length}:${ctx.order}`)
        await ctx.reportProgress('读取', 40.4)
        return { id: 's' }
      },
      importHtmlFolder: async (ctx, files, entry) => {
        calls.push(`folder:${entry.name}:${files.length}:${ctx.order}`)
        await ctx.reportProgress('读取', 140)
        return { id: 'f' }
      },
    }
  }
  it.each([
    [true, 'source:index.html:2:5', { id: 's' }, 40],
    [false, 'folder:index.html:2:5', { id: 'f' }, 100],
  ])('exported %s goes to its importer', async (exported, call, record, percent) => {
    const imp = importers(exported)
    registerFolderImporters(imp)
    const progress: ImportProgress[] = []
    const result = await importBookFiles(folder('b/x.css', 'b/index.html'), 'shelf', 5, (p) => progress.push(p))
    expect(imp.calls).toEqual([call])
    expect(result).toEqual({ records: [record], skippedCount: 0 })
    expect(progress).toEqual([
      { fileName: 'index.html', fileIndex: 1, fileCount: 1, phase: '读取', filePercent: percent, overallPercent: percent },
    ])
  })
  it('fails without an entry page, and generically without the HTML importers', async () => {
    registerFolderImporters(importers(false))
    await expect(importBookFiles(folder('b/x.css'), 'shelf', 1, () => {})).rejects.toThrow(NO_INDEX_FILE)
    registerFolderImporters(null)
    await expect(importBookFiles(folder('b/index.html'), 'shelf', 1, () => {})).rejects.toThrow(/^$/)
  })
})

describe('archives, QR images and share files in one split', () => {
  it('an archive that cannot be unpacked stops the split before images and share files', async () => {
    const qr = vi.fn(async () => {})
    registerImportHandoffs({
      expandHtmlZip: async () => {
        throw new Error('ZIP 损坏')
      },
      importQrImage: qr,
    })
    const { entry, state } = fakeFrame()
    await expect(entry.importFiles([file('a.zip'), file('b.zip'), file('q.png'), file('s.vylx')])).rejects.toThrow('ZIP 损坏')
    expect(qr).not.toHaveBeenCalled()
    expect(state.progress[0].phase).toBe('正在读取源码包「a.zip」…')
    expect(state.importing.at(-1)).toBe(false)
  })
  it('without an unpacker the split fails with no message of its own', async () => {
    const { entry } = fakeFrame()
    await expect(entry.importFiles([file('a.zip')])).rejects.toThrow(/^$/)
  })
  it('an unpacked archive is imported as one folder batch', async () => {
    registerImportHandoffs({ expandHtmlZip: async () => folder('site/index.html') })
    registerFolderImporters({
      isExportedSourcePackage: () => false,
      importHtmlSourcePackage: async () => ({}),
      importHtmlFolder: async () => ({ id: 'h', shelfId: 'shelf' }),
    })
    const { entry, state } = fakeFrame()
    await entry.importFiles([file('site.zip')])
    expect(state.notices.at(-1)).toBe('已导入 1 本书刊。')
  })
  it('collects QR failures and still hands the share files on', async () => {
    registerImportHandoffs({
      importQrImage: async (f) => {
        if (f.name === 'bad.png') throw new Error('未识别到二维码')
      },
    })
    const { entry, state } = fakeFrame()
    const share = file('s.vylx')
    let runs = 0
    const done = entry.importFiles([file('bad.png'), file('ok.jpg'), file('photo', '', 'image/webp'), share])
    await expect(done).rejects.toThrow(/^bad\.png：未识别到二维码$/)
    expect(state.progress.some((p) => p.fileName === share.name)).toBe(true)
    registerImportHandoffs({
      importQrImage: async () => {
        runs += 1
        throw new Error('')
      },
    })
    await expect(entry.importFiles([file('a.png'), file('b.gif')])).rejects.toThrow('a.png：二维码导入失败。；b.gif：二维码导入失败。')
    expect(runs).toBe(2)
  })
})

describe('pickers of the other inputs', () => {
  it.each([
    ['zip picker', (e: ReturnType<typeof createImportEntry>) => e.importHtmlZip(file('a.zip')), 'HTML 源码 ZIP 导入失败。'],
    ['QR picker', (e: ReturnType<typeof createImportEntry>) => e.importQrFile(file('q.png')), '二维码导入失败。'],
    ['native folder', (e: ReturnType<typeof createImportEntry>) => e.importPickedFolder(), '导入失败。'],
  ])('%s without its importer shows its fallback text', async (_name, run, text) => {
    const { entry, state } = fakeFrame()
    await run(entry)
    expect(state.errors.at(-1)).toBe(text)
  })
  it('keeps the importer message of a failed pick', async () => {
    registerImportHandoffs({
      pickHtmlFolder: async () => {
        throw new Error('所选文件夹中没有可读取的文件。')
      },
    })
    const { entry, state } = fakeFrame()
    await entry.importPickedFolder()
    expect(state.errors.at(-1)).toBe('所选文件夹中没有可读取的文件。')
  })
  it('imports a picked folder as one batch and ignores a cancelled pick', async () => {
    const html = vi.fn(async () => ({ id: 'h', shelfId: 'shelf' }))
    registerFolderImporters({ isExportedSourcePackage: () => false, importHtmlSourcePackage: async () => ({}), importHtmlFolder: html })
    registerImportHandoffs({ pickHtmlFolder: async () => null })
    const { entry, state } = fakeFrame()
    await entry.importPickedFolder()
    expect(state.importing).toEqual([])
    registerImportHandoffs({ pickHtmlFolder: async () => folder('book/index.html', 'book/a.png') })
    await entry.importPickedFolder()
    expect(html).toHaveBeenCalledTimes(1)
    expect(state.notices.at(-1)).toBe('已导入 1 本书刊。')
  })
})
