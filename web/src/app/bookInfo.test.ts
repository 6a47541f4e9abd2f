import { describe, expect, it, vi } from 'vitest'
import { createBookInfoSaver } from './bookInfo'

const epubText = JSON.stringify({
  magic: 'qv-3dbook-vyl',
  version: 1,
  request: { title: 'novel', author: '', description: '', sourceType: 'epub', epubSource: { assetPath: 'novel.epub' } },
  files: [{ kind: 'epub-source', fileName: 'novel.epub', mimeType: 'application/epub+zip', data: 'UEsDBA==' }],
})

function saver(text: string, stored = { title: 'novel', author: 'Old Author', description: 'kept' }) {
  const writes: { id: string; text: string; fields: Record<string, unknown> }[] = []
  const reloadLibrary = vi.fn(async () => {})
  const save = createBookInfoSaver({
    loadPackageText: async () => text,
    replacePackageText: async (id, t, fields) => {
      writes.push({ id, text: t, fields })
    },
    reloadLibrary,
    storedInfo: (id) => (id === 'b1' ? stored : null),
  })
  return { save, writes, reloadLibrary }
}

describe('the e-book reader reports its book', () => {
  it('writes the found title and author into the record and its package, then reloads the shelf', async () => {
    const { save, writes, reloadLibrary } = saver(epubText)
    await save({
      id: 'b1',
      title: ' The Novel ',
      author: 'Ann Writer',
      description: '  ',
      toc: [{ label: 'One', href: 'c1.xhtml' }],
      sectionCount: 3,
      coverDataUrl: '',
    })
    expect(writes).toHaveLength(1)
    expect(writes[0].fields).toMatchObject({ title: 'The Novel', author: 'Ann Writer', description: 'kept' })
    const request = JSON.parse(writes[0].text).request
    expect(request).toMatchObject({ title: 'The Novel', author: 'Ann Writer', toc: [{ label: 'One', href: 'c1.xhtml' }] })
    expect(request.pdfImageManifest.pageCount).toBe(3)
    expect(reloadLibrary).toHaveBeenCalledOnce()
  })

  it.each([
    ['a book no longer stored', epubText, { id: 'gone', title: 'X' }],
    [
      'a book that is no e-book',
      JSON.stringify({ magic: 'qv-3dbook-vyl', request: { sourceType: 'pdf' }, files: [] }),
      { id: 'b1', title: 'X' },
    ],
  ])('leaves %s alone', async (_name, text, info) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { save, writes, reloadLibrary } = saver(text)
    await save(info)
    expect(writes).toEqual([])
    expect(reloadLibrary).not.toHaveBeenCalled()
    warn.mockRestore()
  })
})

describe('delete confirmation line', async () => {
  const { deleteSummaryLine } = await import('./deleteSummary')
  const { setLanguage } = await import('../i18n')
  await setLanguage('zh-CN')
  it.each([
    [{ author: '作者', category: '小说', pageCount: 12 }, '作者 · 小说 · 12 页'],
    [{ author: '', category: ' ', pageCount: 0 }, ''],
    [{ author: 'A', pageCount: 3.7 }, 'A · 3 页'],
  ])('%j', (book, line) => expect(deleteSummaryLine(book)).toBe(line))
})
