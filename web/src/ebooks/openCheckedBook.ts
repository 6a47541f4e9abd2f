// Opening an e-book file with foliate-js after the checks every book gets: a zip
// (EPUB, CBZ, FBZ) is inflated once against the archive budget before foliate-js
// reads it, XML is parsed only through the entity guard, and MOBI/AZW3 fonts are
// inflated against a limit. Used by the importer and by both e-book readers.
import { Unzlib } from 'fflate'
import { BOOK_ARCHIVE_LIMITS, BookRefusedError, checkBookArchive, ENTRY_TOO_LARGE, isZipFile } from '../shared/archiveBudget'
import { formatMessage } from '../bookfiles/packageText'
import { installXmlEntityGuard } from '../shared/xmlEntityGuard'

type Book = Record<string, unknown>

const MiB = 1024 * 1024

/** A zlib stream inflated in small pushes, refused as soon as it outgrows the font budget. */
export function boundedUnzlib(data: Uint8Array, limit = BOOK_ARCHIVE_LIMITS.perKind.font): Uint8Array {
  const parts: Uint8Array[] = []
  let size = 0
  const inflater = new Unzlib((chunk) => {
    size += chunk.length
    if (size > limit) throw new BookRefusedError(formatMessage(ENTRY_TOO_LARGE, 'FONT', Math.round(limit / MiB)))
    parts.push(chunk.slice())
  })
  const step = 16 * 1024
  for (let p = 0; p < data.length || p === 0; p += step) inflater.push(data.subarray(p, p + step), p + step >= data.length)
  const out = new Uint8Array(size)
  let o = 0
  for (const part of parts) {
    out.set(part, o)
    o += part.length
  }
  return out
}

export async function openCheckedBook(file: File): Promise<Book> {
  installXmlEntityGuard()
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer())
  if (isZipFile(head)) await checkBookArchive(file)
  else {
    const { isMOBI, MOBI } = (await import('foliate-js/mobi.js')) as {
      isMOBI: (f: File) => Promise<boolean>
      MOBI: new (o: { unzlib: (d: Uint8Array) => Uint8Array }) => { open: (f: File) => Promise<Book> }
    }
    if (await isMOBI(file)) return new MOBI({ unzlib: (d) => boundedUnzlib(d) }).open(file)
  }
  const { makeBook } = (await import('foliate-js/view.js')) as { makeBook: (f: File) => Promise<Book> }
  return makeBook(file)
}
