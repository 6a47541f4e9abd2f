// Page-level text search: one hit per page that contains the query.

export interface SearchablePage {
  getTextContent(): Promise<{ items: unknown[] }>
  cleanup?(): void
}
export interface SearchableDocument {
  numPages: number
  getPage(n: number): Promise<SearchablePage>
}
export interface SearchHit {
  page: number
  index: number
}

export async function searchPdfText(
  doc: SearchableDocument | null,
  query: string,
  caseSensitive: boolean,
  isStale: () => boolean = () => false,
): Promise<SearchHit[] | null> {
  const q = String(query ?? '').trim()
  if (!doc || !q) return []
  const needle = caseSensitive ? q : q.toLowerCase()
  const hits: SearchHit[] = []
  for (let n = 1; n <= doc.numPages; n++) {
    if (isStale()) return null
    try {
      const page = await doc.getPage(n)
      const content = await page.getTextContent()
      const text = content.items
        .map((it) => (it && typeof it === 'object' && 'str' in it ? String((it as { str: unknown }).str ?? '') : ''))
        .join('')
      if ((caseSensitive ? text : text.toLowerCase()).includes(needle)) hits.push({ page: n, index: hits.length })
    } catch {
      /* a page that cannot be read is skipped */
    }
  }
  return hits
}

export const searchStatus = (hits: SearchHit[]) => (hits.length ? `${hits.length} 处匹配` : '未找到')

/** The next or previous hit index, wrapping around. */
export function stepHit(current: number, count: number, direction: 1 | -1): number {
  if (count <= 0) return -1
  const from = current < 0 ? (direction > 0 ? -1 : 0) : current
  return (((from + direction) % count) + count) % count
}
