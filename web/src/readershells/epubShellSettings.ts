// Settings of the stand-alone e-book reader page: its body attributes, the
// page address's query and the defaults. The package's own book and title
// come first so that a link to a published reader cannot dress the
// publisher's page with another title or another file; a query may still pick
// a book, but only a file inside the package's own folder.

export const EPUB_FORMATS = ['epub', 'mobi', 'azw3', 'fb2', 'cbz'] as const
export type EpubFormat = (typeof EPUB_FORMATS)[number]

export const DEFAULT_BOOK_FILE = 'assets/book.epub'
export const DEFAULT_EPUB_TITLE = '未命名电子书'

export interface EpubShellSettings {
  bookFile: string
  themeId: string
  title: string
  author: string
  format: EpubFormat
}

export interface EpubShellInputs {
  /** The page address (query included). */
  href: string
  /** The body's data attributes (`book`, `theme`, `title`, `author`). */
  dataset: Record<string, string | undefined>
  documentTitle: string
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')
const first = (...values: unknown[]): string => values.map(text).find((v) => v !== '') ?? ''

/**
 * The path of `raw` relative to the folder of `pageHref` when it names a file
 * inside that folder (sub-folders allowed), else null: other origins, other
 * schemes, absolute paths, climbs out of the folder, back-slashes and the
 * folder itself are refused.
 */
export function fileInsideFolder(raw: string, pageHref: string): string | null {
  const value = raw.trim()
  if (!value || value.includes('\\') || value.startsWith('/') || /^[a-z][a-z0-9+.-]*:/i.test(value)) return null
  let page: URL
  let target: URL
  try {
    page = new URL(pageHref)
    target = new URL(value, page)
  } catch {
    return null
  }
  if (target.origin !== page.origin || target.protocol !== page.protocol) return null
  const folder = page.pathname.slice(0, page.pathname.lastIndexOf('/') + 1)
  if (!target.pathname.startsWith(folder)) return null
  const rel = target.pathname.slice(folder.length)
  if (!rel || rel.endsWith('/')) return null
  // A climb written with encoded dots or slashes that the address parser kept.
  if (/(^|\/)(\.|%2e){1,2}(\/|$)/i.test(rel) || /%2f|%5c/i.test(rel)) return null
  return rel
}

/** The book's format from its path's extension; anything else is read as EPUB. */
export function formatOf(bookFile: string): EpubFormat {
  const path = bookFile.split(/[?#]/)[0]
  const dot = path.lastIndexOf('.')
  const ext = dot >= 0 ? path.slice(dot + 1).toLowerCase() : ''
  return (EPUB_FORMATS as readonly string[]).includes(ext) ? (ext as EpubFormat) : 'epub'
}

export function resolveEpubShellSettings({ href, dataset, documentTitle }: EpubShellInputs): EpubShellSettings {
  let query: URLSearchParams
  try {
    query = new URL(href).searchParams
  } catch {
    query = new URLSearchParams()
  }
  const queryBook = text(query.get('book'))
  const bookFile = first(dataset.book, queryBook ? fileInsideFolder(queryBook, href) : '', DEFAULT_BOOK_FILE)
  return {
    bookFile,
    themeId: first(query.get('theme'), dataset.theme),
    title: first(dataset.title, query.get('title'), documentTitle, DEFAULT_EPUB_TITLE),
    author: first(query.get('author'), dataset.author),
    format: formatOf(bookFile),
  }
}
