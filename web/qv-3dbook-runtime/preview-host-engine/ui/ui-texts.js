// The reader interface's texts: built-in dictionaries, the registry of
// languages that a book adds, lookup and placeholder formatting.
import { BUILTIN_LANGUAGES, BUILTIN_LANGUAGE_IDS, canonicalizeLanguageTag } from '../shared/languages.js'
import zhCN from './texts/zh-CN.js'
import zhTW from './texts/zh-TW.js'
import en from './texts/en.js'
import ja from './texts/ja.js'
import ko from './texts/ko.js'
import fr from './texts/fr.js'
import de from './texts/de.js'
import es from './texts/es.js'
import pt from './texts/pt.js'
import it from './texts/it.js'
import ru from './texts/ru.js'
import ar from './texts/ar.js'
import hi from './texts/hi.js'

const TABLES = { 'zh-CN': zhCN, 'zh-TW': zhTW, en, ja, ko, fr, de, es, pt, it, ru, ar, hi }

const BUILTIN_DICTIONARIES = Object.freeze(
  Object.fromEntries(BUILTIN_LANGUAGE_IDS.map((id) => [id, Object.freeze({ ...(TABLES[id] ?? zhCN) })])),
)

export const PREVIEW_UI_LANGUAGE_IDS = BUILTIN_LANGUAGE_IDS

export const PREVIEW_UI_TEXT_KEYS = Object.freeze([...new Set(Object.values(BUILTIN_DICTIONARIES).flatMap((d) => Object.keys(d)))].sort())

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g

function placeholdersOf(textValue) {
  return [...new Set([...String(textValue ?? '').matchAll(PLACEHOLDER)].map((m) => m[1]))].sort().join(',')
}

function freezeRegistry(packs) {
  return Object.freeze({
    languages: Object.freeze([
      ...BUILTIN_LANGUAGES.map((l) => Object.freeze({ ...l })),
      ...packs.map((p) => Object.freeze({ id: p.id, label: p.label, direction: p.direction })),
    ]),
    dictionaries: Object.freeze(Object.fromEntries(packs.map((p) => [p.id, p.dictionary]))),
  })
}

let registry = freezeRegistry([])

export function getAvailableLanguages() {
  return registry.languages
}

export function getAvailableLanguageIds() {
  return registry.languages.map((l) => l.id)
}

/** The trimmed value when it is an available id, else "zh-CN". */
export function normalizeUiLanguage(value) {
  const id = typeof value === 'string' ? value.trim() : ''
  return registry.languages.some((l) => l.id === id) ? id : 'zh-CN'
}

export function getUiLanguageDirection(value) {
  const id = normalizeUiLanguage(value)
  return registry.languages.find((l) => l.id === id)?.direction === 'rtl' ? 'rtl' : 'ltr'
}

/** Available ids of the list, each once, in the given order; all when none remain. */
export function resolveEnabledLanguages(list) {
  const available = getAvailableLanguageIds()
  const out = []
  for (const raw of Array.isArray(list) ? list : []) {
    const id = typeof raw === 'string' ? raw.trim() : ''
    if (available.includes(id) && !out.includes(id)) out.push(id)
  }
  return out.length ? out : available
}

/** The languages of the menu: enabled ones in registry order, all when that leaves none. */
export function resolveVisibleLanguages(list) {
  const enabled = new Set(resolveEnabledLanguages(list))
  const visible = registry.languages.filter((l) => enabled.has(l.id))
  return visible.length ? visible : registry.languages
}

export function translateUi(language, key) {
  const id = normalizeUiLanguage(language)
  const added = registry.dictionaries[id]
  const own = added ? added[key] : BUILTIN_DICTIONARIES[id]?.[key]
  if (typeof own === 'string' && own !== '') return own
  const reference = BUILTIN_DICTIONARIES['zh-CN'][key]
  return typeof reference === 'string' && reference !== '' ? reference : String(key)
}

/** The text with each {name} that `values` has replaced (as text); others stay as written. */
export function formatUiText(language, key, values = {}) {
  const template = translateUi(language, key)
  const source = values && typeof values === 'object' ? values : {}
  return template.replace(PLACEHOLDER, (whole, name) => (Object.hasOwn(source, name) ? String(source[name]) : whole))
}

/** Replaces the registry by the built-in languages plus the valid packs. */
export function registerPreviewLanguagePacks(packs) {
  const accepted = []
  const errors = []
  const reference = BUILTIN_DICTIONARIES['zh-CN']
  const referenceKeys = Object.keys(reference).sort()
  for (const pack of Array.isArray(packs) ? packs : []) {
    if (pack === null || typeof pack !== 'object' || Array.isArray(pack)) continue
    const id = canonicalizeLanguageTag(pack.id)
    const builtin = id && BUILTIN_LANGUAGE_IDS.some((b) => b.toLowerCase() === id.toLowerCase())
    if (!id || builtin || accepted.some((p) => p.id === id)) {
      errors.push(`Invalid or duplicate language id: ${String(pack.id ?? '')}`)
      continue
    }
    const label = typeof pack.label === 'string' ? pack.label.trim() : ''
    const preview = pack.preview
    let valid = !!label && preview !== null && typeof preview === 'object' && !Array.isArray(preview)
    if (valid) {
      const keys = Object.keys(preview).sort()
      valid = keys.length === referenceKeys.length && keys.every((k, i) => k === referenceKeys[i])
      valid =
        valid &&
        referenceKeys.every((k) => {
          const value = preview[k]
          return (
            value !== null && value !== undefined && String(value).trim() !== '' && placeholdersOf(value) === placeholdersOf(reference[k])
          )
        })
    }
    if (!valid) {
      errors.push(`Invalid preview translation dictionary: ${id}`)
      continue
    }
    const dictionary = Object.freeze(Object.fromEntries(referenceKeys.map((k) => [k, String(preview[k])])))
    accepted.push({ id, label, direction: pack.direction === 'rtl' ? 'rtl' : 'ltr', dictionary })
  }
  registry = freezeRegistry(accepted)
  return { languages: getAvailableLanguageIds(), errors }
}

/** Checks every built-in language against the union of keys and the "en" placeholders. */
export function validatePreviewUiTranslations() {
  const errors = []
  for (const language of BUILTIN_LANGUAGE_IDS) {
    const dict = BUILTIN_DICTIONARIES[language]
    const missing = []
    const empty = []
    const placeholderMismatch = []
    for (const key of PREVIEW_UI_TEXT_KEYS) {
      // tiltAngle exists in the two reference languages only; others fall back.
      if (!Object.hasOwn(dict, key)) {
        if (key !== 'tiltAngle') missing.push(key)
        continue
      }
      if (String(dict[key]).trim() === '') empty.push(key)
      const enText = BUILTIN_DICTIONARIES.en[key]
      if (enText !== undefined && placeholdersOf(dict[key]) !== placeholdersOf(enText)) placeholderMismatch.push(key)
    }
    if (missing.length || empty.length || placeholderMismatch.length) errors.push({ language, missing, empty, placeholderMismatch })
  }
  return { ok: errors.length === 0, languages: [...BUILTIN_LANGUAGE_IDS], keys: [...PREVIEW_UI_TEXT_KEYS], errors }
}
