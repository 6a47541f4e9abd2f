import { describe, expect, it, vi } from 'vitest'
import { strToU8, zipSync } from 'fflate'

vi.mock('./officeCoverCapture', () => ({ captureOfficeCover: vi.fn(async () => null) }))

import { convertTxtToEpub, TXT_LIMIT } from './txtImport'
import { buildEbookPackageText, importEbook, personText, plainToc, type EbookMetadata } from './ebookImport'
import { importOfficeDocument } from './officeImport'
import { countOfficePages, OFFICE_BOMB, OFFICE_ENTRY_LIMIT } from './officePages'
import type { ImportFileContext } from '../importing/importRecord'

function ctxOf(file: File) {
  const phases: [string, number][] = []
  const ctx: ImportFileContext = { file, shelfId: 'shelf', order: 3, reportProgress: (p, n) => void phases.push([p, n]) }
  return { ctx, phases }
}
const pkgOf = (record: { packageText: string }) => JSON.parse(record.packageText)

describe('convertTxtToEpub', () => {
  it('stores an EPUB and a cover with the detected title, author and contents', async () => {
    const text = '书名：月下\n作者：某人\n\n第一章 风起\n第一段。\n\n第二章 云涌\n第二段。'
    const { ctx, phases } = ctxOf(new File([text], 'moon.txt', { type: 'text/plain' }))
    const record = await convertTxtToEpub(ctx)
    expect(phases.map((p) => p[1])).toEqual([12, 36, 58, 100])
    expect([record.title, record.author, record.description]).toEqual(['月下', '某人', 'TXT 文档 · 2 个章节'])
    const pkg = pkgOf(record)
    expect(Object.keys(pkg.request)).toEqual([
      'title',
      'author',
      'description',
      'appIcon',
      'sourceType',
      'epubSource',
      'pdfSource',
      'toc',
      'pdfImageManifest',
    ])
    expect(pkg.request.toc).toEqual([
      { label: '第一章 风起', href: 'chapter-001.xhtml' },
      { label: '第二章 云涌', href: 'chapter-002.xhtml' },
    ])
    expect(pkg.request.epubSource).toEqual({ assetPath: 'moon.epub', format: 'epub' })
    expect(pkg.files.map((f: { kind: string; fileName: string }) => [f.kind, f.fileName])).toEqual([
      ['epub', 'moon.epub'],
      ['cover', '__qv_txt_cover.png'],
    ])
  })

  it.each([
    ['an empty file gets one empty chapter', '', '空白', 1],
    ['a blank file too', ' \n\n\t \n', '空白', 1],
  ])('%s', async (_n, text, stem, count) => {
    const record = await convertTxtToEpub(ctxOf(new File([text], `${stem}.txt`)).ctx)
    expect(record.title).toBe(stem)
    expect(pkgOf(record).request.pdfImageManifest.pageCount).toBe(count)
    expect(pkgOf(record).request.toc).toEqual([{ label: '正文', href: 'chapter-001.xhtml' }])
  })

  it('refuses a file of 64 MiB plus one byte inside the import failure text', async () => {
    const file = new File(['x'], 'big.txt')
    Object.defineProperty(file, 'size', { value: TXT_LIMIT + 1 })
    await expect(convertTxtToEpub(ctxOf(file).ctx)).rejects.toThrow('TXT“big.txt”导入失败：TXT 文件超过 64 MB，无法安全导入。')
  })
})

describe('e-book metadata as plain data', () => {
  it.each([
    ['a text', '  某人 ', '某人'],
    ['two authors', [{ name: '甲' }, { name: '乙' }], '甲, 乙'],
    ['an object with label', { label: '丙' }, '丙'],
    ['a language map', { name: { zh: '丁' } }, '丁'],
    ['empty items dropped', ['', { name: '戊' }, null], '戊'],
  ])('%s', (_n, value, expected) => {
    expect(personText(value)).toBe(expected)
  })

  it('copies contents without functions or elements', () => {
    const toc = [{ label: 'A', href: 'a.xhtml', subitems: [{ label: 'B', href: 'b.xhtml', fn: () => 1 }] }, 'x']
    expect(plainToc(toc)).toEqual([{ label: 'A', href: 'a.xhtml', subitems: [{ label: 'B', href: 'b.xhtml' }] }, 'x'])
    expect(plainToc(null)).toEqual([])
  })

  it.each([
    ['image/png', '__qv_epub_cover.png'],
    ['image/jpeg', '__qv_epub_cover.jpg'],
    ['image/svg+xml', '__qv_epub_cover.svg'],
    ['', ''],
  ])('cover %j is stored as %j', (type, name) => {
    const meta: EbookMetadata = {
      title: 'T',
      author: '',
      description: '',
      toc: [],
      sectionCount: 2,
      coverBase64: type ? 'AAAA' : '',
      coverMimeType: type,
    }
    const pkg = JSON.parse(buildEbookPackageText('b.mobi', 'mobi', 'application/x-mobipocket-ebook', 'QQ==', meta))
    expect(pkg.request.appIcon).toBe(name)
    expect(pkg.request.description).toBe('导入的 MOBI 电子书')
    expect(pkg.request.epubSource).toEqual({ assetPath: 'b.mobi', format: 'mobi' })
    expect(pkg.files[0].kind).toBe('epub')
    expect(pkg.files.length).toBe(type ? 2 : 1)
  })
})

describe('importEbook', () => {
  it('refuses other formats without wrapping', async () => {
    await expect(importEbook(ctxOf(new File(['x'], 'a.lit')).ctx)).rejects.toThrow('电子书“a.lit”格式不受支持。')
  })
  // A small file that inflates far past the budget, and an FB2 whose internal subset nests entities
  // (the page's parser would expand them without end): refused with a clear message, nothing stored.
  it.each([
    [
      'an EPUB whose OPF inflates past its budget',
      '炸弹.epub',
      () => zipSync({ mimetype: strToU8('application/epub+zip'), 'OEBPS/content.opf': new Uint8Array(9 * 1024 * 1024) }),
      '电子书“炸弹.epub”导入失败：书中的“OEBPS/content.opf”解压后超过安全上限（8 MB），已拒绝打开。',
    ],
    [
      'a CBZ whose first page claims 200,000 × 200,000 pixels',
      '漫画.cbz',
      () => {
        const png = new Uint8Array(64)
        png.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52])
        new DataView(png.buffer).setUint32(16, 200_000)
        new DataView(png.buffer).setUint32(20, 200_000)
        return zipSync({ '001.png': png })
      },
      '电子书“漫画.cbz”导入失败：书中的图片“001.png”像素过多（200000×200000），已拒绝打开。',
    ],
    [
      'an FB2 with nested internal entities',
      '实体.fb2',
      () =>
        strToU8(
          '<?xml version="1.0"?><!DOCTYPE FictionBook [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' +
            '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><body><p>&c;</p></body></FictionBook>',
        ),
      '电子书“实体.fb2”导入失败：书中的 XML 声明了实体（可能是实体炸弹），已拒绝打开。',
    ],
  ])('refuses %s', async (_n, name, make, message) => {
    await expect(importEbook(ctxOf(new File([make() as BlobPart], name)).ctx)).rejects.toThrow(message)
  })
  it('a file foliate-js cannot read is still stored, with the stem as title', async () => {
    const record = await importEbook(ctxOf(new File(['not a book'], '坏书.epub')).ctx)
    expect(record.title).toBe('坏书')
    expect(pkgOf(record).request.toc).toEqual([])
  })
})

const docx = (breaks: number) =>
  zipSync({
    '[Content_Types].xml': strToU8('<Types/>'),
    'word/document.xml': strToU8(
      `<w:document><w:body>${'<w:p><w:r><w:lastRenderedPageBreak/></w:r></w:p>'.repeat(breaks)}</w:body></w:document>`,
    ),
  })
const pptx = (slides: number) => {
  const files: Record<string, Uint8Array> = { 'ppt/presentation.xml': strToU8('<p/>') }
  for (let i = 1; i <= slides; i++) files[`ppt/slides/slide${i}.xml`] = strToU8('<p:sld/>')
  files['ppt/slides/_rels/slide1.xml.rels'] = strToU8('<r/>')
  return zipSync(files)
}

describe('countOfficePages', () => {
  it.each([
    ['docx without page-break marks', 'docx', docx(0), 1],
    ['docx with three marks', 'docx', docx(3), 4],
    ['pptx with 12 slides', 'pptx', pptx(12), 12],
    ['pptx without slides', 'pptx', pptx(0), 1],
    ['a damaged zip', 'pptx', new Uint8Array([1, 2, 3]), 1],
    ['docx without its document part', 'docx', zipSync({ 'a.xml': strToU8('x') }), 1],
  ])('%s', (_n, format, bytes, count) => {
    expect(countOfficePages(format as string, bytes as Uint8Array)).toBe(count)
  })

  it('refuses an archive of too many entries', () => {
    const files: Record<string, Uint8Array> = {}
    for (let i = 0; i <= OFFICE_ENTRY_LIMIT; i++) files[`x/${i}`] = new Uint8Array(0)
    expect(() => countOfficePages('pptx', zipSync(files, { level: 0 }))).toThrow(OFFICE_BOMB)
  })

  it('refuses a document part that claims to inflate beyond the limit, without inflating it', () => {
    // A stored part of 80 KB that claims 80 MB once unpacked.
    const bytes = zipSync({ 'word/document.xml': [new Uint8Array(80_000), { level: 0 }] })
    // Patch the declared size in the central directory (offset 24 of its header).
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
    for (let i = bytes.length - 22; i >= 0; i--) {
      if (view.getUint32(i, true) === 0x02014b50 && new TextDecoder().decode(bytes.subarray(i + 46, i + 46 + 17)) === 'word/document.xml') {
        view.setUint32(i + 24, 80_000_000, true)
      }
    }
    expect(() => countOfficePages('docx', bytes)).toThrow(OFFICE_BOMB)
  })
})

describe('importOfficeDocument', () => {
  it('refuses a DOCX whose style part inflates past its budget', async () => {
    const bytes = zipSync({ 'word/document.xml': strToU8('<w:document/>'), 'word/styles.xml': new Uint8Array(9 * 1024 * 1024) })
    await expect(importOfficeDocument(ctxOf(new File([bytes as BlobPart], 'bomb.docx')).ctx)).rejects.toThrow(
      'Office 文档“bomb.docx”导入失败：书中的“word/styles.xml”解压后超过安全上限（8 MB），已拒绝打开。',
    )
  })

  it.each([
    ['report.doc', 'Office 文档“report.doc”格式不受支持，请另存为 DOCX 或 PPTX。'],
    ['slides.ppt', 'Office 文档“slides.ppt”格式不受支持，请另存为 DOCX 或 PPTX。'],
  ])('refuses %s', async (name, message) => {
    await expect(importOfficeDocument(ctxOf(new File(['x'], name)).ctx)).rejects.toThrow(message)
  })

  it.each([
    ['docx', docx(2), 3, '导入的 Word 文档'],
    ['pptx', pptx(5), 5, '导入的 PowerPoint 演示文稿'],
  ])('a %s keeps the file, counts pages and falls back to a text cover', async (format, bytes, pages, description) => {
    const { ctx, phases } = ctxOf(new File([bytes as BlobPart], `plan.${format}`))
    const record = await importOfficeDocument(ctx)
    expect(phases.map((p) => p[0])).toEqual([
      '读取 Office 文档',
      '截取首页封面',
      '保存 Office 文档资源',
      `完成 ${format.toUpperCase()} 导入`,
    ])
    const pkg = pkgOf(record)
    expect(pkg.request.documentSource).toEqual({ assetPath: `plan.${format}`, format, pageCount: pages })
    expect([pkg.request.coverWidth, pkg.request.coverHeight]).toEqual([900, 1200])
    expect(record.description).toBe(description)
    expect(pkg.files.map((f: { kind: string }) => f.kind)).toEqual([format, 'cover'])
  })
})
