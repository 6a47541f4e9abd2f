// The update panel and the app-menu entry "检查更新" join the frame here.
import { defineAsyncComponent } from 'vue'
import { registerDialog } from '../app/dialogRegistry'
import { registerAppMenuEntry } from '../app/menuRegistry'
import { appConfig } from '../app/appConfig'
import { checkForUpdateFromMenu, updateMenuLabel, UPDATE_PANEL_DIALOG } from './updateFrame'

registerDialog(
  UPDATE_PANEL_DIALOG,
  defineAsyncComponent(() => import('./UpdatePanel.vue')),
)

registerAppMenuEntry({
  id: 'check-update',
  // A getter: the menu shows what the update store knows when it renders.
  get label() {
    return updateMenuLabel()
  },
  icon: 'refresh',
  order: 30,
  run: checkForUpdateFromMenu,
})

// Under WebDriver the real-studio tests point the service and the allowed
// download hosts at their own local HTTPS server.
if (typeof navigator !== 'undefined' && navigator.webdriver) {
  ;(window as unknown as { __qvAppConfig?: typeof appConfig }).__qvAppConfig = appConfig
}
