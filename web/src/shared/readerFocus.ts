// A reader keeps the keyboard: page keys are ignored while a button has the
// focus (Space and Enter belong to it), so a button the user clicked with the
// pointer hands the focus back to the reader at once. A button reached with Tab
// keeps it, as keyboard users expect.
export function keepKeyboardOnReader(root: HTMLElement): () => void {
  if (!root.hasAttribute('tabindex')) root.tabIndex = -1
  const onClick = (e: MouseEvent) => {
    // detail is 0 for a click made with Enter or Space.
    if (e.detail === 0) return
    const target = e.target as Element | null
    const button = target?.closest?.('button, [role="button"]') as HTMLElement | null
    if (!button || !root.contains(button) || document.activeElement !== button) return
    root.focus({ preventScroll: true })
  }
  root.addEventListener('click', onClick)
  return () => root.removeEventListener('click', onClick)
}

/** Gives the keyboard to the reader when it opens (nothing else holds it then). */
export function focusReader(root: HTMLElement | null | undefined): void {
  if (!root) return
  const active = document.activeElement
  if (active && active !== document.body && root.contains(active)) return
  root.focus({ preventScroll: true })
}
