// The settings panel and the kiosk passcode prompt join the frame here, with
// the app-menu entry "设置" (behind the passcode while the settings lock is on).
import { defineAsyncComponent } from 'vue'
import { openDialog, registerDialog } from '../app/dialogRegistry'
import { registerAppMenuEntry } from '../app/menuRegistry'
import KioskPasscodeDialog from './KioskPasscodeDialog.vue'
import { isKioskLockActive } from './kiosk'
import { askKioskPasscode, KIOSK_PASSCODE_DIALOG } from './kioskPrompt'

export const SETTINGS_PANEL_DIALOG = 'settings-panel'

registerDialog(
  SETTINGS_PANEL_DIALOG,
  defineAsyncComponent(() => import('./SettingsPanel.vue')),
)
registerDialog(KIOSK_PASSCODE_DIALOG, KioskPasscodeDialog)

export async function openSettingsPanel(): Promise<void> {
  if (isKioskLockActive('settings') && !(await askKioskPasscode('settings'))) return
  openDialog(SETTINGS_PANEL_DIALOG)
}

registerAppMenuEntry({ id: 'settings', label: '设置', icon: 'settings', order: 5, run: openSettingsPanel })
