// The HTML kind's chain of products: each failing product hands over to the
// next with a status that names the failure, and only the last failure
// reaches the user.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { noticeState } from '../app/exportNotice'
import type { ExportCapabilities } from './exportOptions'
import type { ExportBookRecord } from './exportableBook'
import { packageExporters } from './exportRegistry'
import { exportDialog, runExportDialog } from './exportDialog'

const flipbook = vi.hoisted(() => ({ run: null as null | (() => Promise<unknown>) }))
vi.mock('./flipbookPackage', async (original) => ({
  ...(await original<typeof import('./flipbookPackage')>()),
  exportFlipbookPackage: () => flipbook.run!(),
}))
vi.mock('../library/libraryDb', async (original) => ({
  ...(await original<typeof import('../library/libraryDb')>()),
  loadCompleteBook: async (book: unknown) => book,
}))

type Step = 'pdf' | 'ebook' | 'flip' | 'html'
const EXPORTER_OF: Record<Exclude<Step, 'flip'>, string> = {
  pdf: 'export-pdf-reader',
  ebook: 'export-ebook-reader',
  html: 'export-html',
}

function capability(sourceType: ExportCapabilities['sourceType'], mode: ExportCapabilities['html']['mode'], pdfViewer: boolean) {
  return {
    sourceType,
    title: 'Book',
    original: { available: true, reason: '', fileName: 'Book.pdf', note: '' },
    html: { available: true, reason: '', mode, note: '' },
    pdfViewer,
    exe: { available: true, reason: '' },
  } satisfies ExportCapabilities
}

interface Case {
  name: string
  cap: ExportCapabilities
  dialog: Partial<typeof exportDialog>
  /** Steps that fail, with the message they fail with ('' for an error without one). */
  failing: Partial<Record<Step, string>>
  /** Each step run, with the status shown when it started. */
  ran: [Step, string][]
  /** Where the chain ended: the step that succeeded, or the error the user sees. */
  end: { ok: Step } | { error: string }
}

const pdfBook = capability('pdf', 'viewer', true)
const cases: Case[] = [
  {
    name: 'a PDF whose reader package fails ends with the 3D package',
    cap: pdfBook,
    dialog: { pdfProduct: 'pdf' },
    failing: { pdf: '缺少原始 PDF' },
    ran: [
      ['pdf', '正在准备导出…'],
      ['flip', 'PDF 阅读器成品不可用（缺少原始 PDF），改用 3D 翻页成品。'],
    ],
    end: { ok: 'flip' },
  },
  {
    name: 'a failure without a message is named as unknown',
    cap: pdfBook,
    dialog: { pdfProduct: 'pdf' },
    failing: { pdf: '' },
    ran: [
      ['pdf', '正在准备导出…'],
      ['flip', 'PDF 阅读器成品不可用（未知原因），改用 3D 翻页成品。'],
    ],
    end: { ok: 'flip' },
  },
  {
    name: 'the PDF reader and the 3D package failing end with the lite HTML export',
    cap: pdfBook,
    dialog: { pdfProduct: 'pdf' },
    failing: { pdf: 'a', flip: 'b' },
    ran: [
      ['pdf', '正在准备导出…'],
      ['flip', 'PDF 阅读器成品不可用（a），改用 3D 翻页成品。'],
      ['html', '3D 离线包不可用（b），改用最轻量 HTML 阅读器。'],
    ],
    end: { ok: 'html' },
  },
  {
    name: 'every product failing shows only the last failure',
    cap: pdfBook,
    dialog: { pdfProduct: 'pdf' },
    failing: { pdf: 'a', flip: 'b', html: '最后的失败' },
    ran: [
      ['pdf', '正在准备导出…'],
      ['flip', 'PDF 阅读器成品不可用（a），改用 3D 翻页成品。'],
      ['html', '3D 离线包不可用（b），改用最轻量 HTML 阅读器。'],
    ],
    end: { error: '最后的失败' },
  },
  {
    name: 'the PDF product "flip" starts with the 3D package',
    cap: pdfBook,
    dialog: { pdfProduct: 'flip' },
    failing: { flip: 'b' },
    ran: [
      ['flip', '正在准备导出…'],
      ['html', '3D 离线包不可用（b），改用最轻量 HTML 阅读器。'],
    ],
    end: { ok: 'html' },
  },
  {
    name: 'an e-book whose reader package fails ends with its source folder',
    cap: capability('epub', 'reader', false),
    dialog: { ebookSource: false },
    failing: { ebook: 'c' },
    ran: [
      ['ebook', '正在准备导出…'],
      ['html', '电子书阅读包不可用（c），改用解包源码。'],
    ],
    end: { ok: 'html' },
  },
  {
    name: 'an e-book with the source choice goes straight to the source folder',
    cap: capability('epub', 'reader', false),
    dialog: { ebookSource: true },
    failing: {},
    ran: [['html', '正在准备导出…']],
    end: { ok: 'html' },
  },
  {
    name: 'an image book whose 3D package fails ends with the lite reader',
    cap: capability('image', 'package', false),
    dialog: { flipProduct: true },
    failing: { flip: 'd' },
    ran: [
      ['flip', '正在准备导出…'],
      ['html', '3D 离线包不可用（d），改用最轻量 HTML 阅读器。'],
    ],
    end: { ok: 'html' },
  },
  {
    name: 'an image book with the lite choice goes straight to the lite reader',
    cap: capability('image', 'package', false),
    dialog: { flipProduct: false },
    failing: {},
    ran: [['html', '正在准备导出…']],
    end: { ok: 'html' },
  },
]

describe('HTML export fallbacks', () => {
  let ran: [Step, string][]
  const step = (name: Step, failing: Case['failing']) => async () => {
    ran.push([name, exportDialog.status])
    const fail = failing[name]
    if (fail === '') throw new Error()
    if (fail !== undefined) throw new Error(fail)
    return null
  }

  beforeEach(() => {
    ran = []
    const client: ShellClient = {
      inStudioShell: () => true,
      invoke: async (command) => {
        throw new Error(`unexpected ${command}`)
      },
      listen: async () => () => {},
      saveDialog: async () => null,
      folderDialog: async () => '/out',
      convertFileSrc: (p) => p,
    }
    setShellClient(client)
  })
  afterEach(() => {
    setShellClient(null)
    packageExporters.clear()
    noticeState.current = null
  })

  it.each(cases)('$name', async (c) => {
    for (const [name, exporter] of Object.entries(EXPORTER_OF)) packageExporters.set(exporter, step(name as Step, c.failing))
    flipbook.run = step('flip', c.failing)
    Object.assign(exportDialog, {
      open: true,
      kind: 'html',
      book: { id: 'b1', title: 'Book' } as ExportBookRecord,
      capability: c.cap,
      busy: false,
      error: '',
      status: '',
      progress: 0,
      includeDetail: true,
      flipProduct: true,
      pdfProduct: 'pdf',
      ebookSource: false,
      iconSource: 'cover',
      ...c.dialog,
    })
    await runExportDialog()
    expect(ran).toEqual(c.ran)
    if ('ok' in c.end) {
      expect(ran.at(-1)![0]).toBe(c.end.ok)
      expect(exportDialog.error).toBe('')
      expect(noticeState.current?.kind).toBe('success')
    } else {
      expect(exportDialog.error).toBe(c.end.error)
      expect(noticeState.current).toMatchObject({ kind: 'error', detail: c.end.error })
    }
    expect(exportDialog.busy).toBe(false)
  })
})
