import { afterEach, describe, expect, it, vi } from 'vitest'
import { buildAssetLookup, entryObjectUrl, objectUrlMimeType } from './assetLookup'

describe("object URLs of a book's files", () => {
  afterEach(() => vi.restoreAllMocks())

  it.each([
    ['image/png', 'image/png'],
    ['IMAGE/JPEG', 'image/jpeg'],
    ['font/woff2', 'font/woff2'],
    ['audio/mpeg', 'audio/mpeg'],
    ['video/mp4', 'video/mp4'],
    ['text/css; charset=utf-8', 'text/css'],
    ['text/html', 'application/octet-stream'],
    ['image/svg+xml', 'application/octet-stream'],
    ['application/xhtml+xml', 'application/octet-stream'],
    ['text/javascript', 'application/octet-stream'],
    ['application/pdf', 'application/octet-stream'],
    ['', 'application/octet-stream'],
  ])('%s becomes %s', (given, expected) => {
    expect(objectUrlMimeType(given)).toBe(expected)
  })

  it("never gives an archive's HTML its own type in the studio's origin", () => {
    const made: Blob[] = []
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob)
      return `blob:test/${made.length}`
    })
    const lookup = buildAssetLookup([
      { kind: 'asset', fileName: 'evil.html', mimeType: 'text/html', data: 'PGh0bWw+' },
      { kind: 'page', fileName: 'p1.png', mimeType: 'image/png', data: 'AQID' },
    ])
    entryObjectUrl(lookup, lookup.files[0])
    entryObjectUrl(lookup, lookup.files[1])
    expect(made.map((b) => b.type)).toEqual(['application/octet-stream', 'image/png'])
  })
})
