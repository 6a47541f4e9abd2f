// The page half of the instant-open cache: per book, what a reader needs to
// open it again at once (page images of a flip book, or the whole source
// file), kept while the book's package stays the same. Inside the studio the
// entries are folders under the native cache root; in a plain browser they
// live whole in the database "qv-open-cache".
import { bytesToBase64, base64ToBytes } from '../bookfiles/base64'
import { buildAssetLookup, findAsset, releaseObjectUrls } from '../bookfiles/assetLookup'
import { resolvePages } from '../bookfiles/bookCard'
import { buildPreviewConfig } from '../bookfiles/previewConfig'
import { isObj, type Obj, type PackageFile } from '../bookfiles/packageText'
import type { ChapterEntry } from '../bookfiles/bookCard'
import type { OpenedBook } from '../bookfiles/openBook'
import { inStudioShell, shell } from '../app/shellAccess'
import { fallbackStore, type FallbackStore } from './openCacheFallback'
import { sameCacheFolder } from './cachePaths'

export const CACHE_ENTRY_VERSION = 1
export const CACHE_SLICE_BYTES = 3 * 1024 * 1024
export const CACHE_BUILD_DELAY_MS = 1600
export const CACHE_READS_IN_FLIGHT = 6
export const FALLBACK_ROOT_LABEL = 'IndexedDB（浏览器存储）'

export class CacheRootChangedError extends Error {
  constructor() {
    super('缓存位置已变更，本次后台构建作废。')
    this.name = 'CacheRootChangedError'
  }
}

export interface CacheMeta extends Obj {
  cover?: Blob | null
}

export interface FlipCachePage {
  base: Blob
  detail: Blob | null
  width: number
  height: number
  ext: string
}

export interface FlipCacheEntry {
  key: string
  version: number
  fingerprint: string
  createdAt: number
  config: Obj
  meta: CacheMeta
  pages: FlipCachePage[]
}

export type FileCacheKind = 'pdf-file' | 'epub' | 'office'

export interface FileCacheEntry {
  key: string
  version: number
  fingerprint: string
  createdAt: number
  kind: FileCacheKind
  file: Blob
  meta: CacheMeta
}

export type CacheEntry = FlipCacheEntry | FileCacheEntry

export interface OpenCacheInfo {
  backend: 'file' | 'indexeddb'
  root: string
  entries: number
  bytes: number
}

/** What the fingerprint is computed from: the stored size and head of the package text. */
export interface CacheRecord {
  id?: unknown
  packageBytes?: unknown
  packageHead?: unknown
  title?: unknown
  author?: unknown
  description?: unknown
}

// --- keys, folders, fingerprints ---

export const flipCacheKey = (id: string) => `flip:${id}`
export const bytesCacheKey = (id: string) => `bytes:${id}`

export function cacheEntryFolder(key: string): string {
  const colon = key.indexOf(':')
  const kind = colon < 0 ? key : key.slice(0, colon)
  const rest = colon < 0 ? '' : key.slice(colon + 1)
  const second = rest.indexOf(':')
  const id = (second < 0 ? rest : rest.slice(0, second)).replace(/[^A-Za-z0-9_-]/g, '')
  return `${kind}-${id}`
}

export function hashPackageHead(text: string): string {
  const s = text.length > 4096 ? text.slice(0, 2048) + text.slice(-2048) : text
  let h = 5381
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 33) + s.charCodeAt(i)) >>> 0
  return h.toString(36)
}

export function cacheFingerprint(record: CacheRecord): string {
  const n = typeof record.packageBytes === 'number' && Number.isFinite(record.packageBytes) ? record.packageBytes : 0
  const head = typeof record.packageHead === 'string' ? record.packageHead : ''
  return `${n}|${hashPackageHead(head)}`
}

export function imageMimeForExt(ext: string): string {
  switch (ext) {
    case 'jpg':
      return 'image/jpeg'
    case 'png':
      return 'image/png'
    case 'webp':
      return 'image/webp'
    case 'gif':
      return 'image/gif'
    default:
      return 'application/octet-stream'
  }
}

const pageNumber = (n: number) => String(n).padStart(4, '0')
const recordId = (record: CacheRecord) => (typeof record.id === 'string' ? record.id : '')

// --- module state ---

interface ClientState {
  rootPromise: Promise<string> | null
  generation: number
  move: Promise<unknown> | null
  scheduled: Set<string>
  fallback: FallbackStore
}

const state: ClientState = { rootPromise: null, generation: 0, move: null, scheduled: new Set(), fallback: fallbackStore() }

/** Test seam: a fresh module state, optionally over another fallback store. */
export function resetOpenCacheClient(fallback?: FallbackStore): void {
  state.rootPromise = null
  state.generation = 0
  state.move = null
  state.scheduled.clear()
  state.fallback = fallback ?? fallbackStore()
}

export const currentCacheGeneration = () => state.generation

const invoke = <T>(cmd: string, args: Record<string, unknown> = {}) => shell().invoke<T>(cmd, args)
const yieldToLoop = () => new Promise<void>((r) => setTimeout(r, 0))
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

// --- root and files ---

export function openCacheRoot(): Promise<string> {
  if (!state.rootPromise) {
    const p = invoke<string>('get_open_cache_root').then((r) => String(r))
    state.rootPromise = p
    p.catch(() => {
      if (state.rootPromise === p) state.rootPromise = null
    })
  }
  return state.rootPromise
}

export async function writeCacheFile(root: string, rel: string, data: Uint8Array | Blob, generation: number): Promise<void> {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(await data.arrayBuffer())
  const n = bytes.length
  let offset = 0
  do {
    if (state.generation !== generation) throw new CacheRootChangedError()
    const end = Math.min(n, offset + CACHE_SLICE_BYTES)
    await invoke('write_open_cache_chunk', { root, rel, dataBase64: bytesToBase64(bytes.subarray(offset, end)), append: offset > 0 })
    offset = end
    if (offset < n) await yieldToLoop()
  } while (offset < n)
}

export async function readCacheFile(root: string, rel: string): Promise<ArrayBuffer> {
  const answer: unknown = await invoke('read_open_cache_file', { root, rel })
  if (answer instanceof ArrayBuffer) return answer
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength).slice().buffer
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]).buffer
  if (isObj(answer) && typeof answer.data === 'string') return base64ToBytes(answer.data).slice().buffer
  throw new Error('缓存文件读取结果格式不受支持')
}

export async function readCacheFiles(root: string, rels: string[]): Promise<ArrayBuffer[]> {
  const out: ArrayBuffer[] = new Array(rels.length)
  let next = 0
  const worker = async () => {
    while (next < rels.length) {
      const i = next++
      out[i] = await readCacheFile(root, rels[i])
    }
  }
  await Promise.all(Array.from({ length: Math.min(CACHE_READS_IN_FLIGHT, rels.length) }, worker))
  return out
}

// --- entries ---

const encodeJson = (value: unknown) => new TextEncoder().encode(JSON.stringify(value))

function metaWithoutCover(meta: CacheMeta): Obj {
  const { cover: _cover, ...rest } = meta
  return rest
}

async function writeEntry(key: string, write: (root: string, folder: string, gen: number) => Promise<void>): Promise<void> {
  const root = await openCacheRoot()
  const gen = state.generation
  const folder = cacheEntryFolder(key)
  try {
    await write(root, folder, gen)
  } catch (e) {
    if (e instanceof CacheRootChangedError) {
      try {
        await invoke('delete_open_cache_entry_dir', { root, name: folder })
      } catch {
        /* the entry stays unreadable */
      }
    }
    throw e
  }
}

export function writeFlipEntry(entry: FlipCacheEntry): Promise<void> {
  return writeEntry(entry.key, async (root, folder, gen) => {
    const pages: Obj[] = []
    for (let i = 0; i < entry.pages.length; i++) {
      const page = entry.pages[i]
      const ext = page.ext || 'png'
      const file = `p${pageNumber(i + 1)}.${ext}`
      await writeCacheFile(root, `${folder}/${file}`, page.base, gen)
      let detailFile: string | null = null
      if (page.detail) {
        detailFile = `d${pageNumber(i + 1)}.${ext}`
        await writeCacheFile(root, `${folder}/${detailFile}`, page.detail, gen)
      }
      pages.push({ file, detailFile, width: page.width, height: page.height, ext: page.ext })
    }
    let coverFile: string | null = null
    if (entry.meta.cover) {
      await writeCacheFile(root, `${folder}/cover.bin`, entry.meta.cover, gen)
      coverFile = 'cover.bin'
    }
    const json = {
      kind: 'flip',
      version: entry.version,
      fingerprint: entry.fingerprint,
      createdAt: entry.createdAt,
      config: entry.config,
      meta: metaWithoutCover(entry.meta),
      coverFile,
      pages,
    }
    await writeCacheFile(root, `${folder}/entry.json`, encodeJson(json), gen)
  })
}

export function writeFileEntry(entry: FileCacheEntry): Promise<void> {
  return writeEntry(entry.key, async (root, folder, gen) => {
    await writeCacheFile(root, `${folder}/file.bin`, entry.file, gen)
    let coverFile: string | null = null
    if (entry.meta.cover) {
      await writeCacheFile(root, `${folder}/cover.bin`, entry.meta.cover, gen)
      coverFile = 'cover.bin'
    }
    const json = {
      kind: entry.kind,
      version: entry.version,
      fingerprint: entry.fingerprint,
      createdAt: entry.createdAt,
      meta: metaWithoutCover(entry.meta),
      coverFile,
    }
    await writeCacheFile(root, `${folder}/entry.json`, encodeJson(json), gen)
  })
}

export async function readCacheEntry(key: string): Promise<CacheEntry | null> {
  const root = await openCacheRoot()
  const folder = cacheEntryFolder(key)
  let json: Obj
  try {
    const parsed: unknown = JSON.parse(new TextDecoder().decode(await readCacheFile(root, `${folder}/entry.json`)))
    if (!isObj(parsed) || parsed.version !== CACHE_ENTRY_VERSION) return null
    json = parsed
  } catch {
    return null
  }
  const readCover = async (): Promise<Blob | null> => {
    if (typeof json.coverFile !== 'string' || !json.coverFile) return null
    try {
      return new Blob([await readCacheFile(root, `${folder}/${json.coverFile}`)], { type: 'image/png' })
    } catch {
      return null
    }
  }
  const common = {
    key,
    version: CACHE_ENTRY_VERSION,
    fingerprint: typeof json.fingerprint === 'string' ? json.fingerprint : '',
    createdAt: typeof json.createdAt === 'number' ? json.createdAt : 0,
  }
  const meta: Obj = isObj(json.meta) ? json.meta : {}
  if (json.kind === 'flip' && Array.isArray(json.pages)) {
    const list = json.pages.map((p) => (isObj(p) ? p : {}))
    const extOf = (p: Obj) => (typeof p.ext === 'string' && p.ext ? p.ext : 'png')
    const coverP = readCover()
    const details = list.map((p) =>
      typeof p.detailFile === 'string' && p.detailFile ? readCacheFile(root, `${folder}/${p.detailFile}`) : Promise.resolve(null),
    )
    details.forEach((d) => d.catch(() => {}))
    const bases = await readCacheFiles(
      root,
      list.map((p) => `${folder}/${String(p.file ?? '')}`),
    )
    const detailBytes = await Promise.all(details)
    const size = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 1)
    const pages: FlipCachePage[] = list.map((p, i) => {
      const type = imageMimeForExt(extOf(p))
      const d = detailBytes[i]
      return {
        base: new Blob([bases[i]], { type }),
        detail: d ? new Blob([d], { type }) : null,
        width: size(p.width),
        height: size(p.height),
        ext: extOf(p),
      }
    })
    return { ...common, config: isObj(json.config) ? json.config : {}, meta: { ...meta, cover: await coverP }, pages }
  }
  if (json.kind === 'pdf-file' || json.kind === 'epub' || json.kind === 'office') {
    const coverP = readCover()
    const file = new Blob([await readCacheFile(root, `${folder}/file.bin`)], { type: 'application/octet-stream' })
    return { ...common, kind: json.kind, file, meta: { ...meta, cover: await coverP } }
  }
  return null
}

export async function loadCacheEntry(key: string): Promise<CacheEntry | null> {
  try {
    if (inStudioShell()) return await readCacheEntry(key)
    const rec = await state.fallback.get(key)
    return rec && rec.version === CACHE_ENTRY_VERSION ? rec : null
  } catch {
    return null
  }
}

export async function saveCacheEntry(entry: CacheEntry): Promise<boolean> {
  try {
    if (inStudioShell()) {
      if (state.move) await state.move.catch(() => {})
      if (entry.key.startsWith('flip:')) await writeFlipEntry(entry as FlipCacheEntry)
      else await writeFileEntry(entry as FileCacheEntry)
      return true
    }
    return await state.fallback.put(entry)
  } catch (e) {
    console.warn('[open-cache] 写入秒开缓存失败，下次打开仍走完整路径。', e)
    return false
  }
}

export async function deleteBookCacheEntries(bookId: string): Promise<void> {
  if (!bookId) return
  if (inStudioShell()) {
    try {
      const root = await openCacheRoot()
      const id = bookId.replace(/[^A-Za-z0-9_-]/g, '')
      await invoke('delete_open_cache_entry_dir', { root, name: `flip-${id}` })
      await invoke('delete_open_cache_entry_dir', { root, name: `bytes-${id}` })
      return
    } catch {
      /* fall through to the browser store */
    }
  }
  try {
    await state.fallback.deleteBook(bookId)
  } catch {
    /* nothing stored there */
  }
}

// --- builders ---

export function scheduleCacheBuild(key: string, fingerprint: string, build: () => Promise<void>, delay = CACHE_BUILD_DELAY_MS): void {
  const pair = `${key}@${fingerprint}`
  if (state.scheduled.has(pair)) return
  state.scheduled.add(pair)
  setTimeout(() => {
    void (async () => {
      try {
        const existing = await loadCacheEntry(key)
        if (existing && existing.fingerprint === fingerprint) return
        await build()
      } catch (e) {
        console.warn('[open-cache] 后台秒开缓存构建失败，下次打开仍走完整路径。', e)
      } finally {
        state.scheduled.delete(pair)
      }
    })()
  }, delay)
}

/** The book's 3D configuration with its assets as data addresses and the page list emptied. */
export function storableConfig(files: PackageFile[], request: Obj, pageCount: number): Obj {
  const lookup = buildAssetLookup(files, { cacheable: true })
  const config = buildPreviewConfig(lookup, request, resolvePages(lookup, request), { cacheable: true })
  releaseObjectUrls(lookup.objectUrls)
  const manifest: Obj = isObj(config.pdfImageManifest) ? config.pdfImageManifest : {}
  manifest.pageCount = Math.max(1, pageCount)
  manifest.pages = []
  config.pdfImageManifest = manifest
  delete config.pdfBase64
  config.pdfUrl = ''
  return config
}

/** The page renderer used for flip-book entries of PDFs; replaceable in tests. */
export type PdfPageRenderer = (bytes: Uint8Array) => Promise<{ base: Uint8Array; ext: string; width: number; height: number }[]>
let pdfPageRenderer: PdfPageRenderer = async (bytes) => {
  const { renderPdfPages } = await import('./renderPdfPages')
  const out = await renderPdfPages(bytes, { includeDetail: false })
  return out.pages.map((p) => ({ base: p.base, ext: p.baseExt, width: p.baseWidth, height: p.baseHeight }))
}
export function setPdfPageRenderer(fn: PdfPageRenderer): void {
  pdfPageRenderer = fn
}

export function buildPdfFlipCache(
  record: CacheRecord,
  files: PackageFile[],
  request: Obj,
  pdfFile: PackageFile,
  pageCount: number,
  meta: Obj,
  chapters: ChapterEntry[],
): void {
  const id = recordId(record)
  const fingerprint = cacheFingerprint(record)
  scheduleCacheBuild(flipCacheKey(id), fingerprint, async () => {
    const bytes = base64ToBytes(pdfFile.data.replace(/\s+/g, ''))
    const rendered = await pdfPageRenderer(bytes)
    if (!rendered.length) throw new Error('PDF 页面渲染结果为空')
    const pages: FlipCachePage[] = rendered.map((p) => ({
      base: new Blob([p.base as BlobPart], { type: p.ext === 'jpg' ? 'image/jpeg' : 'image/png' }),
      detail: null,
      width: p.width,
      height: p.height,
      ext: p.ext,
    }))
    const total = Math.max(rendered.length, pageCount)
    await saveCacheEntry({
      key: flipCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      config: storableConfig(files, request, total),
      meta: { ...meta, pageCount: total },
      pages,
    })
    await saveCacheEntry({
      key: bytesCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      kind: 'pdf-file',
      file: new Blob([bytes as BlobPart], { type: 'application/pdf' }),
      meta: {
        title: meta.title,
        author: meta.author,
        description: meta.description,
        pageCount: total,
        chapters: chapters.map((c) => ({ ...c })),
        cover: null,
      },
    })
  })
}

const IMAGE_EXTS = ['jpg', 'jpeg', 'png', 'webp', 'gif']
const extOfName = (name: string) => {
  const m = /\.([A-Za-z0-9]+)$/.exec(name)
  const ext = m ? m[1].toLowerCase() : ''
  return IMAGE_EXTS.includes(ext) ? ext : 'png'
}

export function buildImageFlipCache(record: CacheRecord, files: PackageFile[], request: Obj, meta: Obj): void {
  const id = recordId(record)
  const fingerprint = cacheFingerprint(record)
  scheduleCacheBuild(flipCacheKey(id), fingerprint, async () => {
    const lookup = buildAssetLookup(files)
    const manifest = isObj(request.pdfImageManifest) ? request.pdfImageManifest : {}
    const list = (Array.isArray(manifest.pages) ? manifest.pages : []).filter(isObj)
    const pages: FlipCachePage[] = []
    for (const p of list) {
      const base = findAsset(lookup, p.basePath ?? p.base)
      const detail = findAsset(lookup, p.detailPath ?? p.detail)
      const src = base ?? detail
      if (!src) return
      const size = (a: unknown, b: unknown) => {
        const v = typeof a === 'number' && Number.isFinite(a) ? a : typeof b === 'number' && Number.isFinite(b) ? b : 1
        return Math.max(1, Math.round(v))
      }
      pages.push({
        base: new Blob([base64ToBytes(src.data) as BlobPart], { type: src.mimeType || 'image/png' }),
        detail: null,
        width: size(p.baseWidth, p.width),
        height: size(p.baseHeight, p.height),
        ext: extOfName((detail ?? base ?? src).fileName),
      })
    }
    await saveCacheEntry({
      key: flipCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      config: storableConfig(files, request, pages.length),
      meta: { ...meta, pageCount: pages.length },
      pages,
    })
  })
}

export function buildFileCache(record: CacheRecord, kind: FileCacheKind, file: PackageFile, mimeType: string, meta: Obj): void {
  const id = recordId(record)
  const fingerprint = cacheFingerprint(record)
  scheduleCacheBuild(bytesCacheKey(id), fingerprint, async () => {
    await saveCacheEntry({
      key: bytesCacheKey(id),
      version: CACHE_ENTRY_VERSION,
      fingerprint,
      createdAt: Date.now(),
      kind,
      file: new Blob([base64ToBytes(file.data) as BlobPart], { type: mimeType }),
      meta: { ...meta, cover: null },
    })
  })
}

// --- readers ---

const textOr = (a: unknown, b: unknown) => (typeof a === 'string' && a ? a : typeof b === 'string' ? b : '')

function collectBlobUrls(value: unknown, out: string[]): string[] {
  if (typeof value === 'string') {
    if (value.startsWith('blob:')) out.push(value)
  } else if (Array.isArray(value)) value.forEach((v) => collectBlobUrls(v, out))
  else if (isObj(value)) Object.values(value).forEach((v) => collectBlobUrls(v, out))
  return out
}

export async function openFlipFromCache(record: CacheRecord): Promise<OpenedBook | null> {
  try {
    const id = recordId(record)
    const entry = await loadCacheEntry(flipCacheKey(id))
    if (!entry || !('pages' in entry) || !entry.pages.length || entry.fingerprint !== cacheFingerprint(record)) return null
    const config: Obj = structuredClone(entry.config)
    const urls: string[] = []
    const pages = entry.pages.map((p, i) => {
      const baseUrl = URL.createObjectURL(p.base)
      const detailUrl = p.detail ? URL.createObjectURL(p.detail) : baseUrl
      urls.push(baseUrl)
      if (detailUrl !== baseUrl) urls.push(detailUrl)
      return { page: i + 1, baseUrl, detailUrl, width: p.width, height: p.height, basePath: '', detailPath: '' }
    })
    const manifest: Obj = isObj(config.pdfImageManifest) ? config.pdfImageManifest : {}
    manifest.pageCount = pages.length
    manifest.pages = pages.map((p) => ({
      page: p.page,
      base: p.baseUrl,
      detail: p.detailUrl,
      baseWidth: p.width,
      baseHeight: p.height,
      detailWidth: p.width,
      detailHeight: p.height,
    }))
    config.pdfImageManifest = manifest
    delete config.pdfBase64
    config.pdfUrl = ''
    const meta = entry.meta
    const coverUrl = meta.cover ? URL.createObjectURL(meta.cover) : ''
    const rm = typeof meta.readingMode === 'string' ? meta.readingMode : 'book'
    const configUrls = collectBlobUrls(entry.config, [])
    let disposed = false
    return {
      kind: 'image-book',
      bookId: id,
      previewConfig: config,
      readingMode: rm,
      pageSpreadMode: meta.pageSpreadMode === 'single' ? 'single' : 'double',
      rtl: meta.rtl === true,
      flipSpeed: typeof meta.flipSpeed === 'number' ? meta.flipSpeed : 0.9,
      title: textOr(record.title, meta.title),
      author: textOr(record.author, meta.author),
      description: textOr(record.description, meta.description),
      coverUrl,
      pageCount: num(meta.pageCount) || pages.length,
      chapters: [],
      pages,
      dispose: () => {
        if (disposed) return
        disposed = true
        releaseObjectUrls([...urls, ...configUrls, ...(coverUrl ? [coverUrl] : [])])
      },
    }
  } catch {
    return null
  }
}

export type CacheOpenMode = 'pdf' | 'slides' | 'epub' | 'office' | 'auto'

export async function openFileFromCache(record: CacheRecord, mode: string): Promise<OpenedBook | null> {
  try {
    const id = recordId(record)
    const entry = await loadCacheEntry(bytesCacheKey(id))
    if (!entry || !('kind' in entry) || entry.fingerprint !== cacheFingerprint(record)) return null
    if ((mode === 'pdf' || mode === 'slides') && entry.kind !== 'pdf-file') return null
    if (mode === 'epub' && entry.kind !== 'epub') return null
    if (mode === 'office' && entry.kind !== 'office') return null
    const meta = entry.meta
    const fileUrl = URL.createObjectURL(entry.file)
    const coverUrl = meta.cover ? URL.createObjectURL(meta.cover) : ''
    let disposed = false
    const base = {
      bookId: id,
      title: textOr(record.title, meta.title),
      author: textOr(record.author, meta.author),
      description: textOr(record.description, meta.description),
      coverUrl,
      pageCount: Math.max(1, num(meta.pageCount) || 1),
      chapters: (Array.isArray(meta.chapters) ? meta.chapters : []) as ChapterEntry[],
      pages: [],
      dispose: () => {
        if (disposed) return
        disposed = true
        releaseObjectUrls([fileUrl, ...(coverUrl ? [coverUrl] : [])])
      },
    }
    if (entry.kind === 'pdf-file') {
      return mode === 'pdf' ? { ...base, kind: 'pdf', pdfUrl: fileUrl } : { ...base, kind: 'document', documentType: 'pdf', fileUrl }
    }
    if (entry.kind === 'epub') {
      return {
        ...base,
        kind: 'epub',
        id,
        fileUrl,
        format: typeof meta.format === 'string' ? meta.format : 'epub',
        toc: Array.isArray(meta.toc) ? meta.toc : [],
      }
    }
    const documentType = meta.documentType === 'pptx' || meta.documentType === 'pdf' ? meta.documentType : 'docx'
    return { ...base, kind: 'document', documentType, fileUrl }
  } catch {
    return null
  }
}

// --- management ---

export async function getOpenCacheInfo(): Promise<OpenCacheInfo> {
  if (inStudioShell()) {
    const root = await openCacheRoot()
    const stats = await invoke<unknown>('open_cache_stats', { root })
    const s = isObj(stats) ? stats : {}
    return { backend: 'file', root, entries: num(s.entries), bytes: num(s.bytes) }
  }
  return { backend: 'indexeddb', root: FALLBACK_ROOT_LABEL, entries: (await state.fallback.list()).length, bytes: 0 }
}

export const getDefaultOpenCacheRoot = () => invoke<string>('get_open_cache_default_root').then((r) => String(r))

export async function isDefaultOpenCacheRoot(): Promise<boolean> {
  if (!inStudioShell()) return true
  const [root, dflt] = await Promise.all([openCacheRoot(), getDefaultOpenCacheRoot()])
  return sameCacheFolder(root, dflt)
}

export async function moveOpenCacheRoot(newRoot: string): Promise<{ movedBytes: number; info: OpenCacheInfo }> {
  if (!inStudioShell()) throw new Error('浏览器预览环境不支持更换缓存位置。')
  while (state.move) await state.move.catch(() => {})
  const run = (async () => {
    state.generation += 1
    state.rootPromise = null
    const from = await openCacheRoot()
    let movedBytes = 0
    try {
      movedBytes = num(await invoke<unknown>('migrate_open_cache', { from, to: newRoot }))
    } catch (e) {
      console.warn('[open-cache] 缓存迁移失败，新位置将从空缓存开始。', e)
    }
    await invoke('set_open_cache_root', { path: newRoot })
    state.rootPromise = null
    return { movedBytes, info: await getOpenCacheInfo() }
  })()
  state.move = run
  try {
    return await run
  } finally {
    if (state.move === run) state.move = null
  }
}

export async function restoreDefaultOpenCacheRoot(): Promise<{ movedBytes: number; info: OpenCacheInfo }> {
  if (!inStudioShell()) throw new Error('浏览器预览环境不支持恢复默认缓存位置。')
  const dflt = await getDefaultOpenCacheRoot()
  if (await isDefaultOpenCacheRoot()) return { movedBytes: 0, info: await getOpenCacheInfo() }
  return moveOpenCacheRoot(dflt)
}

export async function clearOpenCacheEntries(): Promise<number> {
  if (inStudioShell()) return num(await invoke<unknown>('clear_open_cache', { root: await openCacheRoot() }))
  const n = (await state.fallback.list()).length
  await state.fallback.clear()
  return n
}

export async function migrateFallbackCache(): Promise<number> {
  if (!inStudioShell()) return 0
  try {
    const records = await state.fallback.list()
    if (!records.length) return 0
    for (const rec of records) if (!(await saveCacheEntry(rec))) return 0
    await state.fallback.clear()
    return records.length
  } catch (e) {
    console.warn('[open-cache] 旧缓存迁移失败，下次启动会重试。', e)
    return 0
  }
}
