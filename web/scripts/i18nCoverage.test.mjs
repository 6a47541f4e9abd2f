// Every Chinese text the studio's pages can show has its translation in every
// table, and every pattern's translation carries exactly its placeholders.
// The texts come from the sources themselves (scripts/i18nTexts.mjs), so a new
// Chinese text without translations fails here.
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { extractTexts, placeholdersOf, webRoot } from './i18nTexts.mjs'

const LANGUAGES = ['zh-TW', 'en', 'ja', 'ko', 'fr', 'de', 'es', 'pt', 'it', 'ru', 'ar', 'hi']

// What is Chinese in the sources but never an interface text, and why.
const EXCLUDED = {
  files: [
    /^src\/i18n\//, // the tables and the lookup themselves
    /\.test\.ts$/, // test cases
    /^src\/testing\//, // test helpers
    /^src\/importing\/openCacheTestStudio\.ts$/, // a stand-in studio for tests, with made-up errors
    /^src\/readershells\/pdf/, // the PDF package shell runs without the language module
    /^src\/bookfiles\/placeholderCover\.ts$/, // words drawn into a generated cover picture
    /^src\/exporting\/exportNotes\.ts$/, // the notes file written into an exported package
  ],
  calls: [
    /^console\.\w+$/, // log lines for developers
    /^log$/, // the start-up sequence's log
    /^buildExportNotes$/, // the notes file written into an exported package
    /^writeExportFiles$/, // the exported folder's name
  ],
  texts: [
    /^\[Shelf3D\]/, // log lines of the shelf view
    /<\/?[a-z][^>]*>/i, // markup of generated pages (exported packages), not of the studio's
    /^var s = /, // script of a generated landing page
    /\.(txt|bat|sh|zip|vylx)$/, // file names inside exported packages and default file names
  ],
}

const tables = Object.fromEntries(
  LANGUAGES.map((lang) => [lang, JSON.parse(readFileSync(path.join(webRoot, 'src/i18n/tables', `${lang}.json`), 'utf8'))]),
)

describe('translation coverage', () => {
  const found = extractTexts(EXCLUDED)
  const sources = [...found.keys()]
  console.log(`translation coverage: ${sources.length} source texts, ${LANGUAGES.length} languages besides zh-CN`)

  it.each(LANGUAGES)('%s has every source text', (lang) => {
    const missing = sources.filter((text) => !(text in tables[lang]))
    if (missing.length && process.env.I18N_MISSING_OUT) writeFileSync(`${process.env.I18N_MISSING_OUT}.${lang}`, missing.join('\n') + '\n')
    expect(missing.map((text) => `${text}  (${found.get(text).slice(0, 2).join(', ')})`)).toEqual([])
  })

  it.each(LANGUAGES)('%s keeps every placeholder and no empty or Chinese translation', (lang) => {
    const bad = Object.entries(tables[lang]).filter(([source, target]) => {
      if (typeof target !== 'string' || !target.trim()) return true
      if (placeholdersOf(source) !== placeholdersOf(target)) return true
      return !['zh-TW', 'ja'].includes(lang) && /[\u4e00-\u9fff]/.test(target)
    })
    expect(bad).toEqual([])
  })
})
