// Opening a stored book for reading: the instant-open cache first, else the
// complete record and the package reader; and the builders that fill the
// cache after a slow opening.
import { openBookAsFlipbook, openBookAsSlides, openBookForReading, setOpenCacheHandoff, type OpenedBook } from '../bookfiles/openBook'
import type { Obj } from '../bookfiles/packageText'
import type { ChapterEntry } from '../bookfiles/bookCard'
import {
  buildFileCache,
  buildImageFlipCache,
  buildPdfFlipCache,
  openFileFromCache,
  openFlipFromCache,
  type CacheRecord,
} from '../importing/openCacheClient'
import type { PdfReaderMode } from './pdfReaderChoices'

export type LoadCompleteBook<C> = (card: C) => Promise<Obj>

let installed = false
/** Package opening hands each slowly opened book to the cache builders. */
export function installOpenCacheBuilders(): void {
  if (installed) return
  installed = true
  setOpenCacheHandoff((e) => {
    const chapters = (Array.isArray(e.meta.chapters) ? e.meta.chapters : []) as ChapterEntry[]
    if (e.kind === 'flip') {
      const { chapters: _c, ...meta } = e.meta
      if (e.file) buildPdfFlipCache(e.record, e.files, e.request, e.file, Number(e.meta.pageCount) || 0, meta, chapters)
      else buildImageFlipCache(e.record, e.files, e.request, meta)
    } else if (e.file) {
      buildFileCache(e.record, e.kind, e.file, e.mimeType || 'application/octet-stream', e.meta)
    }
  })
}

/** A PDF-backed book in the reader asked for; a cache miss or failure takes the slow way. */
export async function openPdfBookWith<C extends CacheRecord>(
  card: C,
  mode: PdfReaderMode,
  loadComplete: LoadCompleteBook<C>,
): Promise<OpenedBook> {
  installOpenCacheBuilders()
  const cached = mode === 'flip' ? await openFlipFromCache(card).catch(() => null) : await openFileFromCache(card, mode).catch(() => null)
  if (cached) return cached
  const complete = await loadComplete(card)
  return mode === 'flip' ? openBookAsFlipbook(complete) : mode === 'slides' ? openBookAsSlides(complete) : openBookForReading(complete)
}

/** HTML books open from a folder they are unpacked into; the HTML importer joins here. */
export interface HtmlBookOpening {
  /** The book from its unpacked folder, without reading its package; nothing when not unpacked. */
  readUnpacked(bookId: string): OpenedBook | null
  /** Unpacks an HTML book's files (calling `writing` before the first write); answers the folder, or empty to open it without one. */
  unpack(record: Obj, writing: () => void): Promise<string>
}
let htmlOpening: HtmlBookOpening | null = null
export function setHtmlBookOpening(opening: HtmlBookOpening | null): void {
  htmlOpening = opening
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')

/** Any other book in its default reader. */
export async function openBookWith<C extends CacheRecord>(
  card: C,
  loadComplete: LoadCompleteBook<C>,
  unpacking: (on: boolean) => void = () => {},
): Promise<OpenedBook> {
  installOpenCacheBuilders()
  const unpacked = htmlOpening?.readUnpacked(text(card.id))
  if (unpacked) {
    // The record's own details win over the ones stored at unpacking.
    return {
      ...unpacked,
      title: text(card.title) || unpacked.title,
      author: text(card.author) || unpacked.author,
      description: text(card.description) || unpacked.description,
    }
  }
  const cached = (await openFlipFromCache(card).catch(() => null)) ?? (await openFileFromCache(card, 'auto').catch(() => null))
  if (cached) return cached
  const complete = await loadComplete(card)
  let folder = ''
  if (htmlOpening) {
    folder = await htmlOpening.unpack(complete, () => unpacking(true)).catch(() => '')
    unpacking(false)
  }
  return openBookForReading(complete, 'pdf', folder)
}
