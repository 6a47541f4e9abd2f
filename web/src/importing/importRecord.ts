// The new book record that every importer starts from, and the small helpers
// that importers share.
import { DEFAULT_CATEGORY, DEFAULT_SECTION, UNTITLED_BOOK, randomId } from '../library/bookRecord'

export interface ImportProgress {
  fileName: string
  fileIndex: number
  fileCount: number
  phase: string
  filePercent: number
  overallPercent: number
}

export interface ImportFileContext {
  file: File
  shelfId: string
  order: number
  reportProgress: (phase: string, percent: number) => Promise<void> | void
  vylxAccessCode?: string
}

export interface NewImportRecord {
  id: string
  shelfId: string
  fileName: string
  packageText: string
  coverScale: number
  manualLayout: null
  manualColumnIndex: null
  manualRowIndex: null
  manualXRatio: null
  title: string
  author: string
  description: string
  section: string
  category: string
  favorite: boolean
  importedAt: number
  updatedAt: number
  order: number
  [extra: string]: unknown
}

export function sanitizeFileStem(name: string): string {
  let s = String(name ?? '').trim()
  const m = /\.[^.]*$/.exec(s)
  if (m) s = s.slice(0, m.index)
  s = s.replace(/[<>:"/\\|?*\u0000-\u001f]+/g, '_').trim()
  return s || UNTITLED_BOOK
}

export function newImportRecord(ctx: Pick<ImportFileContext, 'file' | 'shelfId' | 'order'>, packageText: string): NewImportRecord {
  const now = Date.now()
  return {
    id: randomId(),
    shelfId: ctx.shelfId,
    fileName: ctx.file.name,
    packageText,
    coverScale: 1,
    manualLayout: null,
    manualColumnIndex: null,
    manualRowIndex: null,
    manualXRatio: null,
    title: sanitizeFileStem(ctx.file.name),
    author: '',
    description: '',
    section: DEFAULT_SECTION,
    category: DEFAULT_CATEGORY,
    favorite: false,
    importedAt: now,
    updatedAt: now,
    order: ctx.order,
  }
}

export async function reportImportProgress(ctx: Pick<ImportFileContext, 'reportProgress'>, phase: string, percent: number): Promise<void> {
  const p = Math.min(100, Math.max(0, Math.round(Number.isFinite(percent) ? percent : 0)))
  await ctx.reportProgress(phase, p)
}

export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function' && typeof document !== 'undefined' && document.visibilityState !== 'hidden') {
      let done = false
      const finish = () => {
        if (!done) {
          done = true
          resolve()
        }
      }
      requestAnimationFrame(finish)
      // A page without frames (hidden, headless) still moves on.
      setTimeout(finish, 100)
    } else {
      setTimeout(resolve, 0)
    }
  })
}

// Files that the page made itself from bytes it already holds (share files
// handed over by the native side) are read back from those bytes: the web
// view cannot always read such in-memory blobs again.
const knownBytes = new WeakMap<Blob, Uint8Array>()

export function fileFromBytes(bytes: Uint8Array, name: string, type = 'application/octet-stream'): File {
  const file = new File([bytes as BlobPart], name, { type })
  knownBytes.set(file, bytes)
  return file
}

export async function readFileBytes(file: Blob): Promise<Uint8Array> {
  return knownBytes.get(file) ?? new Uint8Array(await file.arrayBuffer())
}

/** The first `length` bytes of a file. */
export async function readFileHead(file: Blob, length: number): Promise<Uint8Array> {
  const known = knownBytes.get(file)
  if (known) return known.subarray(0, length)
  return new Uint8Array(await file.slice(0, length).arrayBuffer())
}
