import { afterEach, describe, expect, it } from 'vitest'
import {
  translateUi,
  formatUiText,
  registerPreviewLanguagePacks,
  validatePreviewUiTranslations,
  PREVIEW_UI_TEXT_KEYS,
  PREVIEW_UI_LANGUAGE_IDS,
  resolveVisibleLanguages,
  getUiLanguageDirection,
} from './ui-texts.js'
import { canonicalizeLanguageTag } from '../shared/languages.js'
import zhCN from './texts/zh-CN.js'

const fullPack = (id, extra = {}) => ({
  id,
  label: `L-${id}`,
  preview: Object.fromEntries(Object.entries(zhCN).map(([k, v]) => [k, `${v}!`])),
  ...extra,
})

afterEach(() => registerPreviewLanguagePacks([]))

describe('lookup and formatting', () => {
  it.each([
    ['xx', 'share', '分享'],
    ['fr', 'tiltAngle', '俯仰角'],
    ['en', 'noSuchKey', 'noSuchKey'],
    ['en', 'share', 'Share'],
    [' ja ', 'toc', '目次'],
    ['ar', 'search', 'بحث'],
    ['zh-TW', 'firstTitleRtl', '跳到最後一頁'],
    ['zh-CN', 'textSelectionNoText', '当前页面没有可选择的文字'],
    ['zh-CN', 'textSelectionPageUnavailable', '当前页面暂时无法选择文字'],
    ['zh-CN', 'textSelectionModeUnsupported', '当前模式暂不支持文字选择'],
  ])('translateUi(%j, %j)', (lang, key, expected) => {
    expect(translateUi(lang, key)).toBe(expected)
  })

  it.each([
    ['en', 'pageAlt', {}, 'Page {page}'],
    ['en', 'pageAlt', { page: 3 }, 'Page 3'],
    ['zh-CN', 'pageImageLoadFailed', { page: 2, detail: '' }, '第 2 页页面图片加载失败'],
    ['en', 'pageRenderFailedDetail', { page: '<b>', message: '$&' }, 'Failed to render page <b>: $&'],
    ['de', 'searchResultCount', { count: 4 }, '4 Treffer'],
  ])('formatUiText(%j, %j, %j)', (lang, key, values, expected) => {
    expect(formatUiText(lang, key, values)).toBe(expected)
  })

  it('built-in dictionaries are complete and placeholders agree', () => {
    const result = validatePreviewUiTranslations()
    expect(result.errors).toEqual([])
    expect(result.ok).toBe(true)
    expect(result.languages).toEqual([...PREVIEW_UI_LANGUAGE_IDS])
    expect(PREVIEW_UI_TEXT_KEYS).toHaveLength(169)
  })
})

describe('language packs', () => {
  it.each([
    ['zh_hant_tw', 'zh-Hant-TW'],
    ['EN-us', 'en-US'],
    ['es-419', 'es-419'],
    ['sr-latn-rs', 'sr-Latn-RS'],
    ['x', ''],
    ['en--US', ''],
    ['e1', ''],
  ])('canonical tag %j → %j', (tag, expected) => {
    expect(canonicalizeLanguageTag(tag)).toBe(expected)
  })

  it('accepts valid packs and reports the others without dropping the rest', () => {
    const broken = fullPack('nl')
    delete broken.preview.share
    const wrongPlaceholder = fullPack('sv')
    wrongPlaceholder.preview.pageAlt = 'Sida {nummer}'
    const result = registerPreviewLanguagePacks([
      fullPack('EN'),
      broken,
      'junk',
      fullPack('pl_pl', { direction: 'rtl' }),
      wrongPlaceholder,
      fullPack('pl-PL'),
      fullPack('fi', { label: ' ' }),
    ])
    expect(result.errors).toEqual([
      'Invalid or duplicate language id: EN',
      'Invalid preview translation dictionary: nl',
      'Invalid preview translation dictionary: sv',
      'Invalid or duplicate language id: pl-PL',
      'Invalid preview translation dictionary: fi',
    ])
    expect(result.languages.slice(13)).toEqual(['pl-PL'])
    expect(translateUi('pl-PL', 'share')).toBe('分享!')
    expect(getUiLanguageDirection('pl-PL')).toBe('rtl')
    expect(resolveVisibleLanguages(['pl-PL', 'en']).map((l) => l.id)).toEqual(['en', 'pl-PL'])
  })

  it('registering an empty list removes every added language', () => {
    registerPreviewLanguagePacks([fullPack('nl')])
    expect(translateUi('nl', 'share')).toBe('分享!')
    expect(registerPreviewLanguagePacks([]).languages).toEqual([...PREVIEW_UI_LANGUAGE_IDS])
    expect(translateUi('nl', 'share')).toBe('分享')
  })
})
