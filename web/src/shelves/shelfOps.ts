// Shelf list operations: naming, theme choice, reorder and pin.
import { DEFAULT_SHELF_ID, DEFAULT_SHELF_NAME, DEFAULT_THEME_ID, randomId, type ShelfRecord } from '../library/bookRecord'
import { SHELF_THEMES } from './themes'
import { translateText } from '../i18n'

export const FOLLOW_SYSTEM_THEME = ''
export const SHELF_NAME_LIMIT = 32

const knownTheme = (id: unknown) => typeof id === 'string' && SHELF_THEMES.some((t) => t.id === id)

/** A shelf's name as shown: the name the studio gave the first shelf reads in the current language, a user's name as written. */
export function displayedShelfName(name: string): string {
  return name === DEFAULT_SHELF_NAME ? translateText(DEFAULT_SHELF_NAME) : name
}

export function newShelfName(count: number): string {
  return `书架 ${count + 1}`
}

export function createShelfRecord(
  shelves: ShelfRecord[],
  name: string,
  chosenTheme: string,
  activeThemeId: string,
  now: number,
): ShelfRecord {
  const themeId = chosenTheme === FOLLOW_SYSTEM_THEME ? activeThemeId : chosenTheme
  const highest = shelves.reduce((m, s) => Math.max(m, Number.isFinite(s.order) ? s.order : 0), -1)
  return {
    id: randomId(),
    name: name.trim().slice(0, SHELF_NAME_LIMIT) || newShelfName(shelves.length),
    themeId: knownTheme(themeId) ? themeId : DEFAULT_THEME_ID,
    createdAt: now,
    updatedAt: now,
    order: highest + 1,
  }
}

export function mergeShelfUpdate(shelf: ShelfRecord, changes: { name?: string; themeId?: string }, now: number): ShelfRecord {
  const trimmed = (changes.name ?? '').trim().slice(0, SHELF_NAME_LIMIT)
  const name = trimmed || (shelf.id === DEFAULT_SHELF_ID ? DEFAULT_SHELF_NAME : shelf.name)
  return { ...shelf, name, themeId: changes.themeId || shelf.themeId || DEFAULT_THEME_ID, updatedAt: now }
}

export function moveShelfInList(shelves: ShelfRecord[], id: string, direction: 'up' | 'down'): ShelfRecord[] | null {
  const i = shelves.findIndex((s) => s.id === id)
  const j = direction === 'up' ? i - 1 : i + 1
  if (i < 0 || j < 0 || j >= shelves.length) return null
  const next = [...shelves]
  ;[next[i], next[j]] = [next[j], next[i]]
  return next
}

export function pinShelfInList(shelves: ShelfRecord[], id: string): ShelfRecord[] | null {
  const i = shelves.findIndex((s) => s.id === id)
  if (i <= 0) return null
  return [shelves[i], ...shelves.filter((_, k) => k !== i)]
}

export function reorderShelfList(shelves: ShelfRecord[], draggedId: string, targetId: string): ShelfRecord[] | null {
  if (draggedId === targetId) return null
  const from = shelves.findIndex((s) => s.id === draggedId)
  const to = shelves.findIndex((s) => s.id === targetId)
  if (from < 0 || to < 0) return null
  const next = shelves.filter((s) => s.id !== draggedId)
  next.splice(to, 0, shelves[from])
  return next
}

export function withOrderFromIndex(shelves: ShelfRecord[], now: number): ShelfRecord[] {
  return shelves.map((s, i) => ({ ...s, order: i, updatedAt: now }))
}

export function canDeleteShelf(id: string): boolean {
  return id !== DEFAULT_SHELF_ID
}
