import { describe, expect, it } from 'vitest'
import { createEarlyTexts, EARLY_KEYS } from './early-texts.js'

describe('loading-screen texts', () => {
  it('built-in languages are complete', () => {
    const texts = createEarlyTexts()
    expect(texts.validate()).toMatchObject({ ok: true, errors: [] })
    expect(texts.validate().languages).toHaveLength(13)
  })

  it.each([
    ['', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['zh_Hans_SG', 'zh-CN'],
    ['zh-HK', 'zh-TW'],
    ['zh-Hant-TW', 'zh-TW'],
    ['EN', 'en'],
    ['en-GB', 'en'],
    ['pt_BR', 'pt'],
    ['fr-CA-x', 'fr'],
    ['xx-YY', 'zh-CN'],
    [' ar ', 'ar'],
  ])('language %j → %j', (input, expected) => {
    expect(createEarlyTexts().normalizeLanguage(input)).toBe(expected)
  })

  it('translates with fallbacks', () => {
    const texts = createEarlyTexts()
    expect(texts.translate('defaultTitle', 'en')).toBe('Ebook')
    expect(texts.translate('startFailed', 'xx')).toBe('电子书启动失败')
    expect(texts.translate('nope', 'en')).toBe('nope')
    expect(texts.direction('ar')).toBe('rtl')
  })

  it('accepts only packs with exactly the five non-empty texts and never replaces built-ins', () => {
    const texts = createEarlyTexts()
    const early = Object.fromEntries(EARLY_KEYS.map((k) => [k, `${k}-sv`]))
    texts.registerPacks([
      { id: 'sv_se', direction: 'rtl', earlyPreview: early },
      { id: 'en', earlyPreview: early },
      { id: 'nl', earlyPreview: { ...early, extra: 'x' } },
      { id: 'da', earlyPreview: { ...early, startFailed: ' ' } },
    ])
    expect(texts.ids().slice(13)).toEqual(['sv-SE'])
    expect(texts.translate('defaultTitle', 'sv-SE')).toBe('defaultTitle-sv')
    expect(texts.translate('defaultTitle', 'en')).toBe('Ebook')
    expect(texts.direction('sv-SE')).toBe('rtl')
  })
})
