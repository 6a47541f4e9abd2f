// Writing the details that the e-book reader reports back into the package text.
import { normalizeAssetPath } from './assetPaths'
import { isObj, parseVylPackageText, validateVylPackage, type Obj } from './packageText'

export interface EbookDetails {
  title?: string
  author?: string
  description?: string
  toc?: unknown
  sectionCount?: number
  coverDataUrl?: string
}

const COVER_EXT: Record<string, string> = {
  'image/png': 'png',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/svg+xml': 'svg',
}
const DATA_URL = /^data:([^;,]+)((?:;[^;,]*)*);base64,(.*)$/s

export function refreshEbookPackage(text: string, details: EbookDetails): string {
  const pkg = parseVylPackageText(text)
  if (!isObj(pkg.request)) throw new Error('电子书项目缺少书刊配置。')
  if (pkg.request.sourceType !== 'epub') throw new Error('该项目不是可更新的电子书。')
  const request: Obj = structuredClone(pkg.request)
  for (const key of ['title', 'author', 'description'] as const) {
    const given = typeof details[key] === 'string' ? details[key]!.trim() : ''
    if (given) request[key] = given
  }
  request.toc = Array.isArray(details.toc) ? structuredClone(details.toc) : []
  const manifest: Obj = isObj(pkg.request.pdfImageManifest) ? structuredClone(pkg.request.pdfImageManifest) : {}
  const sections =
    typeof details.sectionCount === 'number' && Number.isFinite(details.sectionCount) ? Math.max(0, Math.round(details.sectionCount)) : null
  if (sections !== null) manifest.pageCount = sections
  if (!Array.isArray(manifest.outlineTree)) manifest.outlineTree = []
  if (!Array.isArray(manifest.pages)) manifest.pages = []
  request.pdfImageManifest = manifest
  const files: Obj[] = pkg.files.filter(isObj).map((f) => ({ ...f }))
  const m = typeof details.coverDataUrl === 'string' ? DATA_URL.exec(details.coverDataUrl) : null
  if (m) {
    const mime = m[1].toLowerCase()
    const fileName = `__qv_epub_cover.${COVER_EXT[mime] ?? 'jpg'}`
    const cover = { kind: 'cover', fileName, mimeType: mime, data: m[3].replace(/\s+/g, '') }
    const at = files.findIndex((f) => typeof f.fileName === 'string' && normalizeAssetPath(f.fileName) === fileName)
    if (at >= 0) files[at] = cover
    else files.push(cover)
    request.appIcon = fileName
  }
  const next = JSON.stringify({ ...pkg, request, files, savedAt: Date.now() })
  validateVylPackage(next)
  return next
}
