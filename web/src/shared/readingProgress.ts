// Reading positions of the in-app readers, kept in local storage when the user
// turned saving on (at most 600 books).
import { ref } from 'vue'

export interface ReadingProgressEntry {
  kind: 'pdf' | 'epub' | 'flipbook' | 'document-slide' | 'document-scroll'
  position: string
  fraction: number
  label: string
  updatedAt: number
}

export const READING_PROGRESS_KEY = 'qv-daverazez.readingProgress.v1'
export const READING_PROGRESS_ENABLED_KEY = 'qv-daverazez.readingProgressEnabled'
export const READING_PROGRESS_LIMIT = 600

function readEnabled(): boolean {
  try {
    return localStorage.getItem(READING_PROGRESS_ENABLED_KEY) === 'true'
  } catch {
    return false
  }
}

export const readingProgressEnabled = ref(readEnabled())

const clampFraction = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0)

function readMap(): Record<string, Record<string, unknown>> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(READING_PROGRESS_KEY) ?? '')
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, Record<string, unknown>>) : {}
  } catch {
    return {}
  }
}

function writeMap(map: Record<string, unknown>): void {
  try {
    localStorage.setItem(READING_PROGRESS_KEY, JSON.stringify(map))
  } catch {
    console.warn('无法保存阅读进度，可能是本地存储空间不足。')
  }
}

export function loadReadingProgress(bookId: string): ReadingProgressEntry | null {
  if (!bookId) return null
  const entry = readMap()[bookId]
  if (!entry || typeof entry !== 'object' || typeof entry.position !== 'string' || !entry.position) return null
  return {
    kind: entry.kind as ReadingProgressEntry['kind'],
    position: entry.position,
    fraction: clampFraction(entry.fraction),
    label: typeof entry.label === 'string' ? entry.label : '',
    updatedAt: typeof entry.updatedAt === 'number' ? entry.updatedAt : 0,
  }
}

export function saveReadingProgress(bookId: string, entry: Omit<ReadingProgressEntry, 'updatedAt'> & { updatedAt?: number }): void {
  if (!bookId || !readingProgressEnabled.value || !entry || typeof entry.position !== 'string' || !entry.position) return
  const map = readMap()
  map[bookId] = { ...entry, fraction: clampFraction(entry.fraction), updatedAt: Date.now() }
  const ids = Object.keys(map)
  if (ids.length > READING_PROGRESS_LIMIT) {
    const age = (id: string) => (typeof map[id]?.updatedAt === 'number' ? (map[id].updatedAt as number) : 0)
    ids.sort((a, b) => age(a) - age(b))
    for (const id of ids.slice(0, ids.length - READING_PROGRESS_LIMIT)) delete map[id]
  }
  writeMap(map)
}

export function clearReadingProgress(bookId: string): void {
  const map = readMap()
  if (!(bookId in map)) return
  delete map[bookId]
  writeMap(map)
}

export function setReadingProgressEnabled(on: boolean): void {
  readingProgressEnabled.value = on
  try {
    if (on) localStorage.setItem(READING_PROGRESS_ENABLED_KEY, 'true')
    else localStorage.removeItem(READING_PROGRESS_ENABLED_KEY)
  } catch {
    console.warn('无法保存阅读进度开关，可能是本地存储空间不足。')
  }
}
