// Page-level text search: one hit per page that contains the query. Pages whose
// text cannot be read are skipped but counted, so that a failure shows as an
// error and never as "no hits".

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
export interface SearchResult {
  hits: SearchHit[]
  /** Pages whose text could not be read. */
  failedPages: number[]
  /** The first failure's message. */
  error: string
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message || e.name : String(e ?? ''))

export async function searchPdfText(
  doc: SearchableDocument | null,
  query: string,
  caseSensitive: boolean,
  isStale: () => boolean = () => false,
): Promise<SearchResult | null> {
  const q = String(query ?? '').trim()
  const result: SearchResult = { hits: [], failedPages: [], error: '' }
  if (!doc || !q) return result
  const needle = caseSensitive ? q : q.toLowerCase()
  for (let n = 1; n <= doc.numPages; n++) {
    if (isStale()) return null
    try {
      const page = await doc.getPage(n)
      const content = await page.getTextContent()
      const text = content.items
        .map((it) => (it && typeof it === 'object' && 'str' in it ? String((it as { str: unknown }).str ?? '') : ''))
        .join('')
      if ((caseSensitive ? text : text.toLowerCase()).includes(needle)) result.hits.push({ page: n, index: result.hits.length })
    } catch (e) {
      if (!result.failedPages.length) {
        result.error = messageOf(e)
        console.warn('PDF search could not read the text of page', n, e)
      }
      result.failedPages.push(n)
    }
  }
  return result
}

/** The find bar's status; `error` when pages could not be read. */
export function searchStatus(r: SearchResult): { text: string; error: boolean } {
  const failed = r.failedPages.length
  if (!failed) return { text: r.hits.length ? `${r.hits.length} 处匹配` : '未找到', error: false }
  if (r.hits.length) return { text: `${r.hits.length} 处匹配（${failed} 页文本无法读取）`, error: true }
  return { text: `搜索失败：${failed} 页文本无法读取${r.error ? `（${r.error}）` : ''}`, error: true }
}

/** The next or previous hit index, wrapping around. */
export function stepHit(current: number, count: number, direction: 1 | -1): number {
  if (count <= 0) return -1
  const from = current < 0 ? (direction > 0 ? -1 : 0) : current
  return (((from + direction) % count) + count) % count
}
