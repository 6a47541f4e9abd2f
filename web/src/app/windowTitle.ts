// The window's title: the branding's own text or the product name in the
// current language, kept on the page and, in the studio shell, on the window.
import { computed, watch } from 'vue'
import { PRODUCT_NAME } from './frame.join'
import { appBranding } from '../settings'
import { currentLanguage, translateText } from '../i18n'
import type { WindowState } from './windowState'

export function useWindowTitle({ inShell, windowState }: { inShell: boolean; windowState: Pick<WindowState, 'win'> }) {
  const titleText = computed(() => appBranding.titleText || translateText(PRODUCT_NAME, undefined, currentLanguage.value))
  watch(
    [titleText, currentLanguage],
    () => {
      document.title = titleText.value
      if (inShell)
        void windowState
          .win()
          ?.setTitle(titleText.value)
          .catch(() => {})
    },
    { immediate: true },
  )
  return titleText
}
