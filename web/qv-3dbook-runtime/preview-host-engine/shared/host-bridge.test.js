import { describe, expect, it } from 'vitest'
import {
  acceptHostMessage,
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
  ])('%s', (_name, env, item, expected) => {
    expect(routeDownload(item, env)).toMatchObject(expected)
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
