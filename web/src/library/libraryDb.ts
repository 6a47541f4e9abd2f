// The library database "qv-bookshelf": books, external package texts, shelves
// and music. Every operation opens its own connection for one transaction.
import {
  DEFAULT_SHELF_ID,
  EXTERNAL_THRESHOLD,
  META_VERSION,
  UPGRADE_SKIP_BYTES,
  defaultShelf,
  isLinkBookText,
  isVylPackageText,
  normalizeBookRecord,
  normalizeMusicTrack,
  normalizeShelfRecord,
  sniffPackageText,
  type BookRecord,
  type MusicTrack,
  type ShelfRecord,
} from './bookRecord'
import { extractPackageMetadata, mergePackageMetadata, pdfPageCountUpgrade } from './packageMetadata'
import { toStorableCover } from './coverCompression'

export const LIBRARY_DB_NAME = 'qv-bookshelf'
export const LIBRARY_DB_VERSION = 5
export const INCOMPLETE_BOOK_MESSAGE = '这本书的保存数据不完整（缺少书刊包），请从书架删除后重新导入原文件。'

export type StoreName = 'books' | 'book_packages' | 'shelves' | 'music' | 'media'
export type Stores = Record<StoreName, IDBObjectStore>

export type PackageAction = { type: 'put'; id: string; text: string } | { type: 'delete'; id: string } | null

export interface PreparedBook {
  record: BookRecord
  action: PackageAction
}

function errorOf(err: unknown, fallback: string): Error {
  if (err instanceof Error) return err
  if (err && typeof err === 'object' && 'message' in err) return new Error(String((err as { message: unknown }).message) || fallback)
  return new Error(fallback)
}

export function requestToPromise<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result)
    req.onerror = () => reject(errorOf(req.error, 'IndexedDB 操作失败'))
  })
}

/** Walks a cursor; `visit` runs synchronously for each value. */
function walkCursor(req: IDBRequest<IDBCursorWithValue | null>, visit: (cursor: IDBCursorWithValue) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => {
      const cursor = req.result
      if (!cursor) {
        resolve()
        return
      }
      try {
        visit(cursor)
      } catch (e) {
        reject(e)
        return
      }
      cursor.continue()
    }
    req.onerror = () => reject(errorOf(req.error, 'IndexedDB 游标失败'))
  })
}

// --- preparation of records ---

export function prepareBookForStore(input: Record<string, unknown>): PreparedBook {
  const text = typeof input.packageText === 'string' ? input.packageText : ''
  if (!text) return { record: normalizeBookRecord(input), action: null }
  const sniff = sniffPackageText(text)
  const snapshot = extractPackageMetadata(text)
  const built: Record<string, unknown> = {
    ...input,
    packageText: sniff.external ? '' : text,
    packageExternal: sniff.external,
    packageHead: sniff.head,
    packageBytes: sniff.length,
    pdfBacked: sniff.pdfBacked,
    metaVersion: snapshot || sniff.isLink || sniff.isPackage ? META_VERSION : 0,
    ...mergePackageMetadata(input, snapshot),
  }
  const record = normalizeBookRecord(built)
  return { record, action: packageActionFor(record.id, sniff.external, text) }
}

export function prepareBookForUpgrade(input: Record<string, unknown>): PreparedBook {
  const text = typeof input.packageText === 'string' ? input.packageText : ''
  if (!text) return { record: normalizeBookRecord(input), action: null }
  const sniff = sniffPackageText(text)
  const record = normalizeBookRecord({
    ...input,
    packageText: sniff.external ? '' : text,
    packageExternal: sniff.external,
    packageHead: sniff.head,
    packageBytes: sniff.length,
    pdfBacked: sniff.pdfBacked,
  })
  return { record, action: packageActionFor(record.id, sniff.external, text) }
}

function packageActionFor(id: string, external: boolean, text: string): PackageAction {
  return external ? { type: 'put', id, text } : { type: 'delete', id }
}

export async function prepareBooksForStore(records: Record<string, unknown>[]): Promise<PreparedBook[]> {
  const out: PreparedBook[] = []
  for (const r of records) {
    const prepared = prepareBookForStore(r)
    prepared.record.previewCover = await toStorableCover(prepared.record.previewCover)
    out.push(prepared)
  }
  return out
}

function applyPackageAction(store: IDBObjectStore, action: PackageAction): void {
  if (!action) return
  if (action.type === 'put') store.put({ id: action.id, packageText: action.text })
  else store.delete(action.id)
}

// --- connection and transactions ---

function upgradeSchema(db: IDBDatabase, tx: IDBTransaction): void {
  const books = db.objectStoreNames.contains('books') ? tx.objectStore('books') : db.createObjectStore('books', { keyPath: 'id' })
  if (!books.indexNames.contains('order')) books.createIndex('order', 'order', { unique: false })
  if (!books.indexNames.contains('importedAt')) books.createIndex('importedAt', 'importedAt', { unique: false })
  if (!books.indexNames.contains('shelfId')) books.createIndex('shelfId', 'shelfId', { unique: false })
  const packages = db.objectStoreNames.contains('book_packages')
    ? tx.objectStore('book_packages')
    : db.createObjectStore('book_packages', { keyPath: 'id' })
  const shelves = db.objectStoreNames.contains('shelves') ? tx.objectStore('shelves') : db.createObjectStore('shelves', { keyPath: 'id' })
  if (!shelves.indexNames.contains('order')) shelves.createIndex('order', 'order', { unique: false })
  // The default shelf is written only when missing: the user may have renamed it
  // or given it another theme, and an upgrade must not undo that.
  const shelfReq = shelves.get(DEFAULT_SHELF_ID)
  shelfReq.onsuccess = () => {
    if (!shelfReq.result) shelves.put(defaultShelf())
  }
  if (!db.objectStoreNames.contains('music')) {
    db.createObjectStore('music', { keyPath: 'id' }).createIndex('createdAt', 'createdAt', { unique: false })
  }
  // Large binary settings (the shelf background image) live here, not in local storage.
  if (!db.objectStoreNames.contains('media')) db.createObjectStore('media', { keyPath: 'id' })
  const cursorReq = books.openCursor()
  cursorReq.onsuccess = () => {
    const cursor = cursorReq.result
    if (!cursor) return
    const value = cursor.value as Record<string, unknown>
    const shelfId = typeof value.shelfId === 'string' && value.shelfId ? value.shelfId : DEFAULT_SHELF_ID
    const prepared = prepareBookForUpgrade({ ...value, shelfId })
    books.put(prepared.record)
    applyPackageAction(packages, prepared.action)
    cursor.continue()
  }
}

export function openLibraryDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let req: IDBOpenDBRequest
    try {
      req = indexedDB.open(LIBRARY_DB_NAME, LIBRARY_DB_VERSION)
    } catch (e) {
      reject(errorOf(e, '无法打开书库数据库'))
      return
    }
    req.onupgradeneeded = () => {
      if (req.transaction) upgradeSchema(req.result, req.transaction)
    }
    req.onsuccess = () => {
      const db = req.result
      // Connections live for one transaction; let a newer page upgrade freely.
      db.onversionchange = () => db.close()
      resolve(db)
    }
    req.onerror = () => reject(errorOf(req.error, '无法打开书库数据库'))
  })
}

export async function withLibraryStores<T>(
  names: StoreName[],
  mode: IDBTransactionMode,
  work: (stores: Stores) => Promise<T> | T,
): Promise<T> {
  const db = await openLibraryDb()
  try {
    const tx = db.transaction(names, mode)
    const done = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve()
      tx.onerror = () => reject(errorOf(tx.error, 'IndexedDB 事务失败'))
      tx.onabort = () => reject(errorOf(tx.error, 'IndexedDB 事务中止'))
    })
    const stores = {} as Stores
    for (const n of names) stores[n] = tx.objectStore(n)
    let result: T
    try {
      result = await work(stores)
    } catch (e) {
      try {
        tx.abort()
      } catch {
        /* already finished */
      }
      done.catch(() => {})
      throw e
    }
    await done
    return result
  } finally {
    db.close()
  }
}

// --- books ---

export async function loadBookRecords(): Promise<BookRecord[]> {
  return withLibraryStores(['books'], 'readonly', async ({ books }) => {
    const out: BookRecord[] = []
    await walkCursor(books.openCursor(), (c) => {
      out.push(normalizeBookRecord(c.value))
    })
    return out
  })
}

export async function loadPackageText(id: string): Promise<string> {
  return withLibraryStores(['books', 'book_packages'], 'readonly', async ({ books, book_packages }) => {
    const rec = (await requestToPromise(books.get(id))) as Record<string, unknown> | undefined
    if (rec && typeof rec.packageText === 'string' && rec.packageText && rec.packageExternal !== true) return rec.packageText
    const pkg = (await requestToPromise(book_packages.get(id))) as { packageText?: unknown } | undefined
    if (pkg && typeof pkg.packageText === 'string' && pkg.packageText) return pkg.packageText
    return rec && typeof rec.packageText === 'string' ? rec.packageText : ''
  })
}

export async function putBookRecords(records: Record<string, unknown>[]): Promise<void> {
  if (records.length === 0) return
  const prepared = await prepareBooksForStore(records)
  await withLibraryStores(['books', 'book_packages'], 'readwrite', ({ books, book_packages }) => {
    for (const p of prepared) {
      books.put(p.record)
      applyPackageAction(book_packages, p.action)
    }
  })
}

export const UPDATABLE_BOOK_FIELDS = [
  'shelfId',
  'order',
  'coverScale',
  'updatedAt',
  'manualLayout',
  'manualColumnIndex',
  'manualRowIndex',
  'manualXRatio',
  'title',
  'author',
  'description',
  'section',
  'category',
  'favorite',
] as const

export async function updateStoredBookFields(entries: { id: string; fields: Record<string, unknown> }[]): Promise<void> {
  if (entries.length === 0) return
  await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
    for (const entry of entries) {
      const stored = (await requestToPromise(books.get(entry.id))) as Record<string, unknown> | undefined
      if (!stored) continue
      for (const key of UPDATABLE_BOOK_FIELDS) {
        if (entry.fields[key] !== undefined) stored[key] = entry.fields[key]
      }
      books.put(stored)
    }
  })
}

export async function setBookCustomCover(
  id: string,
  cover: { customCoverDataUrl?: string; customCoverWidth?: number; customCoverHeight?: number },
): Promise<void> {
  const given = typeof cover.customCoverDataUrl === 'string' ? cover.customCoverDataUrl : ''
  const storable = given ? (await toStorableCover(given)) || given : ''
  await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
    const stored = (await requestToPromise(books.get(id))) as Record<string, unknown> | undefined
    if (!stored) return
    stored.customCoverDataUrl = storable
    stored.customCoverWidth = cover.customCoverWidth
    stored.customCoverHeight = cover.customCoverHeight
    stored.updatedAt = Date.now()
    books.put(stored)
  })
}

export async function replacePackageText(id: string, text: string, fields: Record<string, unknown> = {}): Promise<void> {
  const current = await withLibraryStores(
    ['books'],
    'readonly',
    async ({ books }) => (await requestToPromise(books.get(id))) as Record<string, unknown> | undefined,
  )
  if (!current) return
  const [prepared] = await prepareBooksForStore([{ ...current, ...fields, id, packageText: text }])
  // The write re-checks that the book still exists in the same transaction, so a
  // book deleted while the text was being prepared is not brought back.
  await withLibraryStores(['books', 'book_packages'], 'readwrite', async ({ books, book_packages }) => {
    const still = await requestToPromise(books.get(id))
    if (!still) return
    books.put(prepared.record)
    applyPackageAction(book_packages, prepared.action)
  })
}

export async function deleteBookRecord(id: string): Promise<void> {
  await withLibraryStores(['books', 'book_packages'], 'readwrite', ({ books, book_packages }) => {
    books.delete(id)
    book_packages.delete(id)
  })
}

// --- shelves ---

export function sortShelves(shelves: ShelfRecord[]): ShelfRecord[] {
  return [...shelves].sort((a, b) => a.order - b.order || a.createdAt - b.createdAt)
}

export async function loadShelves(): Promise<ShelfRecord[]> {
  const shelves = await withLibraryStores(['shelves'], 'readonly', async ({ shelves }) => {
    const out: ShelfRecord[] = []
    await walkCursor(shelves.openCursor(), (c) => {
      out.push(normalizeShelfRecord(c.value))
    })
    return out
  })
  if (!shelves.some((s) => s.id === DEFAULT_SHELF_ID)) shelves.push(defaultShelf())
  return sortShelves(shelves)
}

export async function putShelf(shelf: Record<string, unknown>): Promise<void> {
  await putShelves([shelf])
}

export async function putShelves(shelves: Record<string, unknown>[]): Promise<void> {
  await withLibraryStores(['shelves'], 'readwrite', ({ shelves: store }) => {
    for (const s of shelves) store.put(normalizeShelfRecord(s))
  })
}

export async function deleteShelf(id: string): Promise<void> {
  if (id === DEFAULT_SHELF_ID) return
  await withLibraryStores(['books', 'shelves'], 'readwrite', async ({ books, shelves }) => {
    const now = Date.now()
    await walkCursor(books.openCursor(), (cursor) => {
      const value = cursor.value as Record<string, unknown>
      if (value.shelfId === id) cursor.update(normalizeBookRecord({ ...value, shelfId: DEFAULT_SHELF_ID, updatedAt: now }))
    })
    shelves.delete(id)
  })
}

// --- music ---

export async function loadMusicTracks(): Promise<MusicTrack[]> {
  return withLibraryStores(['music'], 'readonly', async ({ music }) => {
    const out: MusicTrack[] = []
    await walkCursor(music.openCursor(), (c) => {
      out.push(normalizeMusicTrack(c.value))
    })
    return out
  })
}

export async function putMusicTrack(track: Record<string, unknown>): Promise<void> {
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.put(normalizeMusicTrack(track))
  })
}

export async function deleteMusicTrack(id: string): Promise<void> {
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.delete(id)
  })
}

// --- start-up metadata upgrade ---

const yieldToEventLoop = () => new Promise<void>((r) => setTimeout(r, 0))

export async function upgradeLibraryMetadata(): Promise<{ upgraded: number; missing: number }> {
  const records = await loadBookRecords()
  // Cover pass: shrink covers stored before compression existed.
  for (const rec of records) {
    if (rec.metaVersion >= META_VERSION || (!rec.previewCover && !rec.customCoverDataUrl)) continue
    const preview = rec.previewCover ? await toStorableCover(rec.previewCover) : ''
    const custom = rec.customCoverDataUrl ? await toStorableCover(rec.customCoverDataUrl) : ''
    await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
      const stored = (await requestToPromise(books.get(rec.id))) as Record<string, unknown> | undefined
      if (!stored) return
      if (preview) stored.previewCover = preview
      if (custom) stored.customCoverDataUrl = custom
      const version = typeof stored.metaVersion === 'number' ? stored.metaVersion : 0
      if (version >= 1) stored.metaVersion = META_VERSION
      books.put(stored)
    })
    await yieldToEventLoop()
  }
  // Page-count pass: PDF books whose snapshot counted only the cover image take the
  // document's count from their stored head (no package text is read).
  for (const rec of records) {
    const count = pdfPageCountUpgrade(rec)
    if (count === null) continue
    await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
      const stored = (await requestToPromise(books.get(rec.id))) as Record<string, unknown> | undefined
      if (!stored) return
      stored.previewPageCount = count
      books.put(stored)
    })
  }
  const candidates = records.filter(
    (r) => !r.metaVersion || (r.metaVersion === 1 && !r.previewCover && !r.customCoverDataUrl && r.packageBytes > 0),
  )
  let upgraded = 0
  let missing = 0
  for (const rec of candidates) {
    if (rec.packageBytes > UPGRADE_SKIP_BYTES) {
      await withLibraryStores(['books'], 'readwrite', async ({ books }) => {
        const stored = (await requestToPromise(books.get(rec.id))) as Record<string, unknown> | undefined
        if (!stored) return
        stored.metaVersion = META_VERSION
        books.put(stored)
      })
      upgraded += 1
      continue
    }
    const text = rec.packageExternal || !rec.packageText ? await loadPackageText(rec.id) : rec.packageText
    if (!text) {
      missing += 1
      continue
    }
    const [prepared] = await prepareBooksForStore([{ ...rec, packageText: text }])
    await withLibraryStores(['books', 'book_packages'], 'readwrite', async ({ books, book_packages }) => {
      if (!(await requestToPromise(books.get(rec.id)))) return
      books.put(prepared.record)
      applyPackageAction(book_packages, prepared.action)
    })
    upgraded += 1
    await yieldToEventLoop()
  }
  return { upgraded, missing }
}

// --- complete records for readers, exports and the share file ---

export const PERSISTED_BOOK_FIELDS = [
  'id',
  'shelfId',
  'fileName',
  'packageText',
  'packageHead',
  'packageBytes',
  'packageExternal',
  'pdfBacked',
  'coverScale',
  'manualLayout',
  'manualColumnIndex',
  'manualRowIndex',
  'manualXRatio',
  'title',
  'author',
  'description',
  'section',
  'category',
  'favorite',
  'importedAt',
  'updatedAt',
  'customCoverDataUrl',
  'customCoverWidth',
  'customCoverHeight',
  'order',
] as const

export type CompleteBook = Pick<BookRecord, (typeof PERSISTED_BOOK_FIELDS)[number]>

export async function loadCompleteBook(input: object): Promise<CompleteBook> {
  const record = input as Record<string, unknown>
  const copy: Record<string, unknown> = {}
  for (const key of PERSISTED_BOOK_FIELDS) copy[key] = record[key]
  const text = typeof copy.packageText === 'string' ? copy.packageText : ''
  if (text && copy.packageExternal !== true) return copy as unknown as CompleteBook
  const loaded = typeof copy.id === 'string' ? await loadPackageText(copy.id) : ''
  if (!loaded) throw new Error(INCOMPLETE_BOOK_MESSAGE)
  copy.packageText = loaded
  copy.packageExternal = false
  return copy as unknown as CompleteBook
}

export { EXTERNAL_THRESHOLD, isLinkBookText, isVylPackageText }
