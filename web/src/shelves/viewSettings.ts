// View and light settings of the 3D shelf: normalisers, presets and the
// debounced writer that stores them after a quiet period.

export type BookSizePreset = 'large' | 'standard' | 'small'
export type BackgroundMode = 'theme' | 'solid' | 'gradient' | 'image'

export interface ViewSettings {
  bookSizePreset: BookSizePreset
  singleVisibleRows: number
  doubleVisibleRows: number
  rowSpacing: number
  topMargin: number
  bottomMargin: number
  sideMargin: number
  boardThickness: number
  showShelfName: boolean
  showSupportRopes: boolean
  backgroundMode: BackgroundMode
  backgroundColor: string
  backgroundGradientStart: string
  backgroundGradientEnd: string
  backgroundGradientAngle: number
  backgroundImageDataUrl: string
}

export interface LightSettings {
  exposure: number
  ambientIntensity: number
  hemisphereIntensity: number
  keyIntensity: number
  keyPositionX: number
  keyPositionY: number
  keyPositionZ: number
}

export const VIEW_SETTINGS_KEY = 'qv-daverazez.viewSettings'
export const LIGHT_SETTINGS_KEY = 'qv-daverazez.lightSettings.v2'
export const SETTINGS_WRITE_DELAY_MS = 140

export const BOOK_SIZE_PRESETS: Record<BookSizePreset, { bookScale: number; rowSpacing: number }> = {
  large: { bookScale: 1.2, rowSpacing: 3.55 },
  standard: { bookScale: 1, rowSpacing: 3.05 },
  small: { bookScale: 0.8, rowSpacing: 2.55 },
}

export function defaultViewSettings(): ViewSettings {
  return {
    bookSizePreset: 'standard',
    singleVisibleRows: 5,
    doubleVisibleRows: 5,
    rowSpacing: 3.05,
    topMargin: 0.9,
    bottomMargin: 0.9,
    sideMargin: 0.48,
    boardThickness: 0.18,
    showShelfName: true,
    showSupportRopes: true,
    backgroundMode: 'theme',
    backgroundColor: '#d7c2a8',
    backgroundGradientStart: '#e5d2b9',
    backgroundGradientEnd: '#b99669',
    backgroundGradientAngle: 45,
    backgroundImageDataUrl: '',
  }
}

export const LIGHT_RANGES: Record<keyof LightSettings, [number, number, number]> = {
  exposure: [0.6, 0.6, 2.6],
  ambientIntensity: [1.6, 0, 2.6],
  hemisphereIntensity: [1.58, 0, 3.2],
  keyIntensity: [10, 0, 10],
  keyPositionX: [-6, -18, 18],
  keyPositionY: [37.8, 4, 42],
  keyPositionZ: [44, 8, 56],
}

export function defaultLightSettings(): LightSettings {
  const out = {} as LightSettings
  for (const k of Object.keys(LIGHT_RANGES) as (keyof LightSettings)[]) out[k] = LIGHT_RANGES[k][0]
  return out
}

export function normalizeColor(value: unknown, fallback: string): string {
  const text = typeof value === 'string' ? value.trim() : ''
  if (/^#[0-9a-f]{6}$/i.test(text)) return text.toLowerCase()
  if (/^#[0-9a-f]{3}$/i.test(text))
    return (
      '#' +
      text
        .slice(1)
        .split('')
        .map((c) => c + c)
        .join('')
    ).toLowerCase()
  return fallback
}

const asNumber = (v: unknown) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() ? Number(v) : NaN)
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

// 0 or a non-number gives the default before clamping.
function sizeValue(v: unknown, fallback: number, lo: number, hi: number): number {
  const n = asNumber(v)
  return clamp(Number.isFinite(n) && n !== 0 ? n : fallback, lo, hi)
}

export function normalizeViewSettings(input: unknown): ViewSettings {
  const d = defaultViewSettings()
  const v = (input && typeof input === 'object' ? input : {}) as Record<string, unknown>
  const preset =
    v.bookSizePreset === 'large' || v.bookSizePreset === 'small' || v.bookSizePreset === 'standard' ? v.bookSizePreset : d.bookSizePreset
  let rows = asNumber(v.singleVisibleRows)
  if (!Number.isFinite(rows)) rows = asNumber(v.doubleVisibleRows)
  rows = Number.isFinite(rows) && Math.round(rows) !== 0 ? clamp(Math.round(rows), 1, 12) : 5
  const angle = asNumber(v.backgroundGradientAngle)
  const mode = ['solid', 'gradient', 'image', 'theme'].includes(v.backgroundMode as string)
    ? (v.backgroundMode as BackgroundMode)
    : d.backgroundMode
  return {
    bookSizePreset: preset,
    singleVisibleRows: rows,
    doubleVisibleRows: rows,
    rowSpacing: sizeValue(v.rowSpacing, d.rowSpacing, 2.2, 4.8),
    topMargin: sizeValue(v.topMargin, d.topMargin, 0.2, 4),
    bottomMargin: sizeValue(v.bottomMargin, d.bottomMargin, 0.2, 4),
    sideMargin: sizeValue(v.sideMargin, d.sideMargin, 0.2, 1.2),
    boardThickness: sizeValue(v.boardThickness, d.boardThickness, 0.08, 0.44),
    showShelfName: typeof v.showShelfName === 'boolean' ? v.showShelfName : d.showShelfName,
    showSupportRopes: typeof v.showSupportRopes === 'boolean' ? v.showSupportRopes : d.showSupportRopes,
    backgroundMode: mode,
    backgroundColor: normalizeColor(v.backgroundColor, d.backgroundColor),
    backgroundGradientStart: normalizeColor(v.backgroundGradientStart, d.backgroundGradientStart),
    backgroundGradientEnd: normalizeColor(v.backgroundGradientEnd, d.backgroundGradientEnd),
    backgroundGradientAngle: Number.isFinite(angle) ? clamp(angle, 0, 360) : d.backgroundGradientAngle,
    backgroundImageDataUrl: typeof v.backgroundImageDataUrl === 'string' ? v.backgroundImageDataUrl : '',
  }
}

export function normalizeLightSettings(input: unknown): LightSettings {
  const v = (input && typeof input === 'object' ? input : {}) as Record<string, unknown>
  const out = {} as LightSettings
  for (const k of Object.keys(LIGHT_RANGES) as (keyof LightSettings)[]) {
    const [def, lo, hi] = LIGHT_RANGES[k]
    const n = asNumber(v[k])
    out[k] = Number.isFinite(n) ? clamp(n, lo, hi) : def
  }
  return out
}

export function withBookSizePreset(settings: ViewSettings, preset: BookSizePreset): ViewSettings {
  return normalizeViewSettings({ ...settings, bookSizePreset: preset, rowSpacing: BOOK_SIZE_PRESETS[preset].rowSpacing })
}

export function readJsonSetting<T>(storage: Pick<Storage, 'getItem'>, key: string, normalize: (v: unknown) => T): T {
  let parsed: unknown = null
  try {
    const raw = storage.getItem(key)
    parsed = raw ? JSON.parse(raw) : null
  } catch {
    parsed = null
  }
  return normalize(parsed)
}

// Writes a value after it has been quiet for the delay; `flush` writes any
// pending value at once (used when the page unmounts).
export interface QuietWriter<T> {
  schedule(value: T): void
  flush(): void
  cancel(): void
}

export function createQuietWriter<T>(write: (value: T) => void, delayMs = SETTINGS_WRITE_DELAY_MS): QuietWriter<T> {
  let timer: ReturnType<typeof setTimeout> | null = null
  let pending: { value: T } | null = null
  const run = () => {
    timer = null
    const p = pending
    pending = null
    if (p) write(p.value)
  }
  return {
    schedule(value) {
      pending = { value }
      if (timer) clearTimeout(timer)
      timer = setTimeout(run, delayMs)
    },
    flush() {
      if (timer) clearTimeout(timer)
      run()
    },
    cancel() {
      if (timer) clearTimeout(timer)
      timer = null
      pending = null
    },
  }
}

export function writeViewSettings(storage: Pick<Storage, 'setItem'>, settings: ViewSettings): void {
  try {
    storage.setItem(VIEW_SETTINGS_KEY, JSON.stringify(settings))
  } catch (error) {
    console.warn('无法持久化书架设置，可能是本地存储空间不足。', error)
  }
}

export function writeLightSettings(storage: Pick<Storage, 'setItem'>, settings: LightSettings): void {
  try {
    storage.setItem(LIGHT_SETTINGS_KEY, JSON.stringify(settings))
  } catch (error) {
    console.warn('无法持久化书架设置，可能是本地存储空间不足。', error)
  }
}
