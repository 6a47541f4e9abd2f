// The share file ".vylx": one book record and its package text, encrypted with
// a key derived from an optional access code (PBKDF2-SHA256, AES-GCM).
import { base64UrlDecode, base64UrlEncode } from '../bookfiles/base64'
import { UNTITLED_BOOK } from '../library/bookRecord'
import { readFileHead } from '../importing/importRecord'
import { pbkdf2Sha256 } from './pbkdf2'
import { stripBidiControls } from '../shared/bidiControls'

export const VYLX_MAGIC = 'QVVYLX1'
export const VYLX_ITERATIONS = 210_000
export const WRONG_CODE_MESSAGE = '授权码不正确或 VYLX 文件已损坏。'
export const INCOMPLETE_MESSAGE = 'VYLX 文件不完整：密文区缺失，请重新导出或重新获取文件。'
export const CODE_REQUIRED_MESSAGE = '请输入 VYLX 授权码。'
const HEADER_PROBE_BYTES = 8192

export interface ShareFileHeader {
  magic: string
  version: number
  algorithm: string
  kdf: string
  iterations: number
  title: string
  createdAt: number
  salt: string
  iv: string
  accessCodeRequired: boolean
}

export interface ShareFilePayload {
  version: 1
  kind: 'book'
  createdAt: number
  book: Record<string, unknown>
}

const encoder = new TextEncoder()

async function deriveKey(code: string, salt: Uint8Array): Promise<CryptoKey> {
  const password = encoder.encode(code)
  try {
    const base = await crypto.subtle.importKey('raw', password as BufferSource, 'PBKDF2', false, ['deriveKey'])
    return await crypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations: VYLX_ITERATIONS },
      base,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt', 'decrypt'],
    )
  } catch (e) {
    // Web views that refuse an empty PBKDF2 password still open code-free files.
    if (password.length > 0) throw e
    const raw = pbkdf2Sha256(password, salt, VYLX_ITERATIONS, 32)
    return crypto.subtle.importKey('raw', raw as BufferSource, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt'])
  }
}

async function toBytes(data: Blob | ArrayBuffer | Uint8Array): Promise<Uint8Array> {
  if (data instanceof Uint8Array) return data
  if (data instanceof ArrayBuffer) return new Uint8Array(data)
  return new Uint8Array(await data.arrayBuffer())
}

export async function writeShareFile(book: Record<string, unknown>, accessCode: string): Promise<Blob> {
  return new Blob([(await writeShareFileBytes(book, accessCode)) as BlobPart], { type: 'application/octet-stream' })
}

/** The share file's bytes (pages that must not read blobs back use these). */
export async function writeShareFileBytes(book: Record<string, unknown>, accessCode: string): Promise<Uint8Array> {
  const code = String(accessCode ?? '').trim()
  const createdAt = Date.now()
  const salt = crypto.getRandomValues(new Uint8Array(16))
  const iv = crypto.getRandomValues(new Uint8Array(12))
  const key = await deriveKey(code, salt)
  const payload = { version: 1, kind: 'book', createdAt, book }
  const cipher = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, encoder.encode(JSON.stringify(payload)) as BufferSource),
  )
  const title = typeof book.title === 'string' && book.title.trim() ? book.title.trim() : UNTITLED_BOOK
  const header = {
    magic: 'qv-vylx',
    version: 1,
    algorithm: 'AES-GCM',
    kdf: 'PBKDF2',
    iterations: VYLX_ITERATIONS,
    title,
    createdAt,
    salt: base64UrlEncode(salt),
    iv: base64UrlEncode(iv),
    accessCodeRequired: code !== '',
  }
  const headerBytes = encoder.encode(JSON.stringify(header))
  const out = new Uint8Array(11 + headerBytes.length + cipher.length)
  out.set(encoder.encode(VYLX_MAGIC), 0)
  new DataView(out.buffer).setUint32(7, headerBytes.length, true)
  out.set(headerBytes, 11)
  out.set(cipher, 11 + headerBytes.length)
  return out
}

export function readShareFileHeader(bytes: Uint8Array): { header: ShareFileHeader; payloadOffset: number } {
  if (bytes.length < 11 || new TextDecoder().decode(bytes.subarray(0, 7)) !== VYLX_MAGIC) throw new Error('不是有效的 .vylx 文件。')
  const length = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(7, true)
  if (length === 0 || 11 + length > bytes.length) throw new Error('VYLX 文件头损坏。')
  let header: unknown
  try {
    header = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(11, 11 + length)))
  } catch {
    throw new Error('VYLX 文件头解析失败。')
  }
  const h = (header && typeof header === 'object' ? header : {}) as Record<string, unknown>
  if (h.magic !== 'qv-vylx' || h.version !== 1) throw new Error('VYLX 文件版本不受支持。')
  if (h.algorithm !== 'AES-GCM' || h.kdf !== 'PBKDF2') throw new Error('VYLX 文件算法不受支持。')
  return { header: h as unknown as ShareFileHeader, payloadOffset: 11 + length }
}

export async function readShareFile(data: Blob | ArrayBuffer | Uint8Array, accessCode: string): Promise<ShareFilePayload> {
  const bytes = await toBytes(data)
  const { header, payloadOffset } = readShareFileHeader(bytes)
  const code = String(accessCode ?? '').trim()
  if (header.accessCodeRequired === true && !code) throw new Error(CODE_REQUIRED_MESSAGE)
  const payload = bytes.subarray(payloadOffset)
  let parsed: unknown
  try {
    const salt = base64UrlDecode(String(header.salt ?? ''))
    const iv = base64UrlDecode(String(header.iv ?? ''))
    const key = await deriveKey(code, salt)
    if (payload.length < 28) throw new Error(INCOMPLETE_MESSAGE)
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, payload as BufferSource)
    parsed = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain))
  } catch (e) {
    if (e instanceof Error && e.message === INCOMPLETE_MESSAGE) throw e
    throw new Error(WRONG_CODE_MESSAGE)
  }
  const p = (parsed && typeof parsed === 'object' ? parsed : {}) as Record<string, unknown>
  if (p.version !== 1 || p.kind !== 'book') throw new Error('VYLX 文件内容无效。')
  return p as unknown as ShareFilePayload
}

/** Reads only the head of the file, so the prompt decision never loads whole files. */
export async function shareFileNeedsAccessCode(file: Blob): Promise<boolean> {
  try {
    const head = await readFileHead(file, HEADER_PROBE_BYTES)
    return readShareFileHeader(head).header.accessCodeRequired !== false
  } catch {
    return true
  }
}

const UNSAFE_NAME_CHARS = /[<>:"/\\|?*\u0000-\u001f]/g

export function shareFileName(title: string): string {
  const segs = String(title ?? '').split(/[\\/]/)
  const name =
    stripBidiControls(segs[segs.length - 1] ?? '')
      .replace(UNSAFE_NAME_CHARS, '_')
      .trim() || UNTITLED_BOOK
  return name.toLowerCase().endsWith('.vylx') ? name : `${name}.vylx`
}
