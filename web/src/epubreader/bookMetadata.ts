// The details an opened e-book gives about itself (title, author, description,
// contents, section count and cover as a data address), for the shelf record.
import type { EpubBookProp } from './useEpubView'

/** The name of the file the reader hands to foliate-js. */
export const foliateFileName = (format?: string) => `book.${format || 'epub'}`

/** foliate-js names a book that has no title of its own (a plain comic archive) after its file: that is no title. */
export const ownTitle = (title: string, fileName: string) => (title.trim() === fileName ? '' : title.trim())

export async function readBookMetadata(fbook: Record<string, unknown>, opened: EpubBookProp): Promise<Record<string, unknown>> {
  const meta = (fbook.metadata && typeof fbook.metadata === 'object' ? fbook.metadata : {}) as Record<string, unknown>
  const names = (v: unknown): string =>
    typeof v === 'string'
      ? v
      : Array.isArray(v)
        ? v
            .map((x) => (typeof x === 'string' ? x : (x?.name ?? x?.label ?? '')))
            .filter(Boolean)
            .join(', ')
        : ''
  let coverDataUrl = ''
  try {
    const blob = await (fbook.getCover as (() => Promise<unknown>) | undefined)?.()
    if (blob instanceof Blob)
      coverDataUrl = await new Promise<string>((resolve, reject) => {
        const r = new FileReader()
        r.onload = () => resolve(String(r.result ?? ''))
        r.onerror = () => reject(r.error)
        r.readAsDataURL(blob)
      })
  } catch {
    coverDataUrl = ''
  }
  return {
    id: opened.id,
    title: (typeof meta.title === 'string' && ownTitle(meta.title, foliateFileName(opened.format))) || opened.title || '',
    author: names(meta.author) || opened.author || '',
    description: String((typeof meta.description === 'string' && meta.description) || opened.description || '').trim(),
    toc: Array.isArray(fbook.toc) ? JSON.parse(JSON.stringify(fbook.toc)) : [],
    sectionCount: Array.isArray(fbook.sections) ? fbook.sections.length : (opened.pageCount ?? 0),
    coverDataUrl,
  }
}
