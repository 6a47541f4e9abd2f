// Theme lookup and the CSS custom properties derived from a theme.
import { SHELF_THEMES, type ShelfTheme } from './themeTable'

export { SHELF_THEMES, type ShelfTheme }

export function themeById(id: unknown): ShelfTheme {
  return SHELF_THEMES.find((t) => t.id === id) ?? SHELF_THEMES[0]
}

type Rgb = [number, number, number]

export function parseColor(input: string): Rgb {
  const text = String(input ?? '').trim()
  if (text.startsWith('#')) {
    let hex = text.slice(1).replace(/[^0-9a-fA-F]/g, '')
    if (hex.length === 3)
      hex = hex
        .split('')
        .map((c) => c + c)
        .join('')
    else hex = hex.slice(0, 6).padEnd(6, '0')
    return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb
  }
  const m = /^rgba?\(\s*([-\d.]+)\s*,\s*([-\d.]+)\s*,\s*([-\d.]+)/i.exec(text)
  if (m) return [m[1], m[2], m[3]].map((v) => Math.min(255, Math.max(0, Number(v) || 0))) as Rgb
  return [0, 0, 0]
}

const hex2 = (n: number) => Math.round(n).toString(16).padStart(2, '0')

export function mixColor(a: string, b: string, t: number): string {
  const k = Math.min(1, Math.max(0, t))
  const ca = parseColor(a)
  const cb = parseColor(b)
  return '#' + ca.map((v, i) => hex2(v * (1 - k) + cb[i] * k)).join('')
}

export function withAlpha(color: string, alpha: number): string {
  const [r, g, b] = parseColor(color)
  return `rgba(${r}, ${g}, ${b}, ${alpha})`
}

export function relativeLuminance(color: string): number {
  const lin = (c: number) => {
    const s = c / 255
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
  }
  const [r, g, b] = parseColor(color).map(lin)
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

export function themeScheme(theme: ShelfTheme): 'light' | 'dark' {
  return relativeLuminance(theme.text) < 0.24 ? 'light' : 'dark'
}

export function themeCssVariables(theme: ShelfTheme): Record<string, string> {
  const light = themeScheme(theme) === 'light'
  const depth = light ? (theme.chromeDepth ?? 0.22) : 1
  const base = light ? theme.chromeBase : undefined
  const bar = base ?? (light ? mixColor(theme.plaque, theme.frame, depth) : mixColor(theme.shellStart, '#050607', 0.18))
  const panel = base
    ? mixColor('#ffffff', base, 0.18)
    : light
      ? mixColor(theme.canvasStart, theme.frame, depth * 0.45)
      : mixColor(theme.shellEnd, '#050607', 0.14)
  const menu = base
    ? mixColor('#ffffff', base, 0.24)
    : light
      ? mixColor(theme.canvasStart, theme.frame, depth * 0.55)
      : mixColor(theme.canvasStart, '#050607', 0.1)
  const field = base
    ? mixColor('#ffffff', base, 0.08)
    : light
      ? mixColor(theme.canvasEnd, theme.frame, depth * 0.7)
      : mixColor(theme.canvasEnd, '#ffffff', 0.06)
  const pick = (l: string, d: string) => (light ? l : d)
  return {
    '--shell-start': theme.shellStart,
    '--shell-end': theme.shellEnd,
    '--canvas-start': theme.canvasStart,
    '--canvas-end': theme.canvasEnd,
    '--wall-top': theme.wallTop,
    '--wall-bottom': theme.wallBottom,
    '--shelf-color': theme.shelf,
    '--shelf-highlight': theme.shelfHighlight,
    '--shelf-edge': theme.shelfEdge,
    '--frame-color': theme.frame,
    '--text-color': theme.text,
    '--muted-color': theme.muted,
    '--accent-color': theme.accent,
    '--accent-soft': theme.accentSoft,
    '--accent-text': theme.accentText ?? (relativeLuminance(theme.accent) > 0.35 ? '#26170a' : '#ffffff'),
    '--plaque-color': theme.plaque,
    '--plaque-text': theme.plaqueText,
    '--glow-color': theme.glow,
    '--fog-color': theme.fog,
    '--book-shadow': theme.bookShadow,
    '--chrome-bg': withAlpha(bar, light ? 0.96 : 0.82),
    '--chrome-panel': withAlpha(panel, light ? 0.92 : 0.62),
    '--chrome-menu': withAlpha(menu, light ? 0.98 : 0.96),
    '--chrome-menu-solid': withAlpha(menu, 1),
    '--chrome-field': withAlpha(field, light ? 0.94 : 0.28),
    '--chrome-border': light ? withAlpha(theme.frame, 0.34) : withAlpha('#ffffff', 0.1),
    '--chrome-hover': light ? withAlpha(theme.frame, 0.16) : withAlpha('#ffffff', 0.08),
    '--chrome-shadow': light ? withAlpha(theme.frame, 0.18) : withAlpha('#000000', 0.28),
    '--placeholder-color': light ? withAlpha(theme.muted, 0.9) : withAlpha('#ffffff', 0.34),
    '--overlay-scrim': pick('rgba(58, 46, 34, 0.44)', 'rgba(4, 3, 2, 0.78)'),
    '--overlay-shadow': pick('rgba(66, 51, 36, 0.32)', 'rgba(0, 0, 0, 0.55)'),
    '--danger-line': light ? withAlpha('#9c3a30', 0.36) : withAlpha('#ff8a8a', 0.42),
    '--danger-soft': light ? withAlpha('#a03a2e', 0.1) : withAlpha('#b83c32', 0.2),
    '--danger-text': pick('#93392e', '#ffc9c2'),
    '--ok-line': light ? withAlpha('#20794e', 0.42) : withAlpha('#7ed99c', 0.46),
    '--ok-soft': light ? withAlpha('#20794e', 0.1) : withAlpha('#7ed99c', 0.2),
    '--ok-text': pick('#1f7a4d', '#b6f0cc'),
  }
}
