// The library database's connection: its name and version, the schema upgrade,
// and one transaction per connection over the named stores.
import { DEFAULT_SHELF_ID, defaultShelf } from './bookRecord'
import { applyPackageAction, prepareBookForUpgrade } from './libraryDbPrepare'

export const LIBRARY_DB_NAME = 'qv-bookshelf'
export const LIBRARY_DB_VERSION = 5

export type StoreName = 'books' | 'book_packages' | 'shelves' | 'music' | 'media'
export type Stores = Record<StoreName, IDBObjectStore>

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
export function walkCursor(req: IDBRequest<IDBCursorWithValue | null>, visit: (cursor: IDBCursorWithValue) => void): Promise<void> {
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
