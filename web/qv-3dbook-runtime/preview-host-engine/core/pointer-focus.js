// Keys typed into a focused button are not the book's, so a button of the
// reader clicked with the pointer gives the focus back to the reader at once:
// the arrow keys turn pages again after a click on the next button. A button
// reached with Tab (a click with detail 0) keeps the focus.
export function releasePointerFocus(event, doc = document) {
  if (!event || event.detail === 0) return false
  const target = event.target
  const button = target && typeof target.closest === 'function' ? target.closest('button, [role="button"]') : null
  if (!button || doc.activeElement !== button) return false
  // Buttons inside an open dialog keep the focus: the dialog takes the keys.
  if (button.closest('[role="dialog"], .qv-engine-dialog-overlay')) return false
  // The focus goes to the reader's own shell, inside its document: a plain blur lets WebKitGTK hand the
  // keys of a reader in a frame to the page around it.
  const shell = button.closest('.qv-engine-shell')
  if (shell) {
    if (!shell.hasAttribute('tabindex')) shell.tabIndex = -1
    shell.focus({ preventScroll: true })
  } else button.blur()
  return true
}
