// Pure rules of book covers: which addresses can be loaded and the texts of
// a drawn cover.
import { isPlaceholderCover } from '../../bookfiles/placeholderCover'
import { LOCAL_FILE_ORIGIN } from '../../shell/core'

export const COVER_TEXT = {
  unknownAuthor: '未知作者',
  defaultDescription: '导入的 .vyl 书刊',
  pageLine: '{0} 页 · {1}',
  publishFailed: '[Shelf3D] 封面发布失败。',
} as const

const ASSET_SCHEME = LOCAL_FILE_ORIGIN.slice(0, LOCAL_FILE_ORIGIN.indexOf(':') + 1).toLowerCase()
const LOADABLE_PREFIXES = ['http:', 'https:', 'file:', ASSET_SCHEME, './', '../', '/']

/** Whether a cover address is an image the shelf should load (else it draws a cover). */
export function isLoadableCover(address: unknown): boolean {
  if (typeof address !== 'string') return false
  const url = address.trim()
  if (!url) return false
  const lower = url.toLowerCase()
  if (lower.startsWith('blob:')) return false
  if (isPlaceholderCover(url)) return false
  if (lower.startsWith('data:image/') || lower.startsWith('data:application/octet-stream')) return true
  return LOADABLE_PREFIXES.some((p) => lower.startsWith(p))
}

/** Characters count as code points so a surrogate pair is never split. */
export function limitText(text: string, max: number): string {
  const chars = Array.from(text)
  return chars.length > max ? chars.slice(0, max - 1).join('') + '…' : text
}

export function coverTitle(title: string): string {
  return limitText(title.trim(), 48)
}

export function coverDescription(description: string | undefined, fallback: string): string {
  const text = (description ?? '').trim()
  return limitText(text || fallback, 84)
}

/** Wraps character by character so CJK titles (no spaces) wrap too. */
export function wrapByCharacter(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const lines: string[] = []
  let line = ''
  for (const ch of Array.from(text)) {
    if (ch === '\n') {
      lines.push(line)
      line = ''
      continue
    }
    const next = line + ch
    if (line && measure(next) > maxWidth) {
      lines.push(line)
      line = ch.trim() ? ch : ''
    } else {
      line = next
    }
  }
  if (line) lines.push(line)
  return lines
}
