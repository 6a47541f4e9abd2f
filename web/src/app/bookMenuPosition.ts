// Where the book context menu opens: near the pointer, kept inside the window.

export function bookMenuPosition(x: number, y: number, width: number, height: number) {
  const left = Math.max(12, Math.min(x + 12, width - 200))
  const top = Math.max(12, Math.min(y + 12, height - 292))
  return { left, top, subLeft: left + 188 + 12 + 232 > width }
}

/** Height assumed for a submenu that cannot be measured yet. */
export const SUBMENU_FALLBACK_HEIGHT = 160

/**
 * Whether a submenu beside an entry whose top and bottom are `entryTop` and
 * `entryBottom` opens upwards (its bottom on the entry's bottom): when opening
 * down would run past the window's bottom by its height plus 8, and it fits above.
 */
export function submenuOpensUp(entryTop: number, entryBottom: number, submenuHeight: number, windowHeight: number): boolean {
  const height = submenuHeight > 0 ? submenuHeight : SUBMENU_FALLBACK_HEIGHT
  return entryTop + height + 8 > windowHeight && entryBottom - height >= 0
}
