// Helpers that every importer shares: MIME types, base64 reading and the
// package text of page-image and PDF books.

const MIME_BY_EXTENSION: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  mp4: 'video/mp4',
  webm: 'video/webm',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  pdf: 'application/pdf',
  epub: 'application/epub+zip',
  mobi: 'application/x-mobipocket-ebook',
  azw3: 'application/vnd.amazon.ebook',
  fb2: 'application/x-fictionbook+xml',
  cbz: 'application/vnd.comicbook+zip',
  zip: 'application/zip',
  json: 'application/json',
  js: 'text/javascript',
  css: 'text/css',
  html: 'text/html',
  htm: 'text/html',
  txt: 'text/plain',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  ico: 'image/x-icon',
  woff: 'font/woff',
  woff2: 'font/woff2',
}

export function mimeTypeForName(name: string): string {
  const s = String(name ?? '')
  const dot = s.lastIndexOf('.')
  if (dot < 0) return 'application/octet-stream'
  const ext = s.slice(dot + 1)
  if (/[./\\]/.test(ext)) return 'application/octet-stream'
  return MIME_BY_EXTENSION[ext.toLowerCase()] ?? 'application/octet-stream'
}

/** The usual extension of a MIME type (the first the table names), or '' when it names none. */
export function extensionForMimeType(mimeType: string): string {
  const wanted = String(mimeType ?? '')
    .split(';')[0]
    .trim()
    .toLowerCase()
  return Object.entries(MIME_BY_EXTENSION).find(([, mime]) => mime === wanted)?.[0] ?? ''
}

export function readFileAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => {
      const text = String(reader.result ?? '')
      const comma = text.startsWith('data:') ? text.indexOf(',') : -1
      resolve((comma >= 0 ? text.slice(comma + 1) : text).trim())
    }
    reader.onerror = () => reject(reader.error ?? new Error('无法读取 PDF 文件。'))
    reader.readAsDataURL(file)
  })
}

export interface PackageFileInput {
  kind: string
  fileName: string
  mimeType: string
  data: string
}
export interface PageImageInput {
  basePath: string
  detailPath: string
  width: number
  height: number
}
export interface OutlineEntry {
  title: string
  page?: number
  items: OutlineEntry[]
}

export function buildPagePackageText(options: {
  title: string
  author?: string
  description?: string
  appIcon?: string
  sourceType?: string
  pdfAssetPath?: string | null
  pageCount?: number
  outlineTree?: OutlineEntry[]
  pages: PageImageInput[]
  files: PackageFileInput[]
}): string {
  const pages = options.pages.map((p, i) => ({
    page: i + 1,
    basePath: p.basePath,
    detailPath: p.detailPath,
    baseWidth: p.width,
    baseHeight: p.height,
    detailWidth: p.width,
    detailHeight: p.height,
  }))
  return JSON.stringify({
    magic: 'qv-3dbook-vyl',
    version: 1,
    savedAt: Date.now(),
    request: {
      title: options.title,
      author: options.author ?? '',
      description: options.description ?? '',
      appIcon: options.appIcon ?? '',
      sourceType: options.sourceType ?? 'image-book',
      pdfSource: options.pdfAssetPath ? { assetPath: options.pdfAssetPath } : null,
      pdfImageManifest: {
        pageCount: options.pageCount ?? pages.length,
        outlineTree: options.outlineTree ?? [],
        pages,
      },
    },
    files: options.files,
  })
}
