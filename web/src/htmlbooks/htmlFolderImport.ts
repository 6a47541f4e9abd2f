// Folders of web files as books: a plain HTML book (its index page with every
// file of the folder), or a 3D flip-book package exported earlier (its page
// images and configuration become an image book).
import { buildBookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { bytesToBase64 } from '../bookfiles/base64'
import { resolveDotSegments, sanitizeFileNameChars } from '../bookfiles/assetPaths'
import { isObj, type Obj } from '../bookfiles/packageText'
import { mimeTypeForName } from '../importing/importHelpers'
import { findIndexFile } from '../importing/importDispatcher'
import { newImportRecord, readFileBytes, reportImportProgress, sanitizeFileStem, type ImportFileContext } from '../importing/importRecord'

export const HTML_DESCRIPTION = '导入的 HTML 源码包'

/** A file's path inside its folder: the relative path without the folder's own name. */
export function pathInFolder(f: File): string {
  const rel = String(f.webkitRelativePath ?? '').replace(/\\/g, '/')
  if (!rel) return ''
  return rel.includes('/') ? rel.slice(rel.indexOf('/') + 1) : rel
}

export function isExportedSourcePackage(files: File[]): boolean {
  if (!findIndexFile(files)) return false
  return files.some((f) => /(^|\/)assets\/book-config\.js$/i.test(pathInFolder(f)) || /^book-config\.js$/i.test(f.name))
}

/**
 * A package entry of one file. An empty file keeps an explicit size of 0, so
 * that its empty data reads as a real empty file rather than a damaged entry.
 */
async function packageEntry(kind: string, fileName: string, f: File): Promise<Obj> {
  const bytes = await readFileBytes(f)
  const entry: Obj = { kind, fileName, mimeType: f.type || mimeTypeForName(fileName), data: bytesToBase64(bytes) }
  if (bytes.length === 0) entry.size = 0
  return entry
}

const IMAGE = /\.(png|jpe?g|webp|gif|bmp)$/i
/** The folder's cover image: "cover-*.ext", then cover/poster/thumbnail/thumb, then any image. */
export function pickIcon(paths: string[]): string {
  const last = (p: string) => p.slice(p.lastIndexOf('/') + 1).toLowerCase()
  return (
    paths.find((p) => /^cover-.+\.(png|jpe?g|webp|gif)$/.test(last(p))) ??
    paths.find((p) => /^(cover|poster|thumbnail|thumb)\.(png|jpe?g|webp|gif)$/.test(last(p))) ??
    paths.find((p) => IMAGE.test(last(p))) ??
    ''
  )
}

export function titleOfPage(html: string): string {
  const m = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(html)
  return m
    ? m[1]
        .replace(/<[^>]*>/g, '')
        .replace(/\s+/g, ' ')
        .trim()
    : ''
}

function finish(ctx: ImportFileContext, text: string, fallback: { title: string; author: string; description: string }) {
  const record = newImportRecord(ctx, text)
  const card = buildBookCard(record)
  record.title = card.title || fallback.title
  record.author = card.author || fallback.author
  record.description = card.description || fallback.description
  releaseObjectUrls([card.coverUrl])
  return record
}

export async function importHtmlFolder(ctx: ImportFileContext, files: File[], indexFile: File): Promise<Obj> {
  await reportImportProgress(ctx, '读取 HTML 首页', 20)
  const indexText = new TextDecoder('utf-8').decode(await readFileBytes(indexFile))
  const entryPath = pathInFolder(indexFile) || 'index.html'
  const entries: Obj[] = []
  for (let i = 0; i < files.length; i++) {
    const f = files[i]
    await reportImportProgress(ctx, '整理 HTML 源码资源', 24 + (58 * i) / files.length)
    const path = pathInFolder(f) || sanitizeFileNameChars(f.name)
    entries.push(await packageEntry(path.toLowerCase() === entryPath.toLowerCase() ? 'html' : 'asset', path, f))
  }
  const title = titleOfPage(indexText) || sanitizeFileStem(indexFile.name)
  const text = JSON.stringify({
    magic: 'qv-3dbook-vyl',
    version: 1,
    savedAt: Date.now(),
    request: {
      title,
      author: '',
      description: HTML_DESCRIPTION,
      appIcon: pickIcon(entries.map((e) => String(e.fileName))),
      sourceType: 'html',
      htmlEntryPath: entryPath,
      pdfSource: null,
      pdfImageManifest: { pageCount: 1, outlineTree: [], pages: [] },
    },
    files: entries,
  })
  const record = finish(ctx, text, { title, author: '', description: HTML_DESCRIPTION })
  await reportImportProgress(ctx, '完成 HTML 导入', 100)
  return record
}

// --- exported source packages ---

const NOT_RELATIVE = /^(https?:|data:|blob:|file:|javascript:|mailto:|tel:|\/\/)/i
/** A reference inside the folder, or empty for addresses of other kinds. */
export function relativeReference(value: unknown): string {
  const v = typeof value === 'string' ? value.trim() : ''
  if (!v || NOT_RELATIVE.test(v)) return ''
  return resolveDotSegments(v)
}

interface FolderIndex {
  byPath: Map<string, File>
  byName: Map<string, File[]>
}
function indexFolder(files: File[]): FolderIndex {
  const byPath = new Map<string, File>()
  const byName = new Map<string, File[]>()
  for (const f of files) byPath.set(pathInFolder(f).toLowerCase(), f)
  for (const f of files) {
    const last = pathInFolder(f).split('/').pop()!.toLowerCase()
    if (!byPath.has(last)) byPath.set(last, f)
    const key = sanitizeFileNameChars(f.name).toLowerCase()
    byName.set(key, [...(byName.get(key) ?? []), f])
  }
  return { byPath, byName }
}
function resolveIn(index: FolderIndex, value: unknown): File | null {
  const ref = relativeReference(value)
  if (!ref) return null
  if (ref.includes('/') && index.byPath.has(ref.toLowerCase())) return index.byPath.get(ref.toLowerCase())!
  const same = index.byName.get(sanitizeFileNameChars(ref.split('/').pop()!).toLowerCase()) ?? []
  return same.length === 1 ? same[0] : null
}

const positive = (...values: unknown[]) => {
  for (const v of values) if (typeof v === 'number' && v > 0) return Math.round(v)
  return 0
}

const ADDRESS_KINDS: [string, string][] = [
  ['appIconUrl', 'appIcon'],
  ['backgroundImageUrl', 'backgroundImage'],
  ['backgroundVideoUrl', 'backgroundVideo'],
  ['backgroundGifUrl', 'backgroundGif'],
  ['backgroundMusicUrl', 'backgroundMusic'],
  ['flipSoundUrl', 'flipSound'],
  ['loadingIconImageUrl', 'loadingIconImage'],
  ['loadingBackgroundImageUrl', 'loadingBackgroundImage'],
  ['loadingBackgroundVideoUrl', 'loadingBackgroundVideo'],
]

export function parseBookConfigScript(text: string): Obj {
  const body = text
    .trim()
    .replace(/^window\.__QV_BOOK_CONFIG__\s*=\s*/, '')
    .replace(/;\s*$/, '')
    .trim()
  if (!body) throw new Error('HTML 源码包配置为空。')
  const parsed: unknown = JSON.parse(body)
  return isObj(parsed) ? parsed : {}
}

export async function importHtmlSourcePackage(ctx: ImportFileContext, files: File[]): Promise<Obj> {
  await reportImportProgress(ctx, '读取 HTML 源码包', 10)
  const index = indexFolder(files)
  const indexFile = findIndexFile(files)
  if (!indexFile) throw new Error('目录中未找到 index.html。请选择完整的电子书源码包。')
  const script =
    files.find((f) => /(^|\/)assets\/book-config\.js$/i.test(pathInFolder(f))) ?? files.find((f) => /^book-config\.js$/i.test(f.name))
  if (!script) throw new Error('目录中未找到 book-config.js。')
  const config = parseBookConfigScript(new TextDecoder('utf-8').decode(await readFileBytes(script)))
  const manifest = isObj(config.pdfImageManifest) ? config.pdfImageManifest : {}
  const listed = (Array.isArray(manifest.pages) ? manifest.pages : []).filter(isObj)
  if (listed.length === 0) throw new Error('HTML 源码包中没有页面数据。')
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
  const title = text(config.title) || sanitizeFileStem(indexFile.name)
  const author = text(config.author)
  const description = text(config.description) || HTML_DESCRIPTION

  const collected = new Map<File, string>()
  const pages: Obj[] = []
  const take = (f: File | null, kind: string) => {
    if (f && !collected.has(f)) collected.set(f, kind)
  }
  listed.forEach((p, i) => {
    const base = resolveIn(index, p.basePath ?? p.base)
    const detail = resolveIn(index, p.detailPath ?? p.detail) ?? base
    if (!base && !detail) return
    const bw = positive(p.baseWidth, p.width) || 1
    const bh = positive(p.baseHeight, p.height) || 1
    take(base, 'pdfImagePage')
    take(detail, 'pdfImagePage')
    pages.push({
      page: positive(p.page) || i + 1,
      basePath: base ? pathInFolder(base) : '',
      detailPath: pathInFolder(detail!),
      baseWidth: bw,
      baseHeight: bh,
      detailWidth: positive(p.detailWidth, p.width) || bw,
      detailHeight: positive(p.detailHeight, p.height) || bh,
    })
  })
  if (pages.length < listed.length) throw new Error(`HTML 源码包缺少页面资源（找到 ${pages.length}/${listed.length} 页）。`)
  await reportImportProgress(ctx, '整理 HTML 目录资源', 48)
  for (const [key, kind] of ADDRESS_KINDS) take(resolveIn(index, config[key]), kind)
  for (const item of Array.isArray(config.downloadItems) ? config.downloadItems.filter(isObj) : [])
    take(resolveIn(index, item.type !== 'file' ? (item.url ?? item.fileName) : (item.path ?? item.fileName)), 'downloadFile')
  const entries: Obj[] = []
  for (const [f, kind] of collected) entries.push(await packageEntry(kind, pathInFolder(f) || f.name, f))

  await reportImportProgress(ctx, '整理 HTML 配置', 72)
  const request: Obj = {
    title,
    author,
    description,
    appIcon: relativeReference(config.appIconUrl),
    sourceType: 'image-book',
    readingMode: text(config.readingMode) || 'book',
    skin: config.skin ?? '',
    uiLayout: config.uiLayout ?? '',
    pdfSource: null,
    pdfImageManifest: { pageCount: pages.length, outlineTree: Array.isArray(manifest.outlineTree) ? manifest.outlineTree : [], pages },
    backgroundMode: config.backgroundMode ?? '',
    backgroundStaticType: config.backgroundStaticType ?? '',
    downloadItems: config.downloadItems,
  }
  for (const [key] of ADDRESS_KINDS.slice(1)) request[key] = relativeReference(config[key])
  const record = finish(ctx, JSON.stringify({ magic: 'qv-3dbook-vyl', version: 1, savedAt: Date.now(), request, files: entries }), {
    title,
    author,
    description,
  })
  await reportImportProgress(ctx, '完成 HTML 导入', 100)
  return record
}
