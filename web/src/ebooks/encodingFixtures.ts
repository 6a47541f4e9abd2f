// Test helper: legacy Chinese encoders made by inverting the page's own
// decoders over every double-byte pair (Node offers no GBK or Big5 encoder).
const tables = new Map<string, Map<string, number[]>>()

function table(label: string): Map<string, number[]> {
  let t = tables.get(label)
  if (t) return t
  t = new Map()
  const dec = new TextDecoder(label, { fatal: true })
  for (let lead = 0x81; lead <= 0xfe; lead++) {
    for (let trail = 0x40; trail <= 0xfe; trail++) {
      try {
        const ch = dec.decode(new Uint8Array([lead, trail]))
        if (ch.length === 1 && !t.has(ch)) t.set(ch, [lead, trail])
      } catch {
        /* no character here */
      }
    }
  }
  tables.set(label, t)
  return t
}

export function encodeLegacy(label: 'gbk' | 'big5', text: string): Uint8Array {
  const t = table(label)
  const out: number[] = []
  for (const ch of text) {
    const code = ch.codePointAt(0)!
    if (code < 0x80) out.push(code)
    else {
      const bytes = t.get(ch)
      if (!bytes) throw new Error(`${label} cannot encode ${ch}`)
      out.push(...bytes)
    }
  }
  return new Uint8Array(out)
}
