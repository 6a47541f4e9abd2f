// Finding the configuration text in an online shelf page: the page script holds
// `$OP = $.extend(JSON.parse('…'))`. Any address can be entered as a shelf, so the
// page is untrusted and up to the fetch limit: this is a single forward scan
// (each character looked at a bounded number of times), not a backtracking pattern.

// The opening, matched only where a "$" stands; each "\s*" run follows its own token.
const OPENING = /\$OP\s*=\s*\$\.extend\s*\(\s*JSON\.parse\(\s*'/iy

// The characters "\s" stands for, tested by code without building one-character strings.
function isSpace(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d)
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  )
}

/** The quoted text inside the first complete configuration call, or null. */
export function findShelfConfig(html: string): string | null {
  for (let at = html.indexOf('$'); at >= 0; at = html.indexOf('$', at + 1)) {
    OPENING.lastIndex = at
    if (!OPENING.test(html)) continue
    const start = OPENING.lastIndex
    // The text ends at the first quote followed by optional space and ")".
    for (let q = html.indexOf("'", start); q >= 0; q = html.indexOf("'", q + 1)) {
      let p = q + 1
      while (p < html.length && isSpace(html.charCodeAt(p))) p++
      if (html[p] === ')') return html.slice(start, q)
    }
    // No closing quote after this opening: none after any later opening either.
    return null
  }
  return null
}

/** The entries with the first of each key kept, in order (a set, not a search per entry). */
export function uniqueBy<T>(items: readonly T[], key: (item: T) => string): T[] {
  const seen = new Set<string>()
  return items.filter((item) => {
    const k = key(item)
    if (seen.has(k)) return false
    seen.add(k)
    return true
  })
}
