export { currentLanguage, languages, normalizeLanguageId, resolveLanguageId } from './languages'
export { translateText, setLanguage, applyLanguage, installTranslatedDialogs } from './translate'
export { installPageTranslator } from './pageTranslator'
