// The studio's languages and the choice of the current one.
import { ref } from 'vue'

export interface LanguageRecord {
  id: string
  label: string
  nativeLabel: string
}

const LIST: [string, string][] = [
  ['zh-CN', '简体中文'],
  ['zh-TW', '繁體中文'],
  ['en', 'English'],
  ['ja', '日本語'],
  ['ko', '한국어'],
  ['fr', 'Français'],
  ['de', 'Deutsch'],
  ['es', 'Español'],
  ['pt', 'Português'],
  ['it', 'Italiano'],
  ['ru', 'Русский'],
  ['ar', 'العربية'],
  ['hi', 'हिन्दी'],
]

export const languages = ref<LanguageRecord[]>(LIST.map(([id, label]) => ({ id, label, nativeLabel: label })))

export const LANGUAGE_STORAGE_KEY = 'qv-app-language'
export const LEGACY_LANGUAGE_STORAGE_KEY = 'qv-daverazez.language'

export function normalizeLanguageId(text: unknown): string | undefined {
  if (typeof text !== 'string') return undefined
  const code = text.trim().replace(/_/g, '-')
  if (!code) return undefined
  const lower = code.toLowerCase()
  if (lower === 'zh-cn' || lower.startsWith('zh-hans') || lower === 'zh-sg') return 'zh-CN'
  if (['zh-tw', 'zh-hant', 'zh-hk', 'zh-mo'].includes(lower) || lower.startsWith('zh-hant-')) return 'zh-TW'
  const exact = LIST.find(([id]) => id.toLowerCase() === lower)
  if (exact) return exact[0]
  const first = lower.split('-')[0]
  const byPrimary = LIST.find(([id]) => id.toLowerCase() === first)
  return byPrimary ? byPrimary[0] : undefined
}

export function resolveLanguageId(text: unknown): string {
  return normalizeLanguageId(text) ?? 'zh-CN'
}

export function initialLanguage(storage: Pick<Storage, 'getItem'> | null, preferred: readonly string[]): string {
  try {
    const stored = storage?.getItem(LANGUAGE_STORAGE_KEY) || storage?.getItem(LEGACY_LANGUAGE_STORAGE_KEY)
    if (stored) return resolveLanguageId(stored)
  } catch {
    /* unreadable storage: fall back to the browser's languages */
  }
  for (const lang of preferred) {
    const id = normalizeLanguageId(lang)
    if (id) return id
  }
  return 'zh-CN'
}

function browserLanguages(): string[] {
  if (typeof navigator === 'undefined') return []
  if (Array.isArray(navigator.languages) && navigator.languages.length) return [...navigator.languages]
  return navigator.language ? [navigator.language] : []
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

export const currentLanguage = ref<string>(initialLanguage(safeStorage(), browserLanguages()))
