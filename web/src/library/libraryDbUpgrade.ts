// The start-up metadata upgrade: covers stored before compression shrunk, PDF
// page counts mended, and books of older versions given their package metadata.
import { META_VERSION, UPGRADE_SKIP_BYTES } from './bookRecord'
import { pdfPageCountUpgrade } from './packageMetadata'
import { toStorableCover } from './coverCompression'
import { requestToPromise, withLibraryStores } from './libraryDbConnection'
import { applyPackageAction, prepareBooksForStore } from './libraryDbPrepare'
import { loadBookRecords, loadPackageText } from './libraryDbBooks'

const yieldToEventLoop = () => new Promise<void>((r) => setTimeout(r, 0))

export async function upgradeLibraryMetadata(): Promise<{ upgraded: number; missing: number }> {
  const records = await loadBookRecords()
  // Cover pass: shrink covers stored before compression existed.
  for (const rec of records) {
    if (rec.metaVersion >= META_VERSION || (!rec.previewCover && !rec.customCoverDataUrl)) continue
    const preview = rec.previewCover ? await toStorableCover(rec.previewCover) : ''
    const custom = rec.customCoverDataUrl ? await toStorableCover(rec.customCoverDataUrl) : ''
    await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
      const stored = (await requestToPromise(books.get(rec.id))) as Record<string, unknown> | undefined
      if (!stored) return
      if (preview) stored.previewCover = preview
      if (custom) stored.customCoverDataUrl = custom
      const version = typeof stored.metaVersion === 'number' ? stored.metaVersion : 0
      if (version >= 1) stored.metaVersion = META_VERSION
      books.put(stored)
    })
    await yieldToEventLoop()
  }
  // Page-count pass: PDF books whose snapshot counted only the cover image take the
  // document's count from their stored head (no package text is read).
  for (const rec of records) {
    const count = pdfPageCountUpgrade(rec)
    if (count === null) continue
    await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
      const stored = (await requestToPromise(books.get(rec.id))) as Record<string, unknown> | undefined
      if (!stored) return
      stored.previewPageCount = count
      books.put(stored)
    })
  }
  const candidates = records.filter(
    (r) => !r.metaVersion || (r.metaVersion === 1 && !r.previewCover && !r.customCoverDataUrl && r.packageBytes > 0),
  )
  let upgraded = 0
  let missing = 0
  for (const rec of candidates) {
    if (rec.packageBytes > UPGRADE_SKIP_BYTES) {
      await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
        const stored = (await requestToPromise(books.get(rec.id))) as Record<string, unknown> | undefined
        if (!stored) return
        stored.metaVersion = META_VERSION
        books.put(stored)
      })
      upgraded += 1
      continue
    }
    const text = rec.packageExternal || !rec.packageText ? await loadPackageText(rec.id) : rec.packageText
    if (!text) {
      missing += 1
      continue
    }
    const [prepared] = await prepareBooksForStore([{ ...rec, packageText: text }])
    await withLibraryStores(['books', 'book_packages'], 'readwrite', async ({ books, book_packages }) => {
      if (!(await requestToPromise(books.get(rec.id)))) return
      books.put(prepared.record)
      applyPackageAction(book_packages, prepared.action)
    })
    upgraded += 1
    await yieldToEventLoop()
  }
  return { upgraded, missing }
}
