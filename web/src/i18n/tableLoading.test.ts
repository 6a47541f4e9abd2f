// Tables load when their language is chosen: none at first, one per language.
import { describe, expect, it } from 'vitest'
import { currentLanguage } from './languages'
import { loadLanguage, setLanguage, translateText } from './translate'

describe('table loading', () => {
  it('leaves texts in Chinese until the table is loaded, and zh-CN needs none', async () => {
    expect(translateText('导入', undefined, 'en')).toBe('导入')
    await loadLanguage('zh-CN')
    await loadLanguage('en')
    expect(translateText('导入', undefined, 'en')).toBe('Import')
    expect(translateText('导入', undefined, 'de')).toBe('导入')
  })
  it('switches the language only once its table is there; the last choice wins', async () => {
    const first = setLanguage('de')
    const second = setLanguage('fr')
    expect(currentLanguage.value).not.toBe('fr')
    await Promise.all([first, second])
    expect(currentLanguage.value).toBe('fr')
    expect(translateText('导入')).toBe('Importer')
    expect(localStorage.getItem('qv-app-language')).toBe('fr')
    await setLanguage('xx')
    expect(currentLanguage.value).toBe('zh-CN')
  })
})
