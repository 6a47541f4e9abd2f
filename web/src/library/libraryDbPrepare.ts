// Preparing book records for the store: package metadata taken from the text,
// large package texts kept apart in book_packages, covers made storable.
import { META_VERSION, normalizeBookRecord, sniffPackageText, type BookRecord } from './bookRecord'
import { extractPackageMetadata, mergePackageMetadata } from './packageMetadata'
import { toStorableCover } from './coverCompression'

export type PackageAction = { type: 'put'; id: string; text: string } | { type: 'delete'; id: string } | null

export interface PreparedBook {
  record: BookRecord
  action: PackageAction
}

export function prepareBookForStore(input: Record<string, unknown>): PreparedBook {
  const text = typeof input.packageText === 'string' ? input.packageText : ''
  if (!text) return { record: normalizeBookRecord(input), action: null }
  const sniff = sniffPackageText(text)
  const snapshot = extractPackageMetadata(text)
  const built: Record<string, unknown> = {
    ...input,
    packageText: sniff.external ? '' : text,
    packageExternal: sniff.external,
    packageHead: sniff.head,
    packageBytes: sniff.length,
    pdfBacked: sniff.pdfBacked,
    metaVersion: snapshot || sniff.isLink || sniff.isPackage ? META_VERSION : 0,
    ...mergePackageMetadata(input, snapshot),
  }
  const record = normalizeBookRecord(built)
  return { record, action: packageActionFor(record.id, sniff.external, text) }
}

export function prepareBookForUpgrade(input: Record<string, unknown>): PreparedBook {
  const text = typeof input.packageText === 'string' ? input.packageText : ''
  if (!text) return { record: normalizeBookRecord(input), action: null }
  const sniff = sniffPackageText(text)
  const record = normalizeBookRecord({
    ...input,
    packageText: sniff.external ? '' : text,
    packageExternal: sniff.external,
    packageHead: sniff.head,
    packageBytes: sniff.length,
    pdfBacked: sniff.pdfBacked,
  })
  return { record, action: packageActionFor(record.id, sniff.external, text) }
}

function packageActionFor(id: string, external: boolean, text: string): PackageAction {
  return external ? { type: 'put', id, text } : { type: 'delete', id }
}

export async function prepareBooksForStore(records: Record<string, unknown>[]): Promise<PreparedBook[]> {
  const out: PreparedBook[] = []
  for (const r of records) {
    const prepared = prepareBookForStore(r)
    prepared.record.previewCover = await toStorableCover(prepared.record.previewCover)
    out.push(prepared)
  }
  return out
}

export function applyPackageAction(store: IDBObjectStore, action: PackageAction): void {
  if (!action) return
  if (action.type === 'put') store.put({ id: action.id, packageText: action.text })
  else store.delete(action.id)
}
