// Book, shelf and music records of the library, their normalisers and the
// cheap kind tests that work on a package text or its stored head.

export const DEFAULT_SHELF_ID = 'default-shelf'
export const DEFAULT_SHELF_NAME = '默认书架'
export const DEFAULT_THEME_ID = 'ember-oak'
export const UNTITLED_BOOK = '未命名书刊'
export const DEFAULT_SECTION = '默认书区'
export const DEFAULT_CATEGORY = '未分类'

export const HEAD_LENGTH = 8192
export const EXTERNAL_THRESHOLD = 262_144
export const PDF_SNIFF_WINDOW = 6000
export const PREVIEW_COVER_LIMIT = 786_432
export const PREVIEW_COVER_LONG_SIDE = 768
export const COVER_JPEG_QUALITIES = [0.82, 0.7, 0.55, 0.4] as const
export const UNCOMPRESSED_COVER_LIMIT = 3_145_728
export const COVER_DATA_LIMIT = 25_165_824
export const SCAN_THRESHOLD = 50_331_648
export const SCAN_WINDOW = 262_144
export const UPGRADE_SKIP_BYTES = 201_326_592
export const META_VERSION = 2

export type ManualLayout = 'single' | 'double' | null

export interface BookRecord {
  id: string
  shelfId: string
  fileName: string
  packageText: string
  packageHead: string
  packageBytes: number
  packageExternal: boolean
  metaVersion: number
  previewCover: string
  previewCoverWidth?: number
  previewCoverHeight?: number
  previewPageCount: number
  previewChapterCount: number
  pdfBacked: boolean
  coverScale: number
  manualLayout: ManualLayout
  manualColumnIndex: number | null
  manualRowIndex: number | null
  manualXRatio: number | null
  title: string
  author: string
  description: string
  section: string
  category: string
  favorite: boolean
  importedAt: number
  updatedAt: number
  order: number
  customCoverDataUrl: string
  customCoverWidth?: number
  customCoverHeight?: number
  [extra: string]: unknown
}

export interface ShelfRecord {
  id: string
  name: string
  themeId: string
  createdAt: number
  updatedAt: number
  order: number
}

export interface MusicTrack {
  id: string
  name: string
  src: string
  createdAt: number
}

export function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const b = new Uint8Array(16)
  crypto.getRandomValues(b)
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}

const isText = (v: unknown): v is string => typeof v === 'string'
const trimmed = (v: unknown): string => (isText(v) ? v.trim() : '')
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

function numberOr(v: unknown, fallback: number): number {
  return isFiniteNumber(v) ? v : fallback
}

function timeOrNow(v: unknown): number {
  return isFiniteNumber(v) && v !== 0 ? v : Date.now()
}

/** Coerces "empty" (null, undefined, '') to null and anything else to a finite number or null. */
function optionalNumber(v: unknown): number | null {
  if (v === null || v === undefined || v === '') return null
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : null
}

export function clampNumber(v: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, v))
}

export function normalizeCoverScale(v: unknown): number {
  const n = typeof v === 'number' ? v : Number(v)
  if (v === undefined || v === null || v === '' || !Number.isFinite(n) || n === 0) return 1
  return clampNumber(n, 0.72, 1.6)
}

export function normalizeManualLayout(v: unknown): ManualLayout {
  return v === 'single' || v === 'double' ? v : null
}

export function normalizeManualIndex(v: unknown): number | null {
  const n = optionalNumber(v)
  return n === null ? null : Math.max(0, Math.round(n))
}

export function normalizeManualXRatio(v: unknown): number | null {
  const n = optionalNumber(v)
  return n === null ? null : clampNumber(n, 0, 1)
}

export function normalizeBookRecord(input: Record<string, unknown> | null | undefined): BookRecord {
  const src: Record<string, unknown> = input && typeof input === 'object' ? input : {}
  const packageText = isText(src.packageText) ? src.packageText : ''
  const out: Record<string, unknown> = { ...src }
  out.id = isText(src.id) && src.id ? src.id : randomId()
  out.shelfId = trimmed(src.shelfId) ? src.shelfId : DEFAULT_SHELF_ID
  out.fileName = trimmed(src.fileName)
  out.packageText = packageText
  out.packageHead = isText(src.packageHead) ? src.packageHead : ''
  out.packageBytes = isFiniteNumber(src.packageBytes) ? src.packageBytes : packageText.length
  out.packageExternal = src.packageExternal === true
  out.metaVersion = numberOr(src.metaVersion, 0)
  out.previewCover = isText(src.previewCover) ? src.previewCover : ''
  for (const key of ['previewCoverWidth', 'previewCoverHeight'] as const) {
    if (isFiniteNumber(src[key])) out[key] = src[key]
    else delete out[key]
  }
  out.previewPageCount = numberOr(src.previewPageCount, 0)
  out.previewChapterCount = numberOr(src.previewChapterCount, 0)
  out.pdfBacked = src.pdfBacked === true
  out.coverScale = normalizeCoverScale(src.coverScale)
  out.manualLayout = normalizeManualLayout(src.manualLayout)
  out.manualColumnIndex = normalizeManualIndex(src.manualColumnIndex)
  out.manualRowIndex = normalizeManualIndex(src.manualRowIndex)
  out.manualXRatio = normalizeManualXRatio(src.manualXRatio)
  out.title = trimmed(src.title) || UNTITLED_BOOK
  out.author = trimmed(src.author)
  out.description = trimmed(src.description)
  out.section = trimmed(src.section) || DEFAULT_SECTION
  out.category = trimmed(src.category) || DEFAULT_CATEGORY
  out.favorite = src.favorite === true
  out.importedAt = timeOrNow(src.importedAt)
  out.updatedAt = timeOrNow(src.updatedAt)
  out.order = numberOr(src.order, 0)
  out.customCoverDataUrl = isText(src.customCoverDataUrl) ? src.customCoverDataUrl : ''
  for (const key of ['customCoverWidth', 'customCoverHeight'] as const) {
    if (isFiniteNumber(src[key]) && src[key] !== 0) out[key] = src[key]
    else delete out[key]
  }
  return out as BookRecord
}

export function defaultShelf(): ShelfRecord {
  const now = Date.now()
  return { id: DEFAULT_SHELF_ID, name: DEFAULT_SHELF_NAME, themeId: DEFAULT_THEME_ID, createdAt: now, updatedAt: now, order: 0 }
}

export function normalizeShelfRecord(input: Record<string, unknown> | null | undefined): ShelfRecord {
  const src: Record<string, unknown> = input && typeof input === 'object' ? input : {}
  const now = Date.now()
  return {
    id: isText(src.id) && src.id ? src.id : randomId(),
    name: trimmed(src.name) || DEFAULT_SHELF_NAME,
    themeId: trimmed(src.themeId) || DEFAULT_THEME_ID,
    createdAt: isFiniteNumber(src.createdAt) ? src.createdAt : now,
    updatedAt: isFiniteNumber(src.updatedAt) ? src.updatedAt : now,
    order: numberOr(src.order, 0),
  }
}

export function normalizeMusicTrack(input: Record<string, unknown> | null | undefined): MusicTrack {
  const src: Record<string, unknown> = input && typeof input === 'object' ? input : {}
  return {
    id: isText(src.id) && src.id ? src.id : randomId(),
    name: trimmed(src.name) || '未命名音乐',
    src: isText(src.src) ? src.src : '',
    createdAt: isFiniteNumber(src.createdAt) ? src.createdAt : Date.now(),
  }
}

// --- kind tests on a text (or its head) ---

export function isVylPackageText(text: string): boolean {
  return text.slice(0, HEAD_LENGTH).includes('qv-3dbook-vyl')
}

export function isLinkBookText(text: string): boolean {
  const head = text.slice(0, HEAD_LENGTH)
  return head.includes('qv-link-book') || head.includes('qv-bookshelf-link')
}

const PDF_SOURCE_TYPE = /"sourceType"\s*:\s*"pdf"/
const PDF_SOURCE_OBJECT = /"pdfSource"\s*:\s*\{/

export function isPdfBackedText(text: string): boolean {
  const win = text.slice(0, PDF_SNIFF_WINDOW)
  return PDF_SOURCE_TYPE.test(win) || PDF_SOURCE_OBJECT.test(win)
}

export interface PackageSniff {
  head: string
  length: number
  external: boolean
  pdfBacked: boolean
  isLink: boolean
  isPackage: boolean
}

export function sniffPackageText(text: string): PackageSniff {
  return {
    head: text.slice(0, HEAD_LENGTH),
    length: text.length,
    external: text.length > EXTERNAL_THRESHOLD,
    pdfBacked: isPdfBackedText(text),
    isLink: isLinkBookText(text),
    isPackage: isVylPackageText(text),
  }
}
