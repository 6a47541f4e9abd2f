// The range controls of the settings menu: what each shows, in which unit, and
// how a shown value becomes the stored one.
import type { LightSettings, ViewSettings } from './viewSettings'

export interface RangeControl<K extends string> {
  key: K
  label: string
  min: number
  max: number
  step: number
  unit: string
  /** stored = shown / scale */
  scale: number
  /** Shown value taken for an input that is not a number (the lower bound unless named). */
  fallback: number
}

type ViewRangeKey =
  'backgroundGradientAngle' | 'singleVisibleRows' | 'rowSpacing' | 'boardThickness' | 'topMargin' | 'bottomMargin' | 'sideMargin'

function control<K extends string>(
  key: K,
  label: string,
  min: number,
  max: number,
  step: number,
  unit: string,
  scale = 1,
  fallback = min,
): RangeControl<K> {
  return { key, label, min, max, step, unit, scale, fallback }
}

export const GRADIENT_ANGLE_CONTROL = control<ViewRangeKey>('backgroundGradientAngle', '渐变角度', 0, 360, 1, 'deg', 1, 45)

export const SIZE_CONTROLS: RangeControl<ViewRangeKey>[] = [
  control('singleVisibleRows', '初始层数', 1, 12, 1, '层', 1, 5),
  control('rowSpacing', '每层高度', 220, 480, 5, 'mm', 100),
  control('boardThickness', '层板厚度', 8, 44, 1, 'mm', 100),
  control('topMargin', '上边距', 20, 400, 5, 'mm', 100),
  control('bottomMargin', '下边距', 20, 400, 5, 'mm', 100),
  control('sideMargin', '左右边距', 20, 120, 2, 'mm', 100),
]

export const LIGHT_CONTROL_GROUPS: { name: string; controls: RangeControl<keyof LightSettings>[] }[] = [
  {
    name: '曝光与光强',
    controls: [
      control('exposure', '整体曝光', 60, 260, 1, '%', 100, 60),
      control('ambientIntensity', '环境光', 0, 260, 1, '%', 100),
      control('hemisphereIntensity', '天空光', 0, 320, 1, '%', 100),
      control('keyIntensity', '主光强度', 0, 1000, 5, '%', 100),
    ],
  },
  {
    name: '主光位置',
    controls: [
      control('keyPositionX', '主光 X', -18, 18, 0.1, 'x', 1, -6),
      control('keyPositionY', '主光 Y', 4, 42, 0.1, 'y', 1, 37.8),
      control('keyPositionZ', '主光 Z', 8, 56, 0.1, 'z', 1, 44),
    ],
  },
]

const decimalsOf = (step: number) => (String(step).split('.')[1] ?? '').length
const roundTo = (v: number, decimals: number) => {
  const f = 10 ** decimals
  return Math.round(v * f) / f
}

function asNumber(v: unknown): number {
  if (typeof v === 'number') return v
  if (typeof v === 'string' && v.trim()) return Number(v)
  return NaN
}

/** The value a control shows for a stored setting. */
export function shownValue<K extends string>(c: RangeControl<K>, settings: Partial<Record<K, unknown>>): number {
  const n = asNumber(settings[c.key])
  return Number.isFinite(n) ? roundTo(n * c.scale, decimalsOf(c.step)) : c.fallback
}

/** The stored value for what the user entered: rounded to the step's precision and clamped to the range. */
export function storedValue<K extends string>(c: RangeControl<K>, input: unknown): number {
  const n = asNumber(input)
  const shown = Number.isFinite(n) ? Math.min(c.max, Math.max(c.min, roundTo(n, decimalsOf(c.step)))) : c.fallback
  return c.scale === 1 ? shown : roundTo(shown / c.scale, decimalsOf(c.step) + 2)
}

/** The fields a view control writes (the visible rows are kept equal for both layouts). */
export function viewFieldsFor(key: ViewRangeKey, value: number): Partial<ViewSettings> {
  return key === 'singleVisibleRows' ? { singleVisibleRows: value, doubleVisibleRows: value } : { [key]: value }
}
