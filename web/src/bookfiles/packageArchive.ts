// Reading a ".vyl" file: either a package text (UTF-8 JSON) or a package
// archive (zip with manifest.json), which becomes a package text.
import { unzipSync } from 'fflate'
import { bytesToBase64 } from './base64'
import { matchesEntry, zipDirectory } from '../shared/archiveBudget'
import { formatMessage, isObj } from './packageText'

// An archive may hold a large book but must not exhaust memory: bound the
// number of entries and the total inflated size (declared sizes also bound
// each entry's output buffer). The inflated files then become base64 text
// (a third more) inside one package text, so the studio holds a few times
// this much at once: 256 MiB keeps that well within a web view's reach, and
// the declared sizes are checked before anything is inflated.
export const ARCHIVE_MAX_ENTRIES = 20_000
export const ARCHIVE_MAX_INFLATED_BYTES = 256 * 1024 * 1024
export const ARCHIVE_TOO_LARGE = 'VYL 归档过大或资源过多，无法安全解压。'

const ARCHIVE_MIME: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  pdf: 'application/pdf',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  mp4: 'video/mp4',
  webm: 'video/webm',
  json: 'application/json',
}

export function archiveMimeType(fileName: string): string {
  const dot = fileName.lastIndexOf('.')
  const ext = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : ''
  return ARCHIVE_MIME[ext] ?? 'application/octet-stream'
}

export function decodeUtf8Strict(bytes: Uint8Array, what: string): string {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes)
  } catch {
    throw new Error(formatMessage('{0} 不是有效的 UTF-8 文本。', what))
  }
}

export function isZipSignature(bytes: Uint8Array): boolean {
  return (
    bytes.length >= 4 &&
    bytes[0] === 0x50 &&
    bytes[1] === 0x4b &&
    ((bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6) || (bytes[2] === 7 && bytes[3] === 8))
  )
}

class ArchiveLimitError extends Error {}

function normalizeEntryPath(path: string): string {
  const segs = path
    .replace(/\\/g, '/')
    .split('/')
    .filter((s) => s !== '' && s !== '.')
  if (segs.includes('..')) throw new Error('VYL 归档中包含不安全的资源路径。')
  return segs.join('/')
}

export function decodeVylArchive(bytes: Uint8Array): string {
  let raw: Record<string, Uint8Array>
  let entries = 0
  let inflated = 0
  try {
    raw = unzipSync(bytes, {
      filter: (f) => {
        entries += 1
        inflated += f.originalSize
        if (entries > ARCHIVE_MAX_ENTRIES || inflated > ARCHIVE_MAX_INFLATED_BYTES) throw new ArchiveLimitError(ARCHIVE_TOO_LARGE)
        return true
      },
    })
  } catch (e) {
    if (e instanceof ArchiveLimitError) throw new Error(ARCHIVE_TOO_LARGE)
    throw new Error('VYL 归档已损坏或无法解压。')
  }
  // The inflater fills a buffer of the declared size and silently drops the rest, and
  // keeps no checksum: every entry must be exactly what the archive says it is.
  try {
    for (const entry of zipDirectory(bytes)) {
      const data = raw[entry.name]
      if (data && !matchesEntry(entry, data)) throw new Error(entry.name)
    }
  } catch {
    throw new Error('VYL 归档已损坏或无法解压。')
  }
  const zip = new Map<string, Uint8Array>()
  for (const [name, data] of Object.entries(raw)) {
    if (name.endsWith('/') && data.length === 0) continue // folder entry
    const path = normalizeEntryPath(name)
    if (path) zip.set(path, data)
  }
  let manifestBytes = zip.get('manifest.json')
  if (!manifestBytes) {
    const nested = [...zip.keys()].filter((k) => k.toLowerCase().endsWith('/manifest.json'))
    if (nested.length !== 1) throw new Error('VYL 归档缺少 manifest.json。')
    manifestBytes = zip.get(nested[0])
  }
  const manifestText = decodeUtf8Strict(manifestBytes!, 'VYL manifest.json')
  let manifest: unknown
  try {
    manifest = JSON.parse(manifestText)
  } catch {
    throw new Error('VYL 归档中的 manifest.json 格式无效。')
  }
  if (!isObj(manifest)) throw new Error('VYL 归档中的 manifest.json 格式无效。')
  if (manifest.magic !== 'qv-3dbook-vyl-archive') throw new Error('不是有效的澄页 3DOdiv VYL 归档。')
  const version = manifest.version
  if (typeof version !== 'number' || !Number.isFinite(version) || version < 1) throw new Error('VYL 归档版本信息无效。')
  if (version > 2) throw new Error(formatMessage('当前书架不支持 VYL 归档版本 {0}。', version))
  if (!isObj(manifest.request)) throw new Error('VYL 归档缺少有效的书刊配置。')
  if (!Array.isArray(manifest.files)) throw new Error('VYL 归档缺少资源清单。')
  const files = manifest.files.map((entry, i) => {
    const n = i + 1
    if (!isObj(entry)) throw new Error(formatMessage('VYL 资源清单第 {0} 项格式无效。', n))
    const entryPath = typeof entry.entryPath === 'string' ? normalizeEntryPath(entry.entryPath) : ''
    if (!entryPath) throw new Error(formatMessage('VYL 资源清单第 {0} 项缺少 entryPath。', n))
    const data = zip.get(entryPath)
    if (!data) throw new Error(formatMessage('VYL 归档缺少资源：{0}', entryPath))
    const segs = entryPath.split('/')
    const fileName = typeof entry.fileName === 'string' && entry.fileName.trim() ? entry.fileName.trim() : segs[segs.length - 1]
    if (!fileName) throw new Error(formatMessage('VYL 资源清单第 {0} 项缺少文件名。', n))
    return {
      kind: typeof entry.kind === 'string' && entry.kind ? entry.kind : 'asset',
      fileName,
      mimeType: typeof entry.mimeType === 'string' && entry.mimeType ? entry.mimeType : archiveMimeType(fileName),
      data: bytesToBase64(data),
    }
  })
  const savedAt = typeof manifest.savedAt === 'number' && manifest.savedAt ? manifest.savedAt : Date.now()
  return JSON.stringify({ magic: 'qv-3dbook-vyl', version: 1, savedAt, request: manifest.request, files })
}

export function decodeVylFile(bytes: Uint8Array): string {
  if (isZipSignature(bytes)) return decodeVylArchive(bytes)
  const text = decodeUtf8Strict(bytes, 'VYL 文件')
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text
}
