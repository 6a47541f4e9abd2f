// Translation tables by language id, built from the row files; zh-CN is the
// source language itself and needs no table.
import { FRAME_ROWS } from './rowsFrame'
import { BOOK_ROWS } from './rowsBook'
import { MESSAGE_ROWS } from './rowsMessages'
import { MORE_ROWS } from './rowsMore'
import { PDF_ROWS } from './rowsPdf'
import { SHELF_ROWS } from './rowsShelves'
import { SETTINGS_ROWS } from './rowsSettings'
import { MUSIC_ROWS } from './rowsMusic'
import { SHELF_VIEW_ROWS } from './rowsShelfView'
import { LINK_ROWS } from './rowsLinks'

export const TABLE_LANGUAGES = ['zh-TW', 'en', 'ja', 'ko', 'fr', 'de', 'es', 'pt', 'it', 'ru', 'ar', 'hi'] as const
export const ALL_ROWS: string[][] = [...FRAME_ROWS, ...BOOK_ROWS, ...MESSAGE_ROWS, ...MORE_ROWS, ...PDF_ROWS, ...SHELF_ROWS, ...SETTINGS_ROWS, ...MUSIC_ROWS, ...SHELF_VIEW_ROWS, ...LINK_ROWS]

function build(): Record<string, Readonly<Record<string, string>>> {
  const tables: Record<string, Record<string, string>> = {}
  TABLE_LANGUAGES.forEach((lang, i) => {
    const table: Record<string, string> = {}
    for (const row of ALL_ROWS) table[row[0]] = row[i + 1]
    tables[lang] = table
  })
  return tables
}

export const TABLES = build()
