// Titles as they become folder and file names of exports.
import { stripBidiControls } from '../shared/bidiControls'

const FORBIDDEN = /[\\/:*?"<>|\u0000-\u001f]/g
export const EXPORT_TITLE_LIMIT = 96

// Cuts at a grapheme (else code point) boundary at or below `limit` UTF-16
// units, so a surrogate pair or an emoji sequence is never split into a lone
// surrogate that would end up in folder names and in native command JSON.
function cutAtBoundary(text: string, limit: number): string {
  if (text.length <= limit) return text
  const Segmenter = (
    Intl as unknown as {
      Segmenter?: new (l?: string, o?: { granularity: string }) => { segment(t: string): Iterable<{ segment: string; index: number }> }
    }
  ).Segmenter
  if (Segmenter) {
    let end = 0
    for (const part of new Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) {
      if (part.index + part.segment.length > limit) break
      end = part.index + part.segment.length
    }
    return text.slice(0, end)
  }
  let end = limit
  const code = text.charCodeAt(end - 1)
  if (code >= 0xd800 && code <= 0xdbff) end -= 1
  return text.slice(0, end)
}

export function sanitizeExportTitle(text: unknown, fallback = '未命名书刊'): string {
  let s = stripBidiControls(String(text ?? ''))
    .replace(FORBIDDEN, ' ')
    .replace(/\s+/g, ' ')
  s = s.replace(/^[.\s]+|[.\s]+$/g, '')
  s = cutAtBoundary(s, EXPORT_TITLE_LIMIT)
  return s || fallback
}
