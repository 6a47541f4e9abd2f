// Full-text search over page texts: query normalisation, non-overlapping
// case-insensitive matching and result snippets. Page texts join their text
// runs with one space, so a CJK phrase split into runs reads "中 文"; spaces
// between two CJK characters are ignored when matching, and offsets still name
// the page text.

export const DEFAULT_SEARCH_LIMIT = 200
const SNIPPET_CONTEXT = 34
const CJK = /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]/u

/** White space runs become one space; the ends are trimmed. */
export function normalizeSearchText(value) {
  return String(value ?? '')
    .replace(/\s+/g, ' ')
    .trim()
}

export function clampSearchLimit(limit) {
  const n = Math.round(Number(limit))
  return Number.isFinite(n) && n > 0 ? Math.min(500, n) : DEFAULT_SEARCH_LIMIT
}

/** Text with spaces between CJK characters removed, and where each kept character came from. */
function compact(text) {
  let out = ''
  const map = []
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i]
    if (ch === ' ' && i > 0 && i + 1 < text.length && CJK.test(text[i - 1]) && CJK.test(text[i + 1])) continue
    out += ch
    map.push(i)
  }
  map.push(text.length)
  return { out, map }
}

/** Match ranges [start, end) of the query in the text, in order, not overlapping. */
export function findMatches(text, query, limit = Infinity) {
  const q = compact(normalizeSearchText(query).toLowerCase()).out
  if (!q) return []
  const source = compact(normalizeSearchText(text).toLowerCase())
  const matches = []
  let from = 0
  while (matches.length < limit) {
    const at = source.out.indexOf(q, from)
    if (at < 0) break
    matches.push({ start: source.map[at], end: source.map[at + q.length - 1] + 1 })
    from = at + q.length
  }
  return matches
}

export function makeSnippet(text, start, end) {
  const from = Math.max(0, start - SNIPPET_CONTEXT)
  const to = Math.min(text.length, end + SNIPPET_CONTEXT)
  return `${from > 0 ? '...' : ''}${text.slice(from, to)}${to < text.length ? '...' : ''}`
}

/**
 * Searches pages in page order. pages: iterable of { page, text }; stops at
 * the limit. Results carry the offsets that the highlight uses.
 */
export function searchPages(pages, query, { limit } = {}) {
  const q = normalizeSearchText(query)
  const max = clampSearchLimit(limit)
  const results = []
  if (!q) return results
  for (const { page, text } of pages) {
    if (results.length >= max) break
    const pageText = normalizeSearchText(text)
    findMatches(pageText, q, max - results.length).forEach((m, ordinal) => {
      results.push({
        id: `${page}:${m.start}:${ordinal}`,
        page,
        query: q,
        snippet: makeSnippet(pageText, m.start, m.end),
        matchIndex: m.start,
        matchEnd: m.end,
        matchOrdinal: ordinal,
      })
    })
  }
  return results
}

/** The highlight range of a result; without offsets the page text is searched again for its ordinal. */
export function resultRange(result, pageText) {
  if (Number.isFinite(result?.matchIndex) && Number.isFinite(result?.matchEnd) && result.matchEnd > result.matchIndex)
    return { start: result.matchIndex, end: result.matchEnd }
  const matches = findMatches(pageText, result?.query ?? '')
  return matches[Math.max(0, Number(result?.matchOrdinal) || 0)] ?? matches[0] ?? null
}
