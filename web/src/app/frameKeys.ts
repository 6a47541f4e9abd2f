// The frame's global key handler: reads the open dialogs and the window state,
// asks keyAction what the key means and carries it out.
import { closeDialog, isDialogOpen } from './dialogRegistry'
import { isFieldElement, keyAction } from './keyboard'
import type { BookActions } from './bookActions'
import type { Selection } from './selection'
import type { WindowState } from './windowState'

export interface FrameKeyDeps {
  actions: Pick<BookActions, 'deleteId' | 'deleteBook'>
  selection: Pick<Selection, 'infoBookId' | 'settingsOpen'>
  window: Pick<WindowState, 'fullscreen' | 'exitFullscreen' | 'toggleFullscreen'>
}

export function createFrameKeydown({ actions, selection, window: windowState }: FrameKeyDeps) {
  const { infoBookId, settingsOpen } = selection
  const { fullscreen } = windowState
  return function handleGlobalKeydown(ev: KeyboardEvent) {
    const action = keyAction(ev.key, {
      deleteConfirmOpen: !!actions.deleteId.value,
      detailsOpen: !!infoBookId.value,
      aboutOpen: isDialogOpen('about'),
      settingsOpen: settingsOpen.value,
      fullscreen: fullscreen.value,
      focusInField: isFieldElement(document.activeElement),
    })
    if (!action) return
    ev.preventDefault()
    if (action === 'cancel-delete') actions.deleteId.value = ''
    else if (action === 'confirm-delete') void actions.deleteBook()
    else if (action === 'close-details') infoBookId.value = ''
    else if (action === 'close-about') closeDialog('about')
    else if (action === 'close-settings') settingsOpen.value = false
    else if (action === 'exit-fullscreen') void windowState.exitFullscreen()
    else if (action === 'toggle-fullscreen') void windowState.toggleFullscreen()
  }
}
