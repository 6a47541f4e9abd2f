import { describe, expect, it, vi } from 'vitest'
import {
  createLinkBookRefresh,
  refreshShelfLinkBooks,
  unavailableLinkMetaReader,
  type LinkMetaReader,
  type LinkPageMeta,
  type RefreshBook,
} from './refreshLinkBooks'

const link = (id: string, fields: Record<string, unknown>, title = ''): RefreshBook => ({
  id,
  title,
  author: '旧作者',
  description: '旧简介',
  packageHead: '',
  packageText: JSON.stringify({ magic: 'qv-link-book', version: 1, ...fields }),
})
const plain: RefreshBook = { id: 'pdf', title: 'PDF', author: '', description: '', packageText: '{"magic":"qv-pdf"}', packageHead: '' }

function fakeReader(
  pages: Record<string, LinkPageMeta | Error>,
  sizes: Record<string, { width: number; height: number }> = {},
): LinkMetaReader {
  return {
    fetchPageMeta: vi.fn(async (url: string) => {
      const p = pages[url]
      if (!p || p instanceof Error) throw p ?? new Error('no page')
      return p
    }),
    enrichVyleafMeta: vi.fn(async (_url: string, _kind: string, meta: LinkPageMeta) => ({
      ...meta,
      coverUrl: 'data:image/png;base64,AA',
      coverWidth: 300,
      coverHeight: 400,
    })),
    isVyleafBookAddress: (url: string) => url.includes('vyleaf.example/c/'),
    measureImage: vi.fn(async (url: string) => sizes[url] ?? null),
  }
}

function run(books: RefreshBook[], reader: LinkMetaReader, overrides: Partial<Parameters<typeof refreshShelfLinkBooks>[1]> = {}) {
  const statuses: string[] = []
  const stored: { id: string; text: Record<string, unknown>; fields: Record<string, unknown> }[] = []
  const reloadLibrary = vi.fn(async () => {})
  const deps = {
    reader,
    reloadLibrary,
    now: () => 42,
    loadPackageText: vi.fn(async () => ''),
    replacePackageText: vi.fn(async (id: string, text: string, fields: Record<string, unknown>) => {
      stored.push({ id, text: JSON.parse(text), fields })
    }),
    setStatus: (t: string) => {
      statuses.push(t)
    },
    ...overrides,
  }
  return refreshShelfLinkBooks(books, deps).then((result) => ({ result, statuses, stored, reloadLibrary }))
}

describe('refreshShelfLinkBooks', () => {
  it('refreshes every link book in order, keeping stored values where the page says nothing', async () => {
    const books = [
      link(
        'a',
        {
          url: 'https://a.example/book',
          sourceType: 'custom-url',
          title: '甲',
          coverUrl: 'https://a.example/old.png',
          coverWidth: 10,
          coverHeight: 20,
        },
        '甲',
      ),
      plain,
      link('b', { url: 'https://vyleaf.example/c/9', title: '乙' }, ''),
    ]
    const reader = fakeReader(
      {
        'https://a.example/book': { title: '  新甲 ', description: '新简介', coverUrl: 'https://a.example/new.png' },
        'https://vyleaf.example/c/9': { title: '新乙' },
      },
      { 'https://a.example/new.png': { width: 600, height: 800 } },
    )
    const { result, statuses, stored, reloadLibrary } = await run(books, reader)
    expect(result).toEqual({ refreshed: 2, failed: 0 })
    expect(statuses).toEqual(['正在刷新 2 本在线书刊…', '正在刷新 1/2：甲', '正在刷新 2/2：在线书刊', '已刷新 2 本在线书刊。'])
    expect(stored[0]).toEqual({
      id: 'a',
      text: {
        magic: 'qv-link-book',
        version: 2,
        url: 'https://a.example/book',
        sourceType: 'custom-url',
        title: '新甲',
        author: '旧作者',
        description: '新简介',
        coverUrl: 'https://a.example/new.png',
        coverWidth: 600,
        coverHeight: 800,
      },
      fields: { title: '新甲', author: '旧作者', description: '新简介', updatedAt: 42 },
    })
    // A service address is enriched; the unmeasurable embedded cover keeps the reported size.
    expect(reader.enrichVyleafMeta).toHaveBeenCalledTimes(1)
    expect(stored[1].text).toMatchObject({ title: '新乙', coverUrl: 'data:image/png;base64,AA', coverWidth: 300, coverHeight: 400 })
    expect(reloadLibrary).toHaveBeenCalledTimes(1)
  })

  it('counts failing books and books without an address, and the rest still refresh', async () => {
    const books = [
      link('a', { url: 'https://a.example/x', coverUrl: 'https://a.example/c.png', coverWidth: 5, coverHeight: 7 }, '甲'),
      link('b', { url: 'https://b.example/gone' }, '乙'),
      { ...link('c', {}, '丙'), packageText: '{"magic":"qv-link-book","version":2,"title":"丙"}' },
    ]
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { result, statuses, stored } = await run(
      books,
      fakeReader({ 'https://a.example/x': {}, 'https://b.example/gone': new Error('无法访问链接：HTTP 404') }),
    )
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['刷新在线书刊失败。', '刷新在线书刊失败。'])
    warn.mockRestore()
    expect(result).toEqual({ refreshed: 1, failed: 2 })
    expect(statuses.at(-1)).toBe('已刷新 1 本，2 本暂时无法获取。')
    expect(stored.map((s) => s.id)).toEqual(['a'])
    expect(stored[0].text).toMatchObject({ coverUrl: 'https://a.example/c.png', coverWidth: 5, coverHeight: 7 })
  })

  it('reads an externally stored package and reports the unavailable page reader as a failure', async () => {
    const book = {
      ...link('a', { url: 'https://a.example/x' }),
      packageText: '',
      packageHead: '{"magic":"qv-link-book",',
      packageExternal: true,
    }
    const loadPackageText = vi.fn(async () => JSON.stringify({ magic: 'qv-link-book', url: 'https://a.example/x' }))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { result, statuses, reloadLibrary } = await run([book], unavailableLinkMetaReader, { loadPackageText })
    warn.mockRestore()
    expect(loadPackageText).toHaveBeenCalledWith('a')
    expect(result).toEqual({ refreshed: 0, failed: 1 })
    expect(statuses.at(-1)).toBe('已刷新 0 本，1 本暂时无法获取。')
    expect(reloadLibrary).not.toHaveBeenCalled()
  })

  it.each([
    [new Error('数据库已关闭'), '刷新失败：数据库已关闭'],
    ['odd', '刷新书架失败，请稍后重试。'],
  ])('an unexpected failure ends the status line with its message (%s)', async (thrown, expected) => {
    const reloadLibrary = vi.fn(async () => {
      throw thrown
    })
    const { statuses } = await run([link('a', { url: 'https://a.example/x' })], fakeReader({ 'https://a.example/x': {} }), {
      reloadLibrary,
    })
    expect(statuses.at(-1)).toBe(expected)
  })
})

describe('createLinkBookRefresh', () => {
  it('runs one refresh at a time and clears the running flag afterwards', async () => {
    let release: () => void = () => {}
    const reader = fakeReader({})
    reader.fetchPageMeta = vi.fn(
      () =>
        new Promise<LinkPageMeta>((resolve) => {
          release = () => resolve({ title: 'T' })
        }),
    )
    const refresh = createLinkBookRefresh({
      reader,
      books: () => [link('a', { url: 'https://a.example/x' })],
      loadPackageText: async () => '',
      replacePackageText: async () => {},
      reloadLibrary: async () => {},
    })
    const first = refresh.refresh()
    expect(refresh.running.value).toBe(true)
    await refresh.refresh()
    await Promise.resolve()
    release()
    await first
    expect(reader.fetchPageMeta).toHaveBeenCalledTimes(1)
    expect(refresh.running.value).toBe(false)
    expect(refresh.status.value).toBe('已刷新 1 本在线书刊。')
  })
})
