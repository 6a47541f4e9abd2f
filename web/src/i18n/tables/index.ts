// Translation tables by language id: one JSON resource per language, keyed by
// the Chinese source text and loaded when its language is first chosen, so
// the start-up page carries none of them. zh-CN is the source language itself
// and has no table.
export type Table = Readonly<Record<string, string>>

export const TABLE_LANGUAGES = ['zh-TW', 'en', 'ja', 'ko', 'fr', 'de', 'es', 'pt', 'it', 'ru', 'ar', 'hi'] as const

const LOADERS = import.meta.glob<Table>('./*.json', { import: 'default' })

/** The loader of a language's table, or nothing for a language without one. */
export function tableLoader(lang: string): (() => Promise<Table>) | undefined {
  return LOADERS[`./${lang}.json`]
}
