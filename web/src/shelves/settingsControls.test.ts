import { describe, expect, it } from 'vitest'
import { GRADIENT_ANGLE_CONTROL, LIGHT_CONTROL_GROUPS, SIZE_CONTROLS, shownValue, storedValue } from './settingsControls'
import { defaultLightSettings, defaultViewSettings } from './viewSettings'

const byLabel = (label: string) =>
  [...SIZE_CONTROLS, GRADIENT_ANGLE_CONTROL, ...LIGHT_CONTROL_GROUPS.flatMap((g) => g.controls)].find((c) => c.label === label)!

describe('settings range controls', () => {
  it.each([
    ['每层高度', '305', 3.05],
    ['每层高度', 9999, 4.8],
    ['每层高度', 'abc', 2.2],
    ['层板厚度', 18.4, 0.18],
    ['左右边距', '', 0.2],
    ['初始层数', 'x', 5],
    ['初始层数', 7.6, 8],
    ['渐变角度', null, 45],
    ['渐变角度', -20, 0],
    ['整体曝光', 'x', 0.6],
    ['主光强度', 1000, 10],
    ['主光 X', 'x', -6],
    ['主光 Y', undefined, 37.8],
    ['主光 Z', 'x', 44],
    ['主光 X', 3.14159, 3.1],
  ])('%s: %s is stored as %s', (label, input, stored) => {
    expect(storedValue(byLabel(label), input)).toBe(stored)
  })

  it('shows the defaults in display units that round-trip to the same stored value', () => {
    const view = defaultViewSettings()
    const light = defaultLightSettings()
    for (const c of [...SIZE_CONTROLS, GRADIENT_ANGLE_CONTROL]) {
      expect(storedValue(c, shownValue(c, view))).toBe(view[c.key])
    }
    for (const c of LIGHT_CONTROL_GROUPS.flatMap((g) => g.controls)) {
      expect(storedValue(c, shownValue(c, light))).toBe(light[c.key])
    }
    expect(LIGHT_CONTROL_GROUPS.flatMap((g) => g.controls).map((c) => shownValue(c, light))).toEqual([60, 160, 158, 1000, -6, 37.8, 44])
  })
})
