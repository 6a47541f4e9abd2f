// The reader's 13 built-in interface languages, in menu order.
export const BUILTIN_LANGUAGES = Object.freeze([
  Object.freeze({ id: 'zh-CN', label: '简体中文', direction: 'ltr' }),
  Object.freeze({ id: 'zh-TW', label: '繁體中文', direction: 'ltr' }),
  Object.freeze({ id: 'en', label: 'English', direction: 'ltr' }),
  Object.freeze({ id: 'ja', label: '日本語', direction: 'ltr' }),
  Object.freeze({ id: 'ko', label: '한국어', direction: 'ltr' }),
  Object.freeze({ id: 'fr', label: 'Français', direction: 'ltr' }),
  Object.freeze({ id: 'de', label: 'Deutsch', direction: 'ltr' }),
  Object.freeze({ id: 'es', label: 'Español', direction: 'ltr' }),
  Object.freeze({ id: 'pt', label: 'Português', direction: 'ltr' }),
  Object.freeze({ id: 'it', label: 'Italiano', direction: 'ltr' }),
  Object.freeze({ id: 'ru', label: 'Русский', direction: 'ltr' }),
  Object.freeze({ id: 'ar', label: 'العربية', direction: 'rtl' }),
  Object.freeze({ id: 'hi', label: 'हिन्दी', direction: 'ltr' }),
])

export const BUILTIN_LANGUAGE_IDS = Object.freeze(BUILTIN_LANGUAGES.map((l) => l.id))

/**
 * Canonical form of a language tag of an added pack, or '' when malformed:
 * primary subtag lower case, 2-letter and 3-digit subtags upper case,
 * 4-letter subtags title case, others lower case.
 */
export function canonicalizeLanguageTag(value) {
  const text = typeof value === 'string' ? value.trim().replace(/_/g, '-') : ''
  if (!/^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/.test(text)) return ''
  return text
    .split('-')
    .map((part, index) => {
      if (index === 0) return part.toLowerCase()
      if (part.length === 2 || /^[0-9]{3}$/.test(part)) return part.toUpperCase()
      if (part.length === 4) return part[0].toUpperCase() + part.slice(1).toLowerCase()
      return part.toLowerCase()
    })
    .join('-')
}
