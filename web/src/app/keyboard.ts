// The frame's global keys, first match wins.

export interface KeyState {
  deleteConfirmOpen: boolean
  detailsOpen: boolean
  aboutOpen: boolean
  settingsOpen: boolean
  fullscreen: boolean
  focusInField: boolean
}

export type KeyAction =
  'cancel-delete' | 'confirm-delete' | 'close-details' | 'close-about' | 'close-settings' | 'exit-fullscreen' | 'toggle-fullscreen' | null

export function keyAction(key: string, s: KeyState): KeyAction {
  if (s.deleteConfirmOpen) {
    if (key === 'Escape') return 'cancel-delete'
    if (key === 'Enter' && !s.focusInField) return 'confirm-delete'
  }
  if (key === 'Escape') {
    if (s.detailsOpen) return 'close-details'
    if (s.aboutOpen) return 'close-about'
    if (s.settingsOpen) return 'close-settings'
    if (s.fullscreen) return 'exit-fullscreen'
  }
  if (key === 'F11') return 'toggle-fullscreen'
  return null
}

export function isFieldElement(el: Element | null): boolean {
  return !!el && ['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON'].includes(el.tagName)
}
