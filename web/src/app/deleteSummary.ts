import { translateText } from '../i18n'

/** The delete confirmation's line under the title: author, category and "{n} 页", the non-empty parts joined by " · ". */
export function deleteSummaryLine(book: { author?: string; category?: string; pageCount?: number }): string {
  const count = Math.floor(Number(book.pageCount) || 0)
  const pages = count > 0 ? translateText('{0} 页', [count]) : ''
  return [book.author, book.category, pages].filter((p) => String(p ?? '').trim()).join(' · ')
}
