// A book record's package text read as the exports see it: request and assets.
import { base64ToBytes } from '../bookfiles/base64'

export interface ExportAsset {
  kind: string
  fileName: string
  mimeType: string
  data: string
}

export interface ExportableBook {
  magic: string
  request: Record<string, unknown>
  assets: ExportAsset[]
}

export interface ExportBookRecord {
  id?: string
  title?: string
  fileName?: string
  author?: string
  description?: string
  packageText?: string
  packageBytes?: number
  updatedAt?: number
  customCoverDataUrl?: string
  coverUrl?: string
  pageCount?: number
  [key: string]: unknown
}

export const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)

export function normalizeExportPath(path: unknown): string {
  let s = String(path ?? '').replace(/\\/g, '/')
  for (;;) {
    if (s.startsWith('./')) s = s.slice(2)
    else if (s.startsWith('/')) s = s.slice(1)
    else break
  }
  return s
    .trim()
    .split('/')
    .filter((p) => p !== '' && p !== '.' && p !== '..')
    .join('/')
}

export function readExportableBook(record: ExportBookRecord): ExportableBook {
  let parsed: unknown
  try {
    parsed = JSON.parse(String(record.packageText ?? ''))
  } catch {
    throw new Error('这本书记录的数据已损坏，无法导出。')
  }
  if (!isObject(parsed)) throw new Error('这本书记录的数据已损坏，无法导出。')
  const magic = String(parsed.magic ?? '')
  if (magic !== 'qv-3dbook-vyl' && magic !== 'qv-bookshelf-link') throw new Error('不是可导出的澄页书项目。')
  const request = isObject(parsed.request) ? parsed.request : {}
  const assets: ExportAsset[] = []
  const seen = new Set<string>()
  for (const f of Array.isArray(parsed.files) ? parsed.files : []) {
    if (!isObject(f)) continue
    const fileName = normalizeExportPath(f.fileName)
    const data = typeof f.data === 'string' ? f.data.replace(/\s+/g, '') : ''
    if (!fileName || !data) continue
    const key = fileName.toLowerCase()
    if (seen.has(key)) continue
    seen.add(key)
    assets.push({
      kind: typeof f.kind === 'string' && f.kind ? f.kind : 'asset',
      fileName,
      mimeType: typeof f.mimeType === 'string' && f.mimeType ? f.mimeType : 'application/octet-stream',
      data,
    })
  }
  return { magic, request, assets }
}

const lastPart = (p: string) => p.slice(p.lastIndexOf('/') + 1)

export function findPackageAsset(book: ExportableBook, path: unknown): ExportAsset | undefined {
  const wanted = normalizeExportPath(path).toLowerCase()
  if (!wanted) return undefined
  const exact = book.assets.find((a) => a.fileName.toLowerCase() === wanted)
  if (exact) return exact
  const last = lastPart(wanted)
  return book.assets.find((a) => lastPart(a.fileName).toLowerCase() === last)
}

export function assetBytes(asset: ExportAsset | undefined): Uint8Array {
  if (!asset) return new Uint8Array(0)
  try {
    return base64ToBytes(asset.data)
  } catch {
    return new Uint8Array(0)
  }
}

/** Bytes of a base64 data URL; empty when it is not one. */
export function decodeDataUrl(url: unknown): Uint8Array {
  const m = /^data:[^,]*;base64,(.*)$/s.exec(String(url ?? ''))
  if (!m) return new Uint8Array(0)
  try {
    return base64ToBytes(m[1])
  } catch {
    return new Uint8Array(0)
  }
}
