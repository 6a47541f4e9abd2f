// The reader shell's text module and icon helper. The shell frame itself
// builds on these.
import { create as createAppIcon } from '../shared/app-icon-runtime.js'

export {
  PREVIEW_UI_LANGUAGE_IDS,
  PREVIEW_UI_TEXT_KEYS,
  translateUi,
  formatUiText,
  registerPreviewLanguagePacks,
  validatePreviewUiTranslations,
  normalizeUiLanguage,
  getUiLanguageDirection,
  getAvailableLanguages,
  resolveEnabledLanguages,
  resolveVisibleLanguages,
} from './ui-texts.js'

/** An icon of the icon set at 18 pixels, styled as an interface icon. */
export function createIcon(name) {
  return createAppIcon(name, { size: 18, className: 'qv-engine-icon' })
}
