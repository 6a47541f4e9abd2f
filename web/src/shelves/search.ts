// Ranked search over the books of the active shelf.
import type { BookRecord } from '../library/bookRecord'

export const SEARCH_LIMIT = 9

type SearchableBook = Pick<BookRecord, 'title' | 'author' | 'fileName' | 'category' | 'section' | 'description' | 'order'>

export function normalizeSearchText(text: unknown): string {
  return String(text ?? '')
    .toLocaleLowerCase()
    .replace(/\s+/g, ' ')
    .trim()
}

const collator = new Intl.Collator('zh-Hans-CN')

function graded(field: string, query: string, equal: number, starts: number, contains: number): number {
  if (!field) return 0
  if (equal && field === query) return equal
  if (starts && field.startsWith(query)) return starts
  if (contains && field.includes(query)) return contains
  return 0
}

export function scoreBookMatch(book: Partial<SearchableBook>, rawQuery: string): number {
  const query = normalizeSearchText(rawQuery)
  const title = normalizeSearchText(book.title)
  const author = normalizeSearchText(book.author)
  const fileName = normalizeSearchText(book.fileName)
  const category = normalizeSearchText(book.category)
  const section = normalizeSearchText(book.section)
  const description = normalizeSearchText(book.description)
  const fields = [title, author, fileName, category, section, description]
  const tokens = query.split(' ').filter(Boolean)
  if (!tokens.length || tokens.some((t) => !fields.some((f) => f.includes(t)))) return -1
  let score =
    graded(title, query, 160, 140, 120) +
    graded(author, query, 100, 84, 68) +
    graded(fileName, query, 0, 58, 46) +
    graded(category, query, 0, 0, 36) +
    graded(section, query, 0, 0, 30) +
    graded(description, query, 0, 0, 16)
  for (const t of tokens) {
    if (title.includes(t)) score += 12
    else if (author.includes(t)) score += 8
    else if (fileName.includes(t)) score += 6
    else if (category.includes(t) || section.includes(t)) score += 4
  }
  return score
}

export function searchShelfBooks<T extends Partial<SearchableBook>>(books: T[], query: string, limit = SEARCH_LIMIT): T[] {
  if (!normalizeSearchText(query)) return []
  return books
    .map((book) => ({ book, score: scoreBookMatch(book, query) }))
    .filter((e) => e.score >= 0)
    .sort(
      (a, b) => b.score - a.score || (a.book.order ?? 0) - (b.book.order ?? 0) || collator.compare(a.book.title ?? '', b.book.title ?? ''),
    )
    .slice(0, limit)
    .map((e) => e.book)
}

export function bookSearchSubtitle(book: Partial<SearchableBook>): string {
  const author = String(book.author ?? '').trim()
  const category = String(book.category ?? '').trim()
  if (author && category) return `${author} · ${category}`
  return author || category || String(book.fileName ?? '').trim() || '未命名文件'
}
