import { describe, expect, it } from 'vitest'
import { filterImportableFiles, importedNotice, splitImportFiles } from './importFiles'
import { importerFor, registerImporter } from './importDispatcher'

const file = (name: string, type = '') => new File(['x'], name, { type })

describe('import split and filter', () => {
  it('puts every file into exactly one group', () => {
    const g = splitImportFiles([file('a.VYLX'), file('scan', 'image/png'), file('q.JPG'), file('site.zip'), file('b.pdf'), file('c.txt')])
    expect({
      shares: g.shares.map((f) => f.name),
      images: g.images.map((f) => f.name),
      archives: g.archives.map((f) => f.name),
      rest: g.rest.map((f) => f.name),
    }).toEqual({ shares: ['a.VYLX'], images: ['scan', 'q.JPG'], archives: ['site.zip'], rest: ['b.pdf', 'c.txt'] })
  })
  it.each([
    [['Book.PDF', 'x.exe', 'n.html'], false, ['Book.PDF']],
    [['Book.PDF', 'x.exe', 'n.html'], true, ['Book.PDF', 'n.html']],
  ])('%o with html %s', (names, allowHtml, expected) => {
    expect(
      filterImportableFiles(
        names.map((n) => file(n)),
        allowHtml,
      ).map((f) => f.name),
    ).toEqual(expected)
  })
  it('words the notice', () => {
    expect(importedNotice(3, 0)).toBe('已导入 3 本书刊。')
    expect(importedNotice(3, 2)).toBe('已导入 3 本书刊，跳过 2 个无效文件。')
  })
  it('routes by the longest matching ending, any case', () => {
    const a = async () => null
    const b = async () => null
    registerImporter(['.zz'], a)
    registerImporter(['.x.zz'], b)
    expect(importerFor('BOOK.ZZ')).toBe(a)
    expect(importerFor('book.x.zz')).toBe(b)
    expect(importerFor('book.none')).toBeNull()
  })
})
