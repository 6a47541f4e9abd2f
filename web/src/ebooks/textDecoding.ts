// Turning the bytes of a plain-text file into text: byte-order marks first,
// then the lenient decoder with the fewest replacement characters.
import { analyse } from 'chardet'

const CANDIDATES = ['utf-8', 'gb18030', 'big5'] as const
type Candidate = (typeof CANDIDATES)[number]

function lenient(label: string, bytes: Uint8Array): string | null {
  try {
    return new TextDecoder(label, { fatal: false, ignoreBOM: true }).decode(bytes)
  } catch {
    return null // the page does not offer this decoder
  }
}

function replacements(text: string): number {
  let n = 0
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 0xfffd) n++
  return n
}

// GB18030 accepts nearly every double-byte sequence, so Big5 text decodes
// "cleanly" through it as well; when both are clean, a statistical detector
// on the bytes decides which of the two the file really is.
export function preferBig5(bytes: Uint8Array): boolean {
  let big5 = 0
  let gb = 0
  try {
    for (const m of analyse(bytes)) {
      const name = String(m.name).toLowerCase()
      if (name === 'big5') big5 = Math.max(big5, m.confidence)
      else if (name === 'gb18030' || name === 'gbk' || name === 'gb2312') gb = Math.max(gb, m.confidence)
    }
  } catch {
    return false
  }
  return big5 > gb
}

export function decodeTextBytes(bytes: Uint8Array): string {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return lenient('utf-8', bytes.subarray(3)) ?? ''
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return lenient('utf-16le', bytes.subarray(2)) ?? ''
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return lenient('utf-16be', bytes.subarray(2)) ?? ''
  const decoded = new Map<Candidate, { text: string; bad: number }>()
  let best: Candidate | null = null
  for (const label of CANDIDATES) {
    const text = lenient(label, bytes)
    if (text === null) continue
    const bad = replacements(text)
    decoded.set(label, { text, bad })
    if (best === null || bad < decoded.get(best)!.bad) best = label
  }
  if (best === null) return new TextDecoder().decode(bytes)
  const gb = decoded.get('gb18030')
  const big5 = decoded.get('big5')
  if (best === 'gb18030' && gb?.bad === 0 && big5?.bad === 0 && preferBig5(bytes)) best = 'big5'
  return decoded.get(best)!.text
}
