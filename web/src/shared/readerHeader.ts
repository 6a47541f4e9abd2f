const squash = (s: string) => s.replace(/[\s\u3000]+/g, '').toLowerCase()

/** The first subtitle that says something other than the title. */
export function pickSubtitle(title: string, subtitles: readonly string[]): string {
  const t = squash(title ?? '')
  for (const s of subtitles ?? []) {
    const trimmed = typeof s === 'string' ? s.trim() : ''
    if (trimmed && squash(trimmed) !== t) return trimmed
  }
  return ''
}
