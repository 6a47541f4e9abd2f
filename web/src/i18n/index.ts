export { currentLanguage, languages, normalizeLanguageId, resolveLanguageId } from './languages'
export { translateText, setLanguage, loadLanguage, applyLanguage, installTranslatedDialogs } from './translate'
export { installPageTranslator } from './pageTranslator'
