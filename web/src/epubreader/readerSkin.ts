// The reader's colours follow the chosen shelf skin.
import type { ShelfTheme } from '../shelves/themes'

export function readerCssVariables(t: ShelfTheme): Record<string, string> {
  return {
    '--reader-bg': t.canvasStart,
    '--reader-text': t.text,
    '--reader-muted': t.muted,
    '--reader-border': `color-mix(in srgb, ${t.frame} 34%, transparent)`,
    '--reader-hover': `color-mix(in srgb, ${t.text} 10%, transparent)`,
    '--reader-active': `color-mix(in srgb, ${t.accent} 18%, transparent)`,
    '--reader-shell': t.canvasEnd,
    '--reader-chrome': `color-mix(in srgb, ${t.canvasEnd} 58%, ${t.shellEnd})`,
    '--reader-accent': t.accent,
    '--reader-accent-soft': t.accentSoft,
  }
}
