import { describe, expect, it } from 'vitest'
import {
  fileNameFromUrl,
  guessFileType,
  hasExportData,
  isVyleafBookAddress,
  normalizeCoverUrl,
  normalizeWebAddress,
  positiveInt,
} from './linkAddress'

describe('web addresses', () => {
  it.each([
    ['  https://a.example/x  ', 'https://a.example/x'],
    ['a.example/book', 'https://a.example/book'],
    ['//a.example/p', 'https://a.example/p'],
    ['HTTP://A.example', 'http://a.example/'],
    ['mailto:someone@a.example', ''],
    ['ftp://a.example/file', ''],
    ['javascript:alert(1)', ''],
    ['localhost:8080/x', ''],
    ['', ''],
    ['http://', ''],
  ])('%j → %j', (text, expected) => {
    expect(normalizeWebAddress(text)).toBe(expected)
  })

  it.each([
    ['https://vyleaf.example/c/abc', true],
    ['https://www.VYLEAF.example/c/abc?x=1', true],
    ['https://vyleaf.example/c/', false],
    ['https://vyleaf.example/shelf/abc', false],
    ['https://notvyleaf.example/c/abc', false],
    ['not a url', false],
  ])('service book address %j → %j', (address, expected) => {
    expect(isVyleafBookAddress(address)).toBe(expected)
  })

  it.each([
    ['https://img3.vyleaf.example/u/cover-1.JPG?imageView2/2/w/220#f', 'https://img3.vyleaf.example/u/cover-1.JPG'],
    ['https://cdn.img.vyleaf.example/cover-a.webp?w=300', 'https://cdn.img.vyleaf.example/cover-a.webp'],
    ['https://img.other.example/cover-1.jpg?w=300', 'https://img.other.example/cover-1.jpg?w=300'],
    ['https://img.vyleaf.example/photo.jpg?w=300', 'https://img.vyleaf.example/photo.jpg?w=300'],
    ['https://img.vyleaf.example/cover-1.png?v=2', 'https://img.vyleaf.example/cover-1.png?v=2'],
    ['relative/cover.png', 'relative/cover.png'],
    ['  ', ''],
  ])('cover %j → %j', (text, expected) => {
    expect(normalizeCoverUrl(text)).toBe(expected)
  })

  it.each([
    ['https://a.example/docs/Report%20One', 'Report One.pdf'],
    ['https://a.example/docs/a.PDF', 'a.PDF'],
    ['https://a.example/', 'remote-book.pdf'],
    ['https://a.example/%E0%A4%A', 'remote-book.pdf'],
  ])('file name of %j', (address, expected) => {
    expect(fileNameFromUrl(address, 'remote-book', 'pdf')).toBe(expected)
  })

  it.each([
    ['https://a.example/b.pdf?x=1#y', 'pdf'],
    ['https://a.example/B.VYL', 'vyl'],
    ['https://a.example/pdf', ''],
  ])('file type of %j', (address, expected) => {
    expect(guessFileType(address)).toBe(expected)
  })

  it.each([
    [`<script type='application/json' id="qv-export-data">{}</script>`, true],
    ['<SCRIPT ID="qv-export-data" TYPE="application/json">', true],
    ['<script id="qv-export-data">', false],
    ['<div id="qv-export-data" type="application/json">', false],
  ])('export data in %j', (html, expected) => {
    expect(hasExportData(html)).toBe(expected)
  })

  it.each([
    [3.6, 4],
    [0, 0],
    [-2, 0],
    [Infinity, 0],
    ['12', 12],
  ])('positiveInt(%j)', (v, expected) => {
    expect(positiveInt(v)).toBe(expected)
  })
})
