import { describe, expect, it, vi } from 'vitest'
import {
  acceptHostMessage,
  fetchAndSave,
  isInsideBookPath,
  resolveShareData,
  routeDownload,
  routeExternalOpen,
  sanitizeDownloadName,
} from './host-bridge.js'

const parent = { name: 'parent' }
const sibling = { name: 'sibling' }

describe('host messages the reader accepts', () => {
  it.each([
    ['the parent with the host source', parent, { source: 'qv-3dbook-host', type: 'qv-update-preview-sound' }, true],
    ['a sibling frame', sibling, { source: 'qv-3dbook-host', type: 'qv-update-preview-sound' }, false],
    ['the parent with another source', parent, { source: 'qv-3dbook-preview', type: 'qv-update-preview-sound' }, false],
    ['the parent without a type', parent, { source: 'qv-3dbook-host' }, false],
    ['the parent with a text message', parent, 'qv-update-preview-sound', false],
    ['no sender', null, { source: 'qv-3dbook-host', type: 'x' }, false],
  ])('%s', (_name, source, data, accepted) => {
    expect(acceptHostMessage({ source, data }, parent) !== null).toBe(accepted)
  })

  it('ignores everything when the reader has no parent', () => {
    expect(acceptHostMessage({ source: parent, data: { source: 'qv-3dbook-host', type: 'x' } }, null)).toBeNull()
  })
})

const studio = { hasParent: true, hasStub: false, base: 'http://127.0.0.1:5000/book/preview-host/index.html' }
const browser = { hasParent: false, hasStub: false, base: 'file:///home/u/book/preview-host/index.html' }
const program = { hasParent: false, hasStub: true, base: 'zeft://localhost/preview-host/index.html' }

describe('external addresses per host', () => {
  it.each([
    ['studio', studio, 'https://x.test/a', 'parent', 'https://x.test/a'],
    ['studio', studio, 'mailto:a@x.test', 'parent', 'mailto:a@x.test'],
    ['studio', studio, 'javascript:alert(1)', 'refused', ''],
    ['browser export', browser, 'x.test/page', 'window', 'https://x.test/page'],
    ['browser export', browser, '//x.test/p', 'window', 'https://x.test/p'],
    ['browser export', browser, 'file:///etc/passwd', 'refused', ''],
    ['book program', program, 'http://x.test', 'stub', 'http://x.test/'],
    ['book program', program, 'data:text/html,<b>', 'refused', ''],
    ['book program', program, '  ', 'refused', ''],
  ])('%s: %s → %s', (_host, env, value, kind, url) => {
    expect(routeExternalOpen(value, env)).toEqual({ kind, url })
  })
})

describe('downloads per host', () => {
  it.each([
    [
      'studio file with a source path',
      studio,
      { type: 'file', sourcePath: 'assets/downloads/a.pdf', label: 'A' },
      { kind: 'host', sourcePath: 'assets/downloads/a.pdf' },
    ],
    ['studio source path leaving the book', studio, { type: 'file', sourcePath: '../../etc/passwd' }, { kind: 'refused' }],
    ['studio absolute source path', studio, { type: 'file', sourcePath: '/etc/passwd' }, { kind: 'refused' }],
    ['text item anywhere', browser, { type: 'text', textContent: 'hi', label: 'Notes' }, { kind: 'text', fileName: 'Notes' }],
    [
      'book resource in the program',
      program,
      { type: 'url', url: 'assets/downloads/a b.zip', fileName: 'a b.zip' },
      { kind: 'stub', url: 'zeft://localhost/assets/downloads/a%20b.zip', fileName: 'a b.zip' },
    ],
    [
      'http address in the program',
      program,
      { type: 'url', url: 'https://x.test/f.zip' },
      { kind: 'external', url: 'https://x.test/f.zip' },
    ],
    [
      'zeft.localhost address in the program',
      program,
      { type: 'url', url: 'https://zeft.localhost/assets/f.zip' },
      { kind: 'stub', url: 'https://zeft.localhost/assets/f.zip' },
    ],
    ['relative path leaving the book', program, { type: 'url', url: '../../secret.txt' }, { kind: 'refused' }],
    [
      'relative path in a browser export',
      browser,
      { type: 'url', url: './assets/f.zip', fileName: 'f.zip' },
      { kind: 'anchor', url: 'file:///home/u/book/assets/f.zip' },
    ],
    ['no address', browser, { type: 'url', url: '' }, { kind: 'refused' }],
    // Relative addresses resolve against the runtime base and stay in the book's folder.
    [
      'a path one up from the runtime base',
      browser,
      { type: 'url', url: '../assets/f.zip', fileName: 'f.zip' },
      { kind: 'anchor', url: 'file:///home/u/book/assets/f.zip' },
    ],
    [
      'a path beside the runtime page',
      program,
      { type: 'url', url: 'downloads/x.pdf' },
      { kind: 'stub', url: 'zeft://localhost/preview-host/downloads/x.pdf' },
    ],
    ['a path leaving a file book', browser, { type: 'url', url: '../../other/f.zip' }, { kind: 'refused' }],
    ['a backslash path', browser, { type: 'url', url: '..\\..\\f.zip' }, { kind: 'refused' }],
    // "file" items carry their data in session storage under the download-asset prefix.
    [
      'a stored file',
      browser,
      { type: 'file', storageKey: 'qv-download-asset:1', fileName: 'a.txt' },
      { kind: 'anchor', url: 'data:text/plain;base64,aGk=', fileName: 'a.txt' },
    ],
    ['a stored file under another key', browser, { type: 'file', storageKey: 'other:1' }, { kind: 'refused' }],
    ['a file that is not stored', browser, { type: 'file', storageKey: 'qv-download-asset:2' }, { kind: 'refused' }],
    ['a stored HTML document', browser, { type: 'file', storageKey: 'qv-download-asset:html' }, { kind: 'refused' }],
    // The studio's local files are fetched and saved.
    [
      'a local file of the studio',
      studio,
      { type: 'url', url: 'qv-asset://localhost/%2Ftmp%2Fa.pdf', fileName: 'a.pdf', mimeType: 'application/pdf' },
      { kind: 'fetch', url: 'qv-asset://localhost/%2Ftmp%2Fa.pdf', fileName: 'a.pdf', mimeType: 'application/pdf' },
    ],
  ])('%s', (_name, env, item, expected) => {
    const stored = { 'qv-download-asset:1': 'data:text/plain;base64,aGk=', 'other:1': 'data:text/plain;base64,aGk=' }
    stored['qv-download-asset:html'] = 'data:text/html,<script>1</script>'
    const storage = { getItem: (k) => stored[k] ?? null }
    expect(routeDownload(item, { ...env, storage })).toMatchObject(expected)
  })

  it.each([
    ['re-typed to the item type', { ok: true, status: 200, type: 'application/octet-stream' }, 'application/pdf', true, 'application/pdf'],
    ['a failed fetch saves nothing', { ok: false, status: 404, type: 'text/plain' }, '', false, null],
  ])('a fetched local file: %s', async (_name, answer, mimeType, saved, savedType) => {
    const made = []
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob)
      return 'blob:x'
    })
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
    const fetchImpl = vi.fn(async () => ({
      ok: answer.ok,
      status: answer.status,
      blob: async () => new Blob(['x'], { type: answer.type }),
    }))
    expect(await fetchAndSave('qv-asset://localhost/%2Fa', 'a.pdf', mimeType, fetchImpl)).toBe(saved)
    expect(fetchImpl).toHaveBeenCalledWith('qv-asset://localhost/%2Fa', { cache: 'no-store' })
    expect(made.map((b) => b.type)).toEqual(savedType ? [savedType] : [])
    create.mockRestore()
    click.mockRestore()
  })

  it.each([
    ['a/b:c*?.txt', 'a_b_c_.txt'],
    ['  many   spaces ', 'many spaces'],
    ['', 'download'],
    ['<>|', '_'],
  ])('file name %j → %j', (name, expected) => {
    expect(sanitizeDownloadName(name)).toBe(expected)
  })

  it.each([
    ['assets/a.pdf', true],
    ['a/../b', false],
    ['C:/x', false],
    ['a\\b', false],
    ['/abs', false],
  ])('book path %j inside: %s', (path, inside) => {
    expect(isInsideBookPath(path)).toBe(inside)
  })
})

describe('share data', () => {
  const win = (search) => ({ location: { search, href: 'http://h.test/book/' }, top: { location: { href: 'http://top.test/' } } })
  it.each([
    ['last query value wins', '?qvShareUrl=https://a.test&qvShareUrl=https://b.test', {}, 'https://b.test'],
    ['javascript: in the query is refused', '?qvShareUrl=javascript:alert(1)', { shareUrl: 'https://c.test' }, 'https://c.test'],
    ['configured address', '', { shareUrl: ' https://c.test ' }, 'https://c.test'],
    ['top window address', '', {}, 'http://top.test/'],
  ])('%s', (_name, search, config, url) => {
    expect(resolveShareData(config, win(search)).url).toBe(url)
  })

  it('embeds the share address unless an embed code is given', () => {
    expect(resolveShareData({ shareUrl: 'https://a.test/?x=1&y="2"' }, win('')).embedCode).toBe(
      '<iframe src="https://a.test/?x=1&amp;y=&quot;2&quot;" width="960" height="640" frameborder="0" allowfullscreen></iframe>',
    )
    expect(resolveShareData({ shareUrl: 'https://a.test', shareEmbedCode: '<b>x</b>' }, win('')).embedCode).toBe('<b>x</b>')
  })
})
