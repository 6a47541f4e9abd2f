// Link books: a small JSON text naming an online book by its address.
import { isLinkBookText } from '../library/bookRecord'
import { isObj, type Obj } from './packageText'

export interface LinkBookInfo {
  magic: 'qv-link-book'
  version?: number
  url: string
  sourceType?: string
  title?: string
  author?: string
  description?: string
  coverUrl?: string
  coverWidth?: number
  coverHeight?: number
  [extra: string]: unknown
}

/** The strict reading used by book cards: only the primary magic. */
export function readLinkStrict(text: string): LinkBookInfo | null {
  try {
    const parsed: unknown = JSON.parse(text)
    return isObj(parsed) && parsed.magic === 'qv-link-book' ? (parsed as LinkBookInfo) : null
  } catch {
    return null
  }
}

function firstQuoted(text: string, key: string): string {
  const m = new RegExp(`"${key}"\\s*:\\s*("(?:[^"\\\\]|\\\\.)*")`).exec(text)
  if (!m) return ''
  try {
    return String(JSON.parse(m[1]))
  } catch {
    return m[1].slice(1, -1)
  }
}

/** Link detection that also works on a truncated head. */
export function readLinkBookInfo(text: string): LinkBookInfo | null {
  if (typeof text !== 'string' || !text) return null
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    if (!isLinkBookText(text)) return null
    const url = firstQuoted(text, 'url')
    if (!url) return null
    return {
      magic: 'qv-link-book',
      version: 2,
      url,
      sourceType: firstQuoted(text, 'sourceType'),
      title: firstQuoted(text, 'title'),
      author: firstQuoted(text, 'author'),
      description: firstQuoted(text, 'description'),
      coverUrl: firstQuoted(text, 'coverUrl'),
    }
  }
  if (isObj(parsed) && parsed.magic === 'qv-link-book' && typeof parsed.url === 'string' && parsed.url) return parsed as LinkBookInfo
  return null
}

export function linkAddressOf(record: Obj): string {
  const fromText = typeof record.packageText === 'string' ? readLinkBookInfo(record.packageText) : null
  if (fromText) return fromText.url
  const fromHead = typeof record.packageHead === 'string' ? readLinkBookInfo(record.packageHead) : null
  return fromHead ? fromHead.url : ''
}
