// Opening an e-book file with foliate-js after the checks every book gets: a zip
// (EPUB, CBZ, FBZ) is inflated once against the archive budget before foliate-js
// reads it, XML is parsed only through the entity guard, and a MOBI/AZW3 file's
// text, fonts and pictures are checked against the same budget (mobiBudget).
// Used by the importer and by both e-book readers.
import { checkBookArchive, isZipFile } from '../shared/archiveBudget'
import { installXmlEntityGuard } from '../shared/xmlEntityGuard'
import { boundedMobi, checkMobiBook } from './mobiBudget'
import { boundedUnzlib } from './mobiDecoders'

export { boundedUnzlib }

type Book = Record<string, unknown>

export async function openCheckedBook(file: File): Promise<Book> {
  installXmlEntityGuard()
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer())
  if (isZipFile(head)) await checkBookArchive(file)
  else {
    const { isMOBI, MOBI } = (await import('foliate-js/mobi.js')) as {
      isMOBI: (f: File) => Promise<boolean>
      MOBI: new (o: { unzlib: (d: Uint8Array) => Uint8Array }) => { open: (f: File) => Promise<Book> }
    }
    if (await isMOBI(file)) {
      await checkMobiBook(file)
      const Bounded = boundedMobi(MOBI)
      return new Bounded({ unzlib: (d) => boundedUnzlib(d) }).open(file)
    }
  }
  const { makeBook } = (await import('foliate-js/view.js')) as { makeBook: (f: File) => Promise<Book> }
  return makeBook(file)
}
