// Pure numbers of the shelf's lighting: the theme's brightness class, the
// highlight tint and the per-frame easing rule.
import { mixColor, parseColor, type ShelfTheme } from '../../shelves/themes'

export interface BrightnessFactors {
  /** Environment reflection of book and board materials. */
  env: number
  /** The scene's environment intensity. */
  sceneEnv: number
  /** Ambient, hemisphere and fill light. */
  fill: number
  /** Key, area, accent and back light. */
  key: number
  /** Multiplies the user's exposure. */
  exposure: number
}

const CLASSES: readonly { above: number; f: BrightnessFactors }[] = [
  { above: 0.8, f: { env: 0.01, sceneEnv: 0.32, fill: 0.52, key: 0.78, exposure: 0.92 } },
  { above: 0.6, f: { env: 0.025, sceneEnv: 0.42, fill: 0.66, key: 0.98, exposure: 1.04 } },
  { above: 0.48, f: { env: 0.055, sceneEnv: 0.52, fill: 0.8, key: 1.18, exposure: 1.16 } },
  { above: -Infinity, f: { env: 0.1, sceneEnv: 0.6, fill: 0.9, key: 1.28, exposure: 1.28 } },
]

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

/** Luminance of a colour in linear RGB (sRGB transfer undone exactly). */
export function linearLuminance(color: string): number {
  const lin = (c: number) => {
    const s = c / 255
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
  }
  const [r, g, b] = parseColor(color).map(lin)
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

export function themeBrightness(theme: Pick<ShelfTheme, 'wallTop' | 'shelf' | 'shelfHighlight'>): number {
  return 0.38 * linearLuminance(theme.wallTop) + 0.36 * linearLuminance(theme.shelf) + 0.26 * linearLuminance(theme.shelfHighlight)
}

export function brightnessFactors(brightness: number): BrightnessFactors {
  return (CLASSES.find((c) => brightness > c.above) ?? CLASSES[CLASSES.length - 1]).f
}

/** Bright rooms show covers as painted; darker ones let tone mapping lift them. */
export function coverToneMapped(brightness: number): boolean {
  return brightness > 0.8
}

/** The renderer exposure: the user's exposure (0.6..2.6) times the class factor, kept in 0.78..2.85. */
export function sceneExposure(userExposure: number, factor: number): number {
  return clamp(clamp(userExposure, 0.6, 2.6) * factor, 0.78, 2.85)
}

/** `shelfHighlight` mixed t toward `accent`, then 0.48 toward white. */
export function highlightTint(theme: Pick<ShelfTheme, 'shelfHighlight' | 'accent'>, t: number): string {
  return mixColor(mixColor(theme.shelfHighlight, theme.accent, t), '#ffffff', 0.48)
}

/** A per-frame rate at 60 fps, scaled to the elapsed time (factor clamped 0.4..3). */
export function frameRate(rate: number, elapsedMs: number): number {
  const c = clamp(elapsedMs / 16.67, 0.4, 3)
  return 1 - (1 - rate) ** c
}

export function smoothstep(t: number): number {
  const x = clamp(t, 0, 1)
  return x * x * (3 - 2 * x)
}

/** Where the spotlight dims each light to (fraction of its value at full blend). */
export const SPOTLIGHT_DIM = {
  exposure: 0.82,
  sceneEnv: 0.18,
  ambient: 0.08,
  hemisphere: 0.12,
  key: 0.24,
  area: 0.18,
  accent: 0.18,
  fill: 0.12,
  back: 0.22,
} as const

export function dimmed(value: number, dimTo: number, blend: number): number {
  return value * (1 + (dimTo - 1) * clamp(blend, 0, 1))
}
