// Asks the kiosk passcode through the frame's dialog host: true once it is
// verified, false when the prompt is cancelled or one is already showing.
import { closeDialog, isDialogOpen, openDialog } from '../app/dialogRegistry'
import { translateText } from '../i18n'
import type { KioskLockKind } from './kiosk'

export const KIOSK_PASSCODE_DIALOG = 'kiosk-passcode'

const HINTS: Record<KioskLockKind, string> = {
  settings: '打开设置需要输入密码。',
  close: '关闭书架需要输入密码。',
}

export function askKioskPasscode(kind: KioskLockKind): Promise<boolean> {
  if (isDialogOpen(KIOSK_PASSCODE_DIALOG)) return Promise.resolve(false)
  return new Promise((resolve) => {
    const answer = (ok: boolean) => () => {
      closeDialog(KIOSK_PASSCODE_DIALOG)
      resolve(ok)
    }
    openDialog(KIOSK_PASSCODE_DIALOG, { hint: translateText(HINTS[kind]), onVerified: answer(true), onCancel: answer(false) })
  })
}
