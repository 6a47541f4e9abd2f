// Reads a track title from the tags of an audio file (ID3, MP4, Vorbis
// comment, RIFF INAM). Every reader is bounded by the bytes it was given.

export function cleanAudioTitle(raw: string | null | undefined): string | null {
  if (!raw) return null
  const text = raw
    .replace(/[\u0000-\u001f\u007f\uFFFD]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
  if (!text || /^unknown( title)?$/i.test(text)) return null
  return Array.from(text).slice(0, 120).join('')
}

function decodeText(bytes: Uint8Array, encoding: string): string {
  return new TextDecoder(encoding).decode(bytes)
}

function id3FrameText(body: Uint8Array): string {
  const enc = body[0]
  const data = body.subarray(1)
  if (enc === 0) return decodeText(data, 'iso-8859-1')
  if (enc === 1) {
    if (data[0] === 0xfe && data[1] === 0xff) return decodeText(data.subarray(2), 'utf-16be')
    if (data[0] === 0xff && data[1] === 0xfe) return decodeText(data.subarray(2), 'utf-16le')
    return decodeText(data, 'utf-16le')
  }
  if (enc === 2) return decodeText(data, 'utf-16be')
  return decodeText(data, 'utf-8')
}

const synchsafe = (b: Uint8Array, o: number) =>
  ((b[o] & 0x7f) << 21) | ((b[o + 1] & 0x7f) << 14) | ((b[o + 2] & 0x7f) << 7) | (b[o + 3] & 0x7f)

export function readId3Title(bytes: Uint8Array): string | null {
  if (bytes.length < 10 || bytes[0] !== 0x49 || bytes[1] !== 0x44 || bytes[2] !== 0x33) return null
  const version = bytes[3]
  const end = Math.min(bytes.length, 10 + synchsafe(bytes, 6))
  const headerSize = version === 2 ? 6 : 10
  const idLength = version === 2 ? 3 : 4
  let offset = 10
  while (offset + headerSize <= end) {
    const id = String.fromCharCode(...bytes.subarray(offset, offset + idLength))
    if (!/^[A-Z0-9]+$/.test(id)) break
    let size: number
    if (version === 2) size = (bytes[offset + 3] << 16) | (bytes[offset + 4] << 8) | bytes[offset + 5]
    else if (version >= 4) size = synchsafe(bytes, offset + 4)
    else size = ((bytes[offset + 4] << 24) >>> 0) + (bytes[offset + 5] << 16) + (bytes[offset + 6] << 8) + bytes[offset + 7]
    const start = offset + headerSize
    const stop = Math.min(end, start + size)
    if ((id === 'TIT2' || id === 'TT2') && stop > start) {
      const title = id3FrameText(bytes.subarray(start, stop))
      if (title.replace(/\u0000/g, '').trim()) return title
    }
    offset = start + size
  }
  return null
}

export function readMp4Title(bytes: Uint8Array): string | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const walk = (from: number, to: number, depth: number): string | null => {
    if (depth > 32) return null
    let offset = from
    while (offset + 8 <= to) {
      let size = view.getUint32(offset)
      const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8))
      let header = 8
      if (size === 1) {
        if (offset + 16 > to) return null
        const big = view.getBigUint64(offset + 8)
        if (big > BigInt(to - offset)) return null
        size = Number(big)
        header = 16
      }
      if (size === 0 || size < header || offset + size > to) return null
      const bodyStart = offset + header
      const bodyEnd = offset + size
      if (type === '\u00a9nam') {
        const found = findData(bodyStart, bodyEnd)
        if (found !== null) return found
      } else {
        const inner = walk(type === 'meta' ? bodyStart + 4 : bodyStart, bodyEnd, depth + 1)
        if (inner !== null) return inner
      }
      offset = bodyEnd
    }
    return null
  }
  const findData = (from: number, to: number): string | null => {
    let offset = from
    while (offset + 8 <= to) {
      const size = view.getUint32(offset)
      const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8))
      if (size < 8 || offset + size > to) return null
      if (type === 'data' && size >= 16) return decodeText(bytes.subarray(offset + 16, offset + size), 'utf-8')
      offset += size
    }
    return null
  }
  return walk(0, bytes.length, 0)
}

// A Vorbis comment block: vendor length and text, a count, then each comment
// as a 32-bit little-endian length and exactly that many UTF-8 bytes. Every
// length is checked against the block, so a title never runs into the bytes
// that follow it (the setup header of an Ogg stream, a FLAC picture).
function vorbisCommentTitle(block: Uint8Array): string | null {
  const view = new DataView(block.buffer, block.byteOffset, block.byteLength)
  const u32 = (at: number) => (at + 4 <= block.length ? view.getUint32(at, true) : -1)
  const vendor = u32(0)
  if (vendor < 0 || 4 + vendor > block.length) return null
  let offset = 4 + vendor
  const count = u32(offset)
  if (count < 0) return null
  offset += 4
  for (let i = 0; i < count; i++) {
    const length = u32(offset)
    if (length < 0 || offset + 4 + length > block.length) return null
    const comment = decodeText(block.subarray(offset + 4, offset + 4 + length), 'utf-8')
    const eq = comment.indexOf('=')
    if (eq > 0 && comment.slice(0, eq).toUpperCase() === 'TITLE' && comment.slice(eq + 1).trim()) return comment.slice(eq + 1)
    offset += 4 + length
  }
  return null
}

const startsWith = (bytes: Uint8Array, at: number, magic: number[]) => magic.every((b, i) => bytes[at + i] === b)
const OGG = [0x4f, 0x67, 0x67, 0x53]
const VORBIS_COMMENT = [0x03, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73] // "\x03vorbis"
const OPUS_TAGS = [0x4f, 0x70, 0x75, 0x73, 0x54, 0x61, 0x67, 0x73] // "OpusTags"
const FLAC = [0x66, 0x4c, 0x61, 0x43]

// The second packet of the first logical stream of an Ogg file, put together
// from the page segments (a long comment header spans pages).
function oggCommentPacket(bytes: Uint8Array): Uint8Array | null {
  const parts: Uint8Array[] = []
  let packets = 0
  let serial: number | null = null
  let offset = 0
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  while (offset + 27 <= bytes.length && startsWith(bytes, offset, OGG)) {
    const segments = bytes[offset + 26]
    const pageSerial = view.getUint32(offset + 14, true)
    let body = offset + 27 + segments
    if (body > bytes.length) return null
    const mine = serial === null || serial === pageSerial
    if (serial === null) serial = pageSerial
    for (let i = 0; i < segments; i++) {
      const lace = bytes[offset + 27 + i]
      if (body + lace > bytes.length) return null
      if (mine && packets === 1) parts.push(bytes.subarray(body, body + lace))
      body += lace
      if (mine && lace < 255) {
        packets++
        if (packets === 2) {
          const size = parts.reduce((n, p) => n + p.length, 0)
          const packet = new Uint8Array(size)
          let at = 0
          for (const p of parts) {
            packet.set(p, at)
            at += p.length
          }
          return packet
        }
      }
    }
    offset = body
  }
  return null
}

function flacCommentBlock(bytes: Uint8Array): Uint8Array | null {
  if (!startsWith(bytes, 0, FLAC)) return null
  let offset = 4
  while (offset + 4 <= bytes.length) {
    const type = bytes[offset] & 0x7f
    const last = (bytes[offset] & 0x80) !== 0
    const length = (bytes[offset + 1] << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3]
    const start = offset + 4
    if (start + length > bytes.length) return null
    if (type === 4) return bytes.subarray(start, start + length)
    if (last) return null
    offset = start + length
  }
  return null
}

export function readVorbisTitle(bytes: Uint8Array): string | null {
  const flac = flacCommentBlock(bytes)
  if (flac) return vorbisCommentTitle(flac)
  if (!startsWith(bytes, 0, OGG)) return null
  const packet = oggCommentPacket(bytes)
  if (!packet) return null
  if (startsWith(packet, 0, VORBIS_COMMENT)) return vorbisCommentTitle(packet.subarray(VORBIS_COMMENT.length))
  if (startsWith(packet, 0, OPUS_TAGS)) return vorbisCommentTitle(packet.subarray(OPUS_TAGS.length))
  return null
}

// ID3v1: the last 128 bytes of an MP3, "TAG" and a 30-byte Latin-1 title.
export function readId3v1Title(bytes: Uint8Array): string | null {
  if (bytes.length < 128) return null
  const at = bytes.length - 128
  if (!startsWith(bytes, at, [0x54, 0x41, 0x47])) return null
  const raw = decodeText(bytes.subarray(at + 3, at + 33), 'iso-8859-1')
  const nul = raw.indexOf('\0')
  const title = (nul >= 0 ? raw.slice(0, nul) : raw).trim()
  return title || null
}

// The INAM text ends at its chunk size (when that size fits the file) and at
// its first NUL, so the chunks after it never leak into the title.
export function readRiffTitle(bytes: Uint8Array): string | null {
  const text = decodeText(bytes, 'iso-8859-1')
  const at = text.indexOf('INAM')
  if (at < 0) return null
  const start = at + 8
  const size = start <= bytes.length ? new DataView(bytes.buffer, bytes.byteOffset + at + 4, 4).getUint32(0, true) : 0
  const end = start + Math.min(256, size > 0 && start + size <= bytes.length ? size : 256)
  const raw = text.slice(start, end)
  const nul = raw.indexOf('\0')
  return (nul >= 0 ? raw.slice(0, nul) : raw).replace(/[^\x20-\x7e\u4e00-\u9fff]+/g, ' ')
}

export function readAudioTitleFromBytes(bytes: Uint8Array, name: string, type: string): string | null {
  const lower = name.toLowerCase()
  const t = (type || '').toLowerCase()
  let raw: string | null
  if (lower.endsWith('.mp3') || t.includes('mpeg')) raw = readId3Title(bytes) ?? readId3v1Title(bytes)
  else if (lower.endsWith('.m4a') || lower.endsWith('.mp4') || t.includes('mp4')) raw = readMp4Title(bytes)
  else if (/\.(ogg|oga|opus|flac)$/.test(lower)) raw = readVorbisTitle(bytes)
  else if (lower.endsWith('.wav')) raw = readRiffTitle(bytes)
  else raw = readId3Title(bytes) ?? readVorbisTitle(bytes) ?? readId3v1Title(bytes)
  return cleanAudioTitle(raw)
}

export async function readAudioTitle(file: File): Promise<string | null> {
  try {
    return readAudioTitleFromBytes(new Uint8Array(await file.arrayBuffer()), file.name, file.type)
  } catch {
    return null
  }
}
