// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'
import {
  categoryIds,
  collectBookEntries,
  importVyleafShelf,
  listForm,
  parseShelfConfig,
  uniqueShelfName,
  type ShelfImportDeps,
} from './vyleafShelf'
import type { LinkNet } from './pageMeta'
import { findShelfConfig, uniqueBy } from './shelfConfigScan'

const shelfUrl = 'https://vyleaf.example/shelf/9'
const page = (config: string, head = '') =>
  `<html><head>${head}</head><script>var $OP = $.extend(JSON.parse('${config}'), {})</script></html>`

describe('service shelf pages', () => {
  it.each([
    [
      'plain JSON',
      page(
        '{"id":42,"booktype":1,"journal":"Shelf","introduce":"Intro","thumbnail":{"src":"https://img.vyleaf.example/cover-s.png?w=10"}}',
      ),
      { id: '42', bookType: 1, title: 'Shelf', description: 'Intro', coverUrl: 'https://img.vyleaf.example/cover-s.png' },
    ],
    [
      'hex escapes',
      page('{\\x22id\\x22:\\x22a7\\x22}', '<title>From head</title>'),
      { id: 'a7', bookType: 0, title: 'From head', description: '', coverUrl: '' },
    ],
    ['no title anywhere', page('{"id":"x"}'), { id: 'x', title: 'VYLEAF 在线书架' }],
  ])('%s', (_n, html, expected) => {
    const shelf = parseShelfConfig(html, shelfUrl)
    expect(shelf).toMatchObject({ ...expected, sourceUrl: shelfUrl, apiUrl: 'https://vyleaf.example/api/' })
  })
  it.each([
    ['<html>no config</html>', '未识别到 VYLEAF 书架配置，请确认链接是公开的 VYLEAF 书架链接。'],
    [page('{broken'), 'VYLEAF 书架配置解析失败。'],
    [page('{"id":"  "}'), 'VYLEAF 书架缺少书架编号，无法读取书刊列表。'],
  ])('refuses %j', (html, message) => {
    expect(() => parseShelfConfig(html, shelfUrl)).toThrow(message)
  })

  // The scanner finds what the old pattern found; the shapes that made that pattern quadratic
  // (openings without an end, quotes without a closing parenthesis) come back in one pass.
  it.each([
    ['the usual call', `x $OP = $.extend(JSON.parse('{"id":1}'), {})`, '{"id":1}'],
    ['other case and spacing', `$op=$.EXTEND ( json.parse(\n '{"a":"b'c"}' \n) )`, `{"a":"b'c"}`],
    [
      'a first opening with no end of its own',
      `$OP = $.extend(JSON.parse('a' + b; $OP = $.extend(JSON.parse('c')`,
      "a' + b; $OP = $.extend(JSON.parse('c",
    ],
    ['dollars that open nothing', '$ $$ $OP $OP= $.extend('.repeat(500) + `$OP=$.extend(JSON.parse('z')`, 'z'],
    ['many openings and no end', `$OP=$.extend(JSON.parse('`.repeat(20_000), null],
    ['many quotes and no parenthesis', `$OP=$.extend(JSON.parse('` + "' ".repeat(50_000), null],
    ['nothing', '<html></html>', null],
  ])('finds the configuration: %s', (_n, html, found) => {
    expect(findShelfConfig(html)).toBe(found)
  })

  it('keeps the first book of each address, in order', () => {
    const books = Array.from({ length: 40_000 }, (_, i) => ({ url: `u${i % 30_000}`, n: i }))
    const unique = uniqueBy(books, (b) => b.url)
    expect(unique.length).toBe(30_000)
    expect(unique.slice(0, 2).map((b) => b.n)).toEqual([0, 1])
    expect(unique.at(-1)).toEqual({ url: 'u29999', n: 29_999 })
  })

  it('collects books depth-first, not walking into books, with address fallbacks', () => {
    const tree = {
      sort: [{ id: 's1' }, { id: '' }, { name: 'x' }, { id: 7 }],
      list: [
        {
          randid: 'r1',
          journal: 'One',
          publisher: ['', 'Pub A', ' '],
          thumbnail: { src: 'https://img1.vyleaf.example/cover-1.jpg?imageView2/2' },
        },
        { url: 'https://vyleaf.example/c/u2', introduce: 'Two', children: [{ randid: 'hidden' }] },
        { wxburl: 'mailto:x', nested: { wxburl: '//vyleaf.example/c/w3', journal: 'Three', publisher: 'P' } },
      ],
    }
    expect(collectBookEntries(tree, shelfUrl).map((e) => [e.url, e.title, e.author, e.description, e.coverUrl])).toEqual([
      ['https://vyleaf.example/c/r1', 'One', 'Pub A', '', 'https://img1.vyleaf.example/cover-1.jpg'],
      ['https://vyleaf.example/c/u2', '未命名书刊', '', 'Two', ''],
      ['https://vyleaf.example/c/w3', 'Three', 'P', '', ''],
    ])
    expect(categoryIds(tree)).toEqual(['s1', '7'])
  })

  it.each([
    ['Shelf', [], 'Shelf'],
    ['Shelf', ['Shelf', 'Shelf 2'], 'Shelf 3'],
    ['  ', [], '导入书架'],
  ])('unique name of %j among %j', (name, used, expected) => {
    expect(uniqueShelfName(name, used)).toBe(expected)
  })

  it('sends the list form in its order', () => {
    const shelf = parseShelfConfig(page('{"id":"5","booktype":1}'), shelfUrl)
    expect(listForm(shelf, 'books', 'c9')).toBe('w=out&h=daverazez&l=no&type=books&ascription=c9&booktype=1')
  })
})

function harness(opts: {
  init: unknown
  books?: Record<string, unknown>
  existing?: ReturnType<ShelfImportDeps['books']>
  failPlace?: boolean
}) {
  const forms: string[] = []
  const net: LinkNet = {
    pageFetch: vi.fn(() => Promise.reject(new TypeError('blocked'))),
    native: {
      fetchRemoteText: vi.fn(async () => ({
        status: 200,
        finalUrl: shelfUrl,
        contentType: 'text/html',
        body: page('{"id":"5","booktype":1,"journal":"Online"}'),
      })),
      fetchRemoteForm: vi.fn(async (_u: string, form: string) => {
        forms.push(form)
        const type = new URLSearchParams(form).get('type')
        const asc = new URLSearchParams(form).get('ascription') ?? ''
        const data = type === 'init' ? opts.init : opts.books?.[asc]
        return { status: 200, finalUrl: '', contentType: 'application/json', body: JSON.stringify({ code: '1', data }) }
      }),
      fetchRemoteBinary: vi.fn(),
      fetchVyleafCover: vi.fn(async () => ({ status: 200, finalUrl: '', contentType: 'image/jpeg', dataBase64: 'Zm9v' })),
    },
    measureImage: vi.fn(async () => ({ width: 200, height: 300 })),
  }
  const shelves: Record<string, unknown>[] = []
  const deleted: string[] = []
  const placed: Record<string, unknown>[][] = []
  const deps: ShelfImportDeps = {
    net,
    books: () => opts.existing ?? [],
    shelves: () => [{ id: 'default-shelf', name: 'Online', order: 3 }],
    activeShelfId: () => 'default-shelf',
    themeIdFor: () => 'walnut',
    putShelf: async (s) => {
      shelves.push(s)
    },
    deleteShelf: async (id) => {
      deleted.push(id)
    },
    setBusy: () => {},
    resetProgress: () => {},
    progress: () => {},
    placeRecords: async (r) => {
      if (opts.failPlace) throw new Error('disk full')
      placed.push(r)
    },
    showShelf: () => {},
    now: () => 77,
    newShelfId: () => 'new-shelf-id',
  }
  return { deps, forms, shelves, deleted, placed }
}

describe('service shelf import', () => {
  it('reads every category once, keeps each book once and makes a new shelf', async () => {
    const h = harness({
      init: {
        sort: [{ id: 'c1' }, { id: 'c2' }],
        list: [{ randid: 'a', journal: 'A', thumbnail: { src: 'https://img.vyleaf.example/cover-a.jpg?w=1' } }],
      },
      books: { c1: [{ randid: 'b', journal: 'B' }, { randid: 'a' }], c2: [{ randid: 'b' }] },
    })
    await importVyleafShelf(shelfUrl, 'new-shelf', h.deps)
    expect(h.forms.map((f) => new URLSearchParams(f).get('type') + ':' + new URLSearchParams(f).get('ascription'))).toEqual([
      'init:5',
      'books:c1',
      'books:c2',
    ])
    expect(h.shelves).toEqual([{ id: 'new-shelf-id', name: 'Online 2', themeId: 'walnut', createdAt: 77, updatedAt: 77, order: 4 }])
    const recs = h.placed[0]
    expect(recs.map((r) => [r.shelfId, r.title, r.order])).toEqual([
      ['new-shelf-id', 'A', 1],
      ['new-shelf-id', 'B', 2],
    ])
    expect(JSON.parse(String(recs[0].packageText))).toMatchObject({
      version: 1,
      sourceType: 'vyleaf-url',
      coverUrl: 'data:image/jpeg;base64,Zm9v',
      coverWidth: 200,
      coverHeight: 300,
    })
  })

  it('keeps an earlier record of the same address on the current shelf, with its cover', async () => {
    const existing = [
      {
        id: 'old',
        shelfId: 'default-shelf',
        fileName: 'https://vyleaf.example/c/a',
        order: 9,
        favorite: true,
        customCoverDataUrl: 'data:image/png;base64,QQ==',
        packageText: JSON.stringify({ magic: 'qv-link-book', url: 'https://vyleaf.example/c/a', coverUrl: 'data:image/png;base64,Qg==' }),
      },
    ]
    const h = harness({
      init: [
        { randid: 'a', journal: 'A2' },
        { randid: 'n', journal: 'N' },
      ],
      existing,
    })
    await importVyleafShelf(shelfUrl, 'current-shelf', h.deps)
    expect(h.shelves).toEqual([])
    expect(h.placed[0].map((r) => [r.id, r.order, r.favorite, r.customCoverDataUrl])).toEqual([
      ['old', 9, true, 'data:image/png;base64,QQ=='],
      [expect.stringMatching(/^vyleaf-shelf-77-[0-9a-z]{6}$/), 10, false, ''],
    ])
    expect(JSON.parse(String(h.placed[0][0].packageText)).coverUrl).toBe('data:image/png;base64,Qg==')
  })

  it.each([
    ['an empty shelf', { init: [] }, '这个 VYLEAF 书架中没有可导入的公开书刊。'],
    ['a failing save', { init: [{ randid: 'a' }], failPlace: true }, 'disk full'],
  ])('removes the new shelf again after %s', async (_n, opts, message) => {
    const h = harness(opts)
    await expect(importVyleafShelf(shelfUrl, 'new-shelf', h.deps)).rejects.toThrow(message)
    expect(h.deleted).toEqual(h.shelves.map((s) => s.id))
  })
})
