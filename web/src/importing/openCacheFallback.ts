// The browser-side store of instant-open entries ("qv-open-cache"), used when
// the pages run outside the studio; the records are the entries themselves.
import type { CacheEntry } from './openCacheClient'

export interface FallbackStore {
  list(): Promise<CacheEntry[]>
  get(key: string): Promise<CacheEntry | null>
  /** True once stored; false when refused (a quota refusal drops every entry of that book). */
  put(entry: CacheEntry): Promise<boolean>
  deleteBook(bookId: string): Promise<void>
  clear(): Promise<void>
}

const DB_NAME = 'qv-open-cache'
const STORE = 'entries'
const bookKeys = (id: string) => [`flip:${id}`, `bytes:${id}`, `pages:${id}`]
const idOfKey = (key: string) => key.slice(key.indexOf(':') + 1)

function openDb(): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    try {
      if (typeof indexedDB === 'undefined') {
        resolve(null)
        return
      }
      const req = indexedDB.open(DB_NAME, 1)
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE, { keyPath: 'key' })
      }
      req.onsuccess = () => resolve(req.result)
      req.onerror = () => resolve(null)
      req.onblocked = () => resolve(null)
    } catch {
      resolve(null)
    }
  })
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve()
    tx.onerror = () => reject(tx.error)
    tx.onabort = () => reject(tx.error ?? new Error('aborted'))
  })
}

export function indexedDbFallbackStore(): FallbackStore {
  let dbPromise: Promise<IDBDatabase | null> | null = null
  const db = () => (dbPromise ??= openDb())
  const deleteKeys = async (keys: string[]) => {
    const d = await db()
    if (!d) return
    const tx = d.transaction(STORE, 'readwrite')
    for (const k of keys) tx.objectStore(STORE).delete(k)
    await done(tx).catch(() => {})
  }
  return {
    async list() {
      const d = await db()
      if (!d) return []
      try {
        const tx = d.transaction(STORE, 'readonly')
        const req = tx.objectStore(STORE).getAll()
        return await new Promise<CacheEntry[]>((resolve) => {
          req.onsuccess = () => resolve((req.result ?? []) as CacheEntry[])
          req.onerror = () => resolve([])
        })
      } catch {
        return []
      }
    },
    async get(key) {
      const d = await db()
      if (!d) return null
      try {
        const req = d.transaction(STORE, 'readonly').objectStore(STORE).get(key)
        const rec = await new Promise<CacheEntry | null>((resolve) => {
          req.onsuccess = () => resolve((req.result ?? null) as CacheEntry | null)
          req.onerror = () => resolve(null)
        })
        return rec && rec.version === 1 ? rec : null
      } catch {
        return null
      }
    },
    async put(entry) {
      const d = await db()
      if (!d) return false
      try {
        const tx = d.transaction(STORE, 'readwrite')
        tx.objectStore(STORE).put(entry)
        await done(tx)
        return true
      } catch (e) {
        const name = e && typeof e === 'object' && 'name' in e ? String((e as { name: unknown }).name) : ''
        if (/quota/i.test(name)) await deleteKeys(bookKeys(idOfKey(entry.key)))
        return false
      }
    },
    async deleteBook(bookId) {
      await deleteKeys(bookKeys(bookId))
    },
    async clear() {
      const d = await db()
      if (!d) return
      const tx = d.transaction(STORE, 'readwrite')
      tx.objectStore(STORE).clear()
      await done(tx).catch(() => {})
    },
  }
}

/** An in-memory store with the same rules (tests, and pages without IndexedDB). */
export function memoryFallbackStore(): FallbackStore & { records: Map<string, CacheEntry> } {
  const records = new Map<string, CacheEntry>()
  return {
    records,
    list: async () => [...records.values()],
    get: async (key) => {
      const r = records.get(key)
      return r && r.version === 1 ? r : null
    },
    put: async (entry) => {
      records.set(entry.key, entry)
      return true
    },
    deleteBook: async (id) => {
      for (const k of bookKeys(id)) records.delete(k)
    },
    clear: async () => {
      records.clear()
    },
  }
}

let shared: FallbackStore | null = null
export function fallbackStore(): FallbackStore {
  return (shared ??= indexedDbFallbackStore())
}
