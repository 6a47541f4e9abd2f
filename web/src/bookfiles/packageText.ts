// The package text: parsing (with a one-entry cache), validation with its
// numbered messages, and the importability test.
import { isDecodableBase64, normalizeBase64 } from './base64'
import { normalizeAssetPath, resolveDotSegments, sanitizedLastSegment } from './assetPaths'
import { isVylPackageText } from '../library/bookRecord'

export type Obj = Record<string, unknown>
export const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v)

export interface PackageFile {
  kind?: string
  fileName: string
  mimeType?: string
  data: string
  [extra: string]: unknown
}

export interface VylPackage {
  magic: 'qv-3dbook-vyl'
  version?: number
  savedAt?: number
  request: Obj
  files: PackageFile[]
  [extra: string]: unknown
}

export const NOT_A_VYL = '不是有效的 .vyl 项目文件。'
export const UNSUPPORTED_VERSION = '当前软件版本不支持该项目文件版本。'

export function formatMessage(pattern: string, ...values: (string | number)[]): string {
  return pattern.replace(/\{(\d)\}/g, (m, i) => (values[Number(i)] !== undefined ? String(values[Number(i)]) : m))
}

let cachedText: string | null = null
let cachedPackage: VylPackage | null = null

export function parseVylPackageText(text: string): VylPackage {
  if (cachedText === text && cachedPackage) return cachedPackage
  const parsed: unknown = JSON.parse(text)
  if (!isObj(parsed) || parsed.magic !== 'qv-3dbook-vyl') throw new Error(NOT_A_VYL)
  if (parsed.version !== undefined && parsed.version !== 1) throw new Error(UNSUPPORTED_VERSION)
  cachedText = text
  cachedPackage = parsed as VylPackage
  return cachedPackage
}

export function nonEmptyText(v: unknown): string {
  return typeof v === 'string' ? v.trim() : ''
}

export function assetPathOf(source: unknown): string {
  return isObj(source) ? nonEmptyText(source.assetPath) : ''
}

export function isEbookRequest(request: Obj): boolean {
  return request.sourceType === 'epub' || !!assetPathOf(request.epubSource)
}

export function isOfficeRequest(request: Obj): boolean {
  return request.sourceType === 'docx' || request.sourceType === 'pptx' || !!assetPathOf(request.documentSource)
}

export function isPdfRequest(request: Obj): boolean {
  return request.sourceType === 'pdf' || !!assetPathOf(request.pdfSource)
}

export function validateVylPackage(text: string): VylPackage {
  const parsed: unknown = JSON.parse(text) // a syntax error carries the parser's own message
  if (!isObj(parsed) || parsed.magic !== 'qv-3dbook-vyl') throw new Error(NOT_A_VYL)
  if (parsed.version !== undefined && parsed.version !== 1) throw new Error(UNSUPPORTED_VERSION)
  if (!isObj(parsed.request)) throw new Error('VYL 项目文件缺少书刊配置。')
  const files = parsed.files
  if (!Array.isArray(files) || files.length === 0) throw new Error('VYL 项目文件缺少资源清单。')
  const byPath = new Set<string>()
  const bySegment = new Set<string>()
  files.forEach((entry, i) => {
    const n = i + 1
    if (!isObj(entry)) throw new Error(formatMessage('VYL 资源清单第 {0} 项格式无效。', n))
    const fileName = nonEmptyText(entry.fileName)
    const data = typeof entry.data === 'string' ? entry.data.replace(/\s+/g, '') : ''
    // An empty file is stored with empty data and an explicit size of 0.
    const emptyFile = !data && entry.data === '' && entry.size === 0
    if (!fileName || (!data && !emptyFile)) throw new Error(formatMessage('VYL 资源清单第 {0} 项缺少文件名或数据。', n))
    const path = normalizeAssetPath(fileName)
    if (!path || byPath.has(path)) throw new Error(formatMessage('VYL 资源清单第 {0} 项文件名重复或无效。', n))
    byPath.add(path)
    bySegment.add(sanitizedLastSegment(fileName))
    if (!emptyFile && !isDecodableBase64(data)) throw new Error(formatMessage('VYL 资源清单第 {0} 项数据不是有效的 Base64。', n))
  })
  const resolves = (wanted: string) => {
    if (!wanted) return false
    return byPath.has(normalizeAssetPath(wanted)) || bySegment.has(sanitizedLastSegment(wanted))
  }
  const request = parsed.request
  const manifest = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
  const pages = Array.isArray(manifest.pages) ? manifest.pages : []
  if (request.sourceType === 'html') {
    const entry = resolveDotSegments(nonEmptyText(request.htmlEntryPath) || 'index.html')
    if (!resolves(entry)) throw new Error('HTML 源码包缺少 index.html 入口文件。')
  } else if (isPdfRequest(request)) {
    if (!resolves(assetPathOf(request.pdfSource))) throw new Error('VYL 项目文件缺少原始 PDF 资源。')
  } else if (isEbookRequest(request)) {
    if (!resolves(assetPathOf(request.epubSource))) throw new Error('VYL 项目文件缺少电子书原始资源。')
  } else if (isOfficeRequest(request)) {
    if (!resolves(assetPathOf(request.documentSource))) throw new Error('VYL 项目文件缺少 Office 文档原始资源。')
  } else if (pages.length === 0) {
    throw new Error('VYL 项目文件没有页面数据。')
  }
  pages.forEach((page, i) => {
    const n = i + 1
    const p = isObj(page) ? page : {}
    const base = nonEmptyText(p.basePath) || nonEmptyText(p.base)
    const detail = nonEmptyText(p.detailPath) || nonEmptyText(p.detail)
    if (!base && !detail) throw new Error(formatMessage('VYL 第 {0} 页缺少资源路径。', n))
    if (!resolves(base) && !resolves(detail)) throw new Error(formatMessage('VYL 第 {0} 页缺少页面资源。', n))
  })
  return parsed as VylPackage
}

export function isHttpUrl(text: string): boolean {
  try {
    const u = new URL(text)
    return u.protocol === 'http:' || u.protocol === 'https:'
  } catch {
    return false
  }
}

export function isImportablePackageText(text: string): boolean {
  if (!text) return false
  if (isVylPackageText(text)) {
    try {
      validateVylPackage(text)
      return true
    } catch {
      /* fall through to the link test */
    }
  }
  try {
    const parsed: unknown = JSON.parse(text)
    if (!isObj(parsed) || (parsed.magic !== 'qv-link-book' && parsed.magic !== 'qv-bookshelf-link')) return false
    return isHttpUrl(nonEmptyText(parsed.url))
  } catch {
    return false
  }
}

/**
 * Rewrites every file's data into the standard padded alphabet without white
 * space, so that readers (which decode the standard alphabet only) can open
 * every text that the validator accepted. Answers the text unchanged when no
 * entry needed it.
 */
export function normalizePackageBase64(text: string): string {
  const pkg = JSON.parse(text) as Obj
  if (!Array.isArray(pkg.files)) return text
  let changed = false
  for (const f of pkg.files) {
    if (!isObj(f) || typeof f.data !== 'string' || f.data.startsWith('data:')) continue
    const fixed = normalizeBase64(f.data)
    if (fixed !== f.data) {
      f.data = fixed
      changed = true
    }
  }
  return changed ? JSON.stringify(pkg) : text
}
