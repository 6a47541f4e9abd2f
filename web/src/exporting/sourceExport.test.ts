import { afterEach, describe, expect, it } from 'vitest'
import { strFromU8, strToU8, zipSync } from 'fflate'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { base64ToBytes, bytesToBase64 } from '../bookfiles/base64'
import { clearExportTargets, setExportFolder } from './exportWriter'
import { exportSourcePackage } from './sourceExport'

// A native side that stages files and commits them as a folder; every call recorded.
function stagingShell() {
  const calls: string[] = []
  const staged: Record<string, string> = {}
  const client: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
      calls.push(command)
      if (command === 'zeft_export_start') return 'S' as T
      if (command === 'zeft_export_write') {
        staged[String(args.path)] = strFromU8(base64ToBytes(String(args.dataBase64)))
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
    [
      'link book (landing page not built)',
      { title: 'L', packageText: JSON.stringify({ magic: 'qv-link-book', url: 'https://example.org/' }) },
      '这种类型暂不支持导出 HTML。请导出原始格式。',
    ],
  ]
  it.each(refused)('refuses %s before any session', async (_name, record, text) => {
    const { calls } = stagingShell()
    setExportFolder('/out')
    await expect(exportSourcePackage(record)).rejects.toThrow(text)
    expect(calls).toEqual([])
  })
})
