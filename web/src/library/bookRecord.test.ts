import { describe, expect, it } from 'vitest'
import {
  EXTERNAL_THRESHOLD,
  isLinkBookText,
  isPdfBackedText,
  isVylPackageText,
  normalizeBookRecord,
  normalizeMusicTrack,
  normalizeShelfRecord,
  sniffPackageText,
} from './bookRecord'
import { prepareBookForStore } from './libraryDb'

describe('normalizeBookRecord', () => {
  it.each([
    ['coverScale missing', {}, 'coverScale', 1],
    ['coverScale 0', { coverScale: 0 }, 'coverScale', 1],
    ['coverScale NaN', { coverScale: Number.NaN }, 'coverScale', 1],
    ['coverScale 5', { coverScale: 5 }, 'coverScale', 1.6],
    ['coverScale 0.5', { coverScale: 0.5 }, 'coverScale', 0.72],
    ['manualXRatio 1.4', { manualXRatio: 1.4 }, 'manualXRatio', 1],
    ['manualXRatio empty', { manualXRatio: '' }, 'manualXRatio', null],
    ['manualColumnIndex -3', { manualColumnIndex: -3 }, 'manualColumnIndex', 0],
    ['manualRowIndex 2.6', { manualRowIndex: 2.6 }, 'manualRowIndex', 3],
    ['manualRowIndex Infinity', { manualRowIndex: Infinity }, 'manualRowIndex', null],
    ['manualLayout other', { manualLayout: 'triple' }, 'manualLayout', null],
    ['manualLayout double', { manualLayout: 'double' }, 'manualLayout', 'double'],
    ['title blank', { title: '   ' }, 'title', '未命名书刊'],
    ['title trimmed', { title: '  书 ' }, 'title', '书'],
    ['section default', {}, 'section', '默认书区'],
    ['category default', {}, 'category', '未分类'],
    ['shelf default', { shelfId: '' }, 'shelfId', 'default-shelf'],
    ['favorite non-boolean', { favorite: 'yes' }, 'favorite', false],
    ['packageBytes from text', { packageText: 'abcd' }, 'packageBytes', 4],
    ['packageBytes kept', { packageText: 'abcd', packageBytes: 99 }, 'packageBytes', 99],
    ['customCover non-text', { customCoverDataUrl: 7 }, 'customCoverDataUrl', ''],
    ['order default', {}, 'order', 0],
  ])('%s', (_name, input, key, expected) => {
    expect(normalizeBookRecord(input as Record<string, unknown>)[key]).toEqual(expected)
  })

  it('drops non-finite sizes, keeps unknown fields and fills times and ids', () => {
    const r = normalizeBookRecord({ previewCoverWidth: 'x', customCoverWidth: 0, customCoverHeight: 300, extra: 'kept', importedAt: 0 })
    expect('previewCoverWidth' in r).toBe(false)
    expect('customCoverWidth' in r).toBe(false)
    expect(r.customCoverHeight).toBe(300)
    expect(r.extra).toBe('kept')
    expect(r.importedAt).toBeGreaterThan(0)
    expect(r.id).toMatch(/^[0-9a-f-]{36}$/)
  })
})

describe('shelf and music normalisers', () => {
  it('keeps exactly the shelf fields', () => {
    const s = normalizeShelfRecord({ id: 's1', name: ' ', themeId: '', order: 3, junk: 1 })
    expect(Object.keys(s).sort()).toEqual(['createdAt', 'id', 'name', 'order', 'themeId', 'updatedAt'])
    expect(s).toMatchObject({ id: 's1', name: '默认书架', themeId: 'ember-oak', order: 3 })
  })
  it('fills music defaults', () => {
    expect(normalizeMusicTrack({ name: '' })).toMatchObject({ name: '未命名音乐', src: '' })
  })
})

describe('sniffing', () => {
  it.each([
    ['{"magic":"qv-3dbook-vyl"}', true, false, false],
    ['{"magic":"qv-link-book","url":"https://x"}', false, true, false],
    ['{"magic":"qv-bookshelf-link"}', false, true, false],
    ['{"request":{"sourceType" : "pdf"}}', false, false, true],
    ['{"request":{"pdfSource":{ "assetPath":"a.pdf"}}}', false, false, true],
    ['{"request":{"pdfSource":null}}', false, false, false],
  ])('%s', (text, vyl, link, pdf) => {
    expect(isVylPackageText(text)).toBe(vyl)
    expect(isLinkBookText(text)).toBe(link)
    expect(isPdfBackedText(text)).toBe(pdf)
  })
  it('looks for the magic only in the head', () => {
    const text = ' '.repeat(8192) + 'qv-3dbook-vyl'
    expect(isVylPackageText(text)).toBe(false)
    expect(sniffPackageText(text).head.length).toBe(8192)
  })
})

describe('package text placement', () => {
  const padded = (n: number) => {
    const base = JSON.stringify({ magic: 'qv-3dbook-vyl', version: 1, request: { title: 'T' }, files: [], pad: '' })
    return base.slice(0, -2) + 'x'.repeat(n - base.length) + '"}'
  }
  it.each([
    [EXTERNAL_THRESHOLD, false],
    [EXTERNAL_THRESHOLD + 1, true],
  ])('a text of %i characters is external: %s', (length, external) => {
    const text = padded(length)
    expect(text.length).toBe(length)
    const { record, action } = prepareBookForStore({ id: 'b', packageText: text })
    expect(record.packageExternal).toBe(external)
    expect(record.packageText).toBe(external ? '' : text)
    expect(record.packageBytes).toBe(length)
    expect(record.packageHead.length).toBe(8192)
    expect(action).toEqual(external ? { type: 'put', id: 'b', text } : { type: 'delete', id: 'b' })
  })
  it('marks package texts that do not parse but carry a magic with version 2 and no snapshot', () => {
    const { record } = prepareBookForStore({ packageText: '{"magic":"qv-3dbook-vyl", broken' })
    expect(record.metaVersion).toBe(2)
    const plain = prepareBookForStore({ packageText: 'just text' })
    expect(plain.record.metaVersion).toBe(0)
  })
})
