// Loading-screen texts in the 13 languages (and a book's added packs),
// applied to every element marked data-qv-early-i18n.
import { createEarlyTexts } from './early-texts.js'

const texts = createEarlyTexts()
let currentLanguage = 'zh-CN'

function configGlobal() {
  const c = window.__QV_BOOK_CONFIG__
  return c && typeof c === 'object' && !Array.isArray(c) ? c : null
}

function registerFromConfig(config) {
  if (!config) return
  const packs = Array.isArray(config.languagePacks) ? config.languagePacks : config.customLanguagePacks
  texts.registerPacks(packs)
}

function applyLanguage(language) {
  const lang = texts.normalizeLanguage(language)
  currentLanguage = lang
  const root = document.documentElement
  root.setAttribute('lang', lang)
  root.setAttribute('dir', texts.direction(lang))
  for (const el of document.querySelectorAll('[data-qv-early-i18n]')) {
    const value = texts.translate(el.getAttribute('data-qv-early-i18n'), lang)
    const attr = el.getAttribute('data-qv-early-i18n-attr')
    if (attr) el.setAttribute(attr, value)
    else el.textContent = value
  }
  let config = configGlobal()
  if (!config && typeof window.readPreviewQueryConfig === 'function') {
    try {
      config = window.readPreviewQueryConfig()
    } catch {
      config = null
    }
  }
  const title = config && typeof config.title === 'string' ? config.title.trim() : ''
  if (!title) document.title = texts.translate('defaultTitle', lang)
  return lang
}

window.__qvPreviewEarlyTranslate = (key, language) => texts.translate(key, language ?? currentLanguage)
window.__qvPreviewEarlyApplyLanguage = applyLanguage
window.__qvRegisterPreviewEarlyLanguagePacks = (packs) => {
  texts.registerPacks(packs)
  return texts.ids()
}
window.__qvPreviewEarlyReferenceMessages = () => texts.reference()
window.__qvValidatePreviewEarlyTranslations = () => texts.validate()
window.__qvPreviewEarlyLanguage = () => currentLanguage

registerFromConfig(configGlobal())
window.addEventListener('qv-preview-language-change', (event) => {
  applyLanguage(event?.detail?.language)
})

const startLanguage = () => {
  const config = configGlobal()
  const configured = config && typeof config.defaultLanguage === 'string' ? config.defaultLanguage : ''
  return configured || document.documentElement.getAttribute('lang') || 'zh-CN'
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => applyLanguage(startLanguage()), { once: true })
else applyLanguage(startLanguage())
