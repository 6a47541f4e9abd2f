// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'
import { linkImport, type LinkImportDeps } from './linkImport'
import { buildLinkBookRecord, type ExistingBook } from './linkBookRecord'
import type { LinkNet } from './pageMeta'

type Reply = { status?: number; type?: string; body?: string; url?: string }
function pageReply(r: Reply): Response {
  const res = new Response(r.body ?? '', { status: r.status ?? 200, headers: { 'content-type': r.type ?? '' } })
  if (r.url) Object.defineProperty(res, 'url', { value: r.url })
  return res
}

function setup(opts: {
  page?: Reply | 'blocked'
  nativeText?: Reply
  nativeBinary?: { status: number; dataBase64: string; contentType?: string; finalUrl?: string }
  books?: ExistingBook[]
}) {
  const imported: File[] = []
  const saved: Record<string, unknown>[] = []
  const busy: boolean[] = []
  const net: LinkNet = {
    pageFetch: vi.fn(() =>
      !opts.page || opts.page === 'blocked' ? Promise.reject(new TypeError('blocked')) : Promise.resolve(pageReply(opts.page)),
    ),
    native: {
      fetchRemoteText: vi.fn(async (url: string) => {
        const r = opts.nativeText ?? { status: 0 }
        return { status: r.status ?? 200, finalUrl: r.url ?? url, contentType: r.type ?? '', body: r.body ?? '' }
      }),
      fetchRemoteForm: vi.fn(),
      fetchRemoteBinary: vi.fn(async (url: string) => ({
        finalUrl: url,
        contentType: '',
        ...(opts.nativeBinary ?? { status: 0, dataBase64: '' }),
      })),
      fetchVyleafCover: vi.fn(async () => ({ status: 200, finalUrl: '', contentType: 'image/png; x=1', dataBase64: 'AAAA' })),
    },
    measureImage: vi.fn(async () => ({ width: 300, height: 400 })),
  }
  const deps: LinkImportDeps = {
    net,
    books: () => opts.books ?? [],
    activeShelfId: () => 'shelf-a',
    setBusy: (on) => busy.push(on),
    resetProgress: () => {},
    progress: () => {},
    importFile: async (file) => {
      imported.push(file)
    },
    saveLinkBook: async (record) => {
      saved.push(record)
    },
    now: () => 1000,
  }
  return { deps, net, imported, saved, busy }
}

const html = (title: string, extra = '') => `<!doctype html><html><head><title>${title}</title>${extra}</head></html>`

describe('importing one address', () => {
  it.each([
    ['mailto:a@b.example', 'custom-url', '请输入有效的网址。'],
    ['ftp://a.example/x.pdf', 'custom-url', '请输入有效的网址。'],
    ['   ', 'qr', '二维码内容不是有效的网址。'],
  ] as const)('refuses %j (%s) before any request', async (text, kind, message) => {
    const { deps, net } = setup({})
    await expect(linkImport(text, kind, deps)).rejects.toThrow(message)
    expect(net.pageFetch).not.toHaveBeenCalled()
    expect(net.native.fetchRemoteText).not.toHaveBeenCalled()
  })

  it('makes a link book from a page, its cover resolved against the page', async () => {
    const { deps, saved, busy } = setup({
      page: { type: 'text/html', body: html('Page', '<meta property="og:image" content="img/c.png">'), url: 'https://a.example/dir/p' },
    })
    await linkImport('a.example/dir/p', 'custom-url', deps)
    expect(saved).toHaveLength(1)
    expect(saved[0]).toMatchObject({
      title: 'Page',
      author: 'a.example',
      fileName: 'https://a.example/dir/p',
      section: '网页链接',
      category: '自定义网址',
      shelfId: 'shelf-a',
    })
    expect(JSON.parse(String(saved[0].packageText))).toMatchObject({
      magic: 'qv-link-book',
      version: 2,
      sourceType: 'custom-url',
      coverUrl: 'https://a.example/dir/img/c.png',
    })
    expect(busy).toEqual([true, false])
  })

  it('reads the page natively when the page fetch is refused', async () => {
    const { deps, saved } = setup({ page: 'blocked', nativeText: { type: 'text/html', body: html('Native') } })
    await linkImport('http://127.0.0.1:9/p', 'custom-url', deps)
    expect(saved[0].title).toBe('Native')
  })

  it('hands a PDF served without an extension to the dispatcher', async () => {
    const { deps, imported, saved } = setup({ page: { type: 'application/pdf', body: '%PDF-1.4', url: 'https://a.example/get/Report' } })
    await linkImport('https://a.example/get/Report', 'custom-url', deps)
    expect(imported.map((f) => [f.name, f.type])).toEqual([['Report.pdf', 'application/pdf']])
    expect(saved).toEqual([])
  })

  it('fetches a .vyl natively when the page fetch fails', async () => {
    const { deps, imported } = setup({ page: 'blocked', nativeBinary: { status: 200, dataBase64: btoa('VYL') } })
    await linkImport('https://a.example/b/book.vyl', 'custom-url', deps)
    expect(imported.map((f) => [f.name, f.type, f.size])).toEqual([['book.vyl', 'application/octet-stream', 3]])
  })

  it('reports a missing PDF and stores nothing', async () => {
    const { deps, imported, saved, busy } = setup({ page: { status: 404 }, nativeBinary: { status: 404, dataBase64: '' } })
    await expect(linkImport('https://a.example/x.pdf', 'custom-url', deps)).rejects.toThrow('无法访问在线文件：HTTP 404')
    expect([imported, saved]).toEqual([[], []])
    expect(busy).toEqual([true, false])
  })

  it('hands an exported HTML book page to the HTML import', async () => {
    const body = html('Export', '<script id="qv-export-data" type="application/json">{}</script>')
    const { deps, imported, saved } = setup({ page: { type: 'text/html', body, url: 'https://a.example/books/' } })
    await linkImport('https://a.example/books/', 'custom-url', deps)
    expect(imported.map((f) => [f.name, f.type])).toEqual([['remote-export.html', 'text/html']])
    expect(saved).toEqual([])
  })

  it('keeps an unreachable page as a bare link book', async () => {
    const { deps, saved } = setup({ page: { status: 500 }, nativeText: { status: 502 } })
    await linkImport('https://www.gone.example/x', 'custom-url', deps)
    expect(saved[0]).toMatchObject({ title: 'gone.example', description: '外部网址' })
  })

  it('keeps a service cover as a data: URL with its measured size', async () => {
    const page = html('Svc', '<meta property="og:image" content="https://img2.vyleaf.example/a/cover-1.jpg?imageView2/1/w/220">')
    const { deps, saved, net } = setup({ page: { type: 'text/html', body: page } })
    await linkImport('https://vyleaf.example/c/abc', 'vyleaf-url', deps)
    expect(net.native.fetchVyleafCover).toHaveBeenCalledWith('https://img2.vyleaf.example/a/cover-1.jpg')
    expect(JSON.parse(String(saved[0].packageText))).toMatchObject({
      coverUrl: 'data:image/png;base64,AAAA',
      coverWidth: 300,
      coverHeight: 400,
    })
    expect(saved[0]).toMatchObject({ section: 'VYLEAF', category: 'VYLEAF 在线书刊' })
  })
})

describe('service shelves from the dialogs', () => {
  it.each([
    [
      'a shelf address in the book dialog is recognised',
      'https://vyleaf.example/shelf/9',
      'vyleaf-url',
      true,
      ['shelf'],
      ['识别到书架链接'],
    ],
    ['a book address in the book dialog stays one book', 'https://vyleaf.example/c/one', 'vyleaf-url', false, [], []],
    ['a shelf address in the shelf dialog is a shelf', 'https://vyleaf.example/shelf/9', 'vyleaf-shelf', false, ['shelf'], []],
    ['a book address in the shelf dialog is one link book', 'https://vyleaf.example/c/one', 'vyleaf-shelf', true, [], []],
  ] as const)('%s', async (_n, address, kind, probe, shelves, notices) => {
    const h = setup({ page: { type: 'text/html', body: html('Book') } })
    const ran: string[] = []
    const shown: string[] = []
    h.deps.importShelf = async () => {
      ran.push('shelf')
    }
    h.deps.probeShelf = async () => probe
    h.deps.showNotice = (title) => shown.push(title)
    await linkImport(address, kind, h.deps)
    expect([ran, shown]).toEqual([shelves, notices])
    expect(h.saved.length).toBe(shelves.length ? 0 : 1)
    if (h.saved.length) expect(JSON.parse(String(h.saved[0].packageText)).sourceType).toBe(kind)
  })
})

describe('link book records', () => {
  const earlier: ExistingBook = {
    id: 'link-old',
    shelfId: 'shelf-a',
    fileName: 'https://a.example/p',
    order: 7,
    favorite: true,
    coverScale: 1.3,
    importedAt: 5,
    packageText: JSON.stringify({
      magic: 'qv-link-book',
      url: 'https://a.example/p',
      coverUrl: 'data:image/png;base64,QQ==',
      coverWidth: 10,
      coverHeight: 20,
    }),
  }
  it('updates the record of the same address on the current shelf', () => {
    const r = buildLinkBookRecord(
      'https://a.example/p',
      'custom-url',
      { title: 'New' },
      { books: [earlier], activeShelfId: 'shelf-a', now: 9 },
    )
    expect(r).toMatchObject({ id: 'link-old', order: 7, favorite: true, coverScale: 1.3, importedAt: 5, updatedAt: 9, title: 'New' })
  })
  it('makes a second record on another shelf that borrows the cover', () => {
    const r = buildLinkBookRecord('https://a.example/p', 'custom-url', {}, { books: [earlier], activeShelfId: 'shelf-b', now: 9 })
    expect(r.id).toMatch(/^link-9-[0-9a-z]{6}$/)
    expect(r).toMatchObject({ shelfId: 'shelf-b', order: 8, favorite: false, title: 'a.example' })
    expect(JSON.parse(r.packageText)).toMatchObject({ coverUrl: 'data:image/png;base64,QQ==', coverWidth: 10, coverHeight: 20 })
  })
  it.each([
    ['vyleaf-url', 'VYLEAF 在线书刊', 'VYLEAF', 'VYLEAF 在线书刊'],
    ['vyleaf-shelf', 'VYLEAF 书架', 'VYLEAF', 'VYLEAF 书架'],
    ['qr', '外部网址', '网页链接', '自定义网址'],
  ] as const)('kind %s describes itself', (kind, description, section, category) => {
    const r = buildLinkBookRecord('https://x.example/', kind, undefined, { books: [], activeShelfId: 's', now: 1 })
    expect(r).toMatchObject({ description, section, category })
  })
})
