import { describe, expect, it } from 'vitest'
import { newImportRecord, sanitizeFileStem } from './importRecord'

describe('sanitizeFileStem', () => {
  it.each([
    ['Book.PDF', 'Book'],
    ['  a.b.c.txt ', 'a.b.c'],
    ['what?<>.pdf', 'what_'],
    ['a/b\\c.epub', 'a_b_c'],
    ['.pdf', '未命名书刊'],
    ['noext', 'noext'],
    ['***.vyl', '_'],
  ])('%s -> %s', (name, stem) => {
    expect(sanitizeFileStem(name)).toBe(stem)
  })
})

describe('newImportRecord', () => {
  it('starts every import with the same defaults', () => {
    const r = newImportRecord({ file: new File(['x'], 'My Book.pdf'), shelfId: 's', order: 4 }, 'TEXT')
    expect(r).toMatchObject({
      shelfId: 's',
      order: 4,
      fileName: 'My Book.pdf',
      packageText: 'TEXT',
      coverScale: 1,
      manualLayout: null,
      title: 'My Book',
      author: '',
      section: '默认书区',
      category: '未分类',
      favorite: false,
    })
    expect(r.importedAt).toBe(r.updatedAt)
  })
})
