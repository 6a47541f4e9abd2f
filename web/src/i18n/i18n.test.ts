import { beforeAll, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { currentLanguage, initialLanguage, normalizeLanguageId, resolveLanguageId } from './languages'
import { loadLanguage, translateText } from './translate'
import { installPageTranslator } from './pageTranslator'
import { TABLE_LANGUAGES } from './tables'

beforeAll(() => Promise.all(TABLE_LANGUAGES.map(loadLanguage)))

describe('language ids', () => {
  it.each([
    ['zh_TW', 'zh-TW'],
    ['en-GB', 'en'],
    ['zh-Hant-HK', 'zh-TW'],
    ['zh-HK', 'zh-TW'],
    ['zh-Hans-SG', 'zh-CN'],
    ['zh-SG', 'zh-CN'],
    ['ZH-cn', 'zh-CN'],
    ['pt-BR', 'pt'],
    [' ar ', 'ar'],
    ['zh', undefined],
    ['xx', undefined],
    ['', undefined],
  ])('%s -> %s', (code, id) => {
    expect(normalizeLanguageId(code)).toBe(id)
  })
  it('resolves unknown codes to zh-CN and prefers stored values over the browser', () => {
    expect(resolveLanguageId('klingon')).toBe('zh-CN')
    const storage = (values: Record<string, string>) => ({ getItem: (k: string) => values[k] ?? null })
    expect(initialLanguage(storage({ 'qv-app-language': 'nope' }), ['en'])).toBe('zh-CN')
    expect(initialLanguage(storage({ 'qv-daverazez.language': 'ja' }), ['en'])).toBe('ja')
    expect(initialLanguage(storage({}), ['xx', 'de-AT'])).toBe('de')
    expect(
      initialLanguage(
        {
          getItem: () => {
            throw new Error('blocked')
          },
        },
        ['fr'],
      ),
    ).toBe('fr')
    expect(initialLanguage(null, [])).toBe('zh-CN')
  })
})

describe('translateText', () => {
  it.each([
    ['exact', '导入', undefined, 'Import'],
    ['blanks kept', '  关于 ', undefined, '  About '],
    ['pattern', '已导入 3 本书刊。', undefined, 'Publications imported: 3.'],
    ['longest pattern first', '已导入 3 本书刊，跳过 2 个无效文件。', undefined, 'Publications imported: 3. Invalid files skipped: 2.'],
    ['parameters by index', '{0} 页', [12], '12 pages'],
    ['parameters by key', '{0} 页', { 0: 7 }, '7 pages'],
    ['missing parameter stays', '浏览器下载：{0}', [], 'Browser download: {0}'],
    ['unknown text stays', '一段没有翻译的文字', undefined, '一段没有翻译的文字'],
    ['fragment of a pattern', '无法读取拖入的文件“', undefined, 'Cannot read the dropped file “'],
  ])('%s', (_n, text, params, expected) => {
    expect(translateText(text, params as never, 'en')).toBe(expected)
  })
  it('leaves zh-CN texts as they are, with parameters', () => {
    expect(translateText('{0} 页', [3], 'zh-CN')).toBe('3 页')
  })
})

describe('link and shelf import texts', () => {
  // Texts as the link import shows them while it runs, and as its shelf import fails.
  const shown = [
    '获取在线内容…',
    '通过桌面端读取网页信息…',
    '保存外部链接…',
    '读取 VYLEAF 书架信息…',
    '读取分类书刊 2/5…',
    '获取封面 3/12…',
    '保存 12 本书刊…',
    '已导入 12 本书刊',
    '无法访问 VYLEAF 书架：HTTP 404',
    '这个 VYLEAF 书架中没有可导入的公开书刊。',
    'VYLEAF 返回的书刊列表格式无效。',
  ]
  it.each(TABLE_LANGUAGES.filter((l) => l !== 'zh-TW' && l !== 'ja'))('are translated into %s, numbers kept', (lang) => {
    const left = shown.filter((t) => {
      const out = translateText(t, undefined, lang)
      return /[\u4e00-\u9fff]/.test(out) || (t.match(/\d+/g) ?? []).some((n) => !out.includes(n))
    })
    expect(left).toEqual([])
  })
  it('keep the Chinese source texts', () => {
    expect(translateText('获取封面 3/12…', undefined, 'zh-CN')).toBe('获取封面 3/12…')
    expect(translateText('获取封面 3/12…', undefined, 'zh-TW')).toBe('取得封面 3/12…')
  })
})

describe('page translator', () => {
  it('translates text and attributes, follows language changes from the sources and skips ignored parts', async () => {
    currentLanguage.value = 'zh-CN'
    const root = document.createElement('div')
    root.innerHTML =
      '<p id="a">导入</p><button id="b" title="关闭">x</button><span data-i18n-ignore id="c">导入</span>' +
      '<img id="d" alt="关闭" data-i18n-ignore-attributes="alt">'
    document.body.appendChild(root)
    const translator = installPageTranslator(root)
    currentLanguage.value = 'en'
    await nextTick()
    await nextTick()
    await Promise.resolve()
    translator.refresh()
    const q = (id: string) => root.querySelector(`#${id}`)!
    expect(q('a').textContent).toBe('Import')
    expect(q('b').getAttribute('title')).toBe('Close')
    expect(q('c').textContent).toBe('导入')
    expect(q('d').getAttribute('alt')).toBe('关闭')
    currentLanguage.value = 'fr'
    await nextTick()
    await nextTick()
    translator.refresh()
    expect(q('a').textContent).toBe('Importer')
    q('a').textContent = '关于'
    translator.refresh()
    expect(q('a').textContent).toBe('À propos')
    translator.dispose()
    currentLanguage.value = 'zh-CN'
    root.remove()
  })
})
