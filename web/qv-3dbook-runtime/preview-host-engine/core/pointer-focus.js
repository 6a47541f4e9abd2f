// Keys typed into a focused button are not the book's, so a button of the
// reader clicked with the pointer gives the focus back to the page at once:
// the arrow keys turn pages again after a click on the next button. A button
// reached with Tab (a click with detail 0) keeps the focus.
export function releasePointerFocus(event, doc = document) {
  if (!event || event.detail === 0) return false
  const target = event.target
  const button = target && typeof target.closest === 'function' ? target.closest('button, [role="button"]') : null
  if (!button || doc.activeElement !== button) return false
  // Buttons inside an open dialog keep the focus: the dialog takes the keys.
  if (button.closest('[role="dialog"], .qv-engine-dialog-overlay')) return false
  button.blur()
  // The book's own window keeps the keyboard: in a frame, WebKitGTK otherwise leaves the keys to the
  // page around it once the button lets go of the focus.
  doc.defaultView?.focus()
  return true
}
