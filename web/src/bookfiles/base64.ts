// Base64 helpers shared by the book-file readers and writers.

/** Standard, padded base64 from standard or URL-safe, possibly unpadded, data with white space. */
export function normalizeBase64(data: string): string {
  let s = data.replace(/\s+/g, '').replace(/-/g, '+').replace(/_/g, '/')
  const rem = s.length % 4
  if (rem === 2) s += '=='
  else if (rem === 3) s += '='
  return s
}

const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/

export function isDecodableBase64(data: string): boolean {
  return STRICT_BASE64.test(normalizeBase64(data))
}

// The engine's own decoder where it has one: it takes standard text with or without padding and with white
// space, at memory speed; the regular expressions and the character loop below move a few tens of MB/s, which
// made reading a large book's page images most of an export's preparation.
type NativeFromBase64 = { fromBase64?: (text: string, options?: { alphabet?: 'base64' | 'base64url' }) => Uint8Array }

export function base64ToBytes(data: string): Uint8Array {
  const native = (Uint8Array as unknown as NativeFromBase64).fromBase64
  if (typeof native === 'function') {
    try {
      return native(data)
    } catch {
      // URL-safe letters or stray padding: the tolerant path below.
    }
  }
  const bin = atob(normalizeBase64(data))
  const out = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i)
  return out
}

// Slices are a multiple of 3 bytes so that each encoded piece ends without padding and the
// joined text is one valid base64 string.
const ENCODE_SLICE = 3 * 10_923

// The engine's own encoder where it has one (same standard, padded text): the
// sliced fallback below moves about 15 MB/s, which dominated book-program writes.
type NativeBase64 = Uint8Array & { toBase64?: () => string }

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as NativeBase64).toBase64
  if (typeof native === 'function') return native.call(bytes)
  let out = ''
  const slice = ENCODE_SLICE
  for (let i = 0; i < bytes.length; i += slice) {
    out += btoa(String.fromCharCode(...bytes.subarray(i, i + slice)))
  }
  return out
}

export function base64UrlEncode(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

export function base64UrlDecode(text: string): Uint8Array {
  return base64ToBytes(text)
}
