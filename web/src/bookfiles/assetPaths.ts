// Path forms used to find a book's files: as written, by normalised path and by
// sanitised last segment.

const UNSAFE_NAME_CHARS = /[<>:"/\\|?*\u0000-\u001f]/g

export function sanitizeFileNameChars(name: string): string {
  return name.replace(UNSAFE_NAME_CHARS, '_')
}

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/)
  return parts[parts.length - 1] ?? ''
}

export function sanitizedLastSegment(path: string): string {
  return sanitizeFileNameChars(lastSegment(path)).trim()
}

export function normalizeAssetPath(path: string): string {
  let s = String(path ?? '')
    .trim()
    .replace(/\\/g, '/')
    .replace(/\/{2,}/g, '/')
  for (;;) {
    if (s.startsWith('./')) s = s.slice(2)
    else if (s.startsWith('/')) s = s.slice(1)
    else break
  }
  return s.trim()
}

/** Normalises and applies "." and ".." segments (never climbing above the root). */
export function resolveDotSegments(path: string): string {
  const out: string[] = []
  for (const seg of normalizeAssetPath(path).split('/')) {
    if (!seg || seg === '.') continue
    if (seg === '..') out.pop()
    else out.push(seg)
  }
  return out.join('/')
}
