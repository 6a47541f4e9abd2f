import { describe, expect, it } from 'vitest'
import { SHELF_THEMES, themeById } from '../../shelves/themes'
import { defaultViewSettings } from '../../shelves/viewSettings'
import { makePlaceholderCover } from '../../bookfiles/placeholderCover'
import { brightnessFactors, coverToneMapped, frameRate, highlightTint, sceneExposure, themeBrightness } from './lightMath'
import { coverDescription, coverTitle, isLoadableCover, wrapByCharacter } from './coverRules'
import { backgroundPlan, gradientLine, sceneBackground } from './backgroundPlan'
import { drawCover, drawCustomWall, drawThemeWall, drawWoodGrain } from './canvasTextures'

describe('theme brightness', () => {
  it('puts each of the eight themes in its class', () => {
    const expected: Record<string, number> = {
      'ember-oak': 1.28,
      'midnight-archive': 1.28,
      'paper-vault': 1.04,
      'crystal-modern': 1.28,
      'forest-glass': 1.28,
      'mahogany-theater': 1.28,
      'carbon-lab': 1.28,
      'ivory-gallery': 1.16,
    }
    expect(SHELF_THEMES.map((t) => t.id).sort()).toEqual(Object.keys(expected).sort())
    for (const t of SHELF_THEMES) {
      const b = themeBrightness(t)
      expect(brightnessFactors(b).exposure, t.id).toBe(expected[t.id])
      expect(coverToneMapped(b), t.id).toBe(false)
    }
    expect(themeBrightness(themeById('paper-vault'))).toBeCloseTo(0.7171, 3)
  })

  it.each([
    [0.81, { env: 0.01, sceneEnv: 0.32, fill: 0.52, key: 0.78, exposure: 0.92 }],
    [0.8, { env: 0.025, sceneEnv: 0.42, fill: 0.66, key: 0.98, exposure: 1.04 }],
    [0.6, { env: 0.055, sceneEnv: 0.52, fill: 0.8, key: 1.18, exposure: 1.16 }],
    [0.48, { env: 0.1, sceneEnv: 0.6, fill: 0.9, key: 1.28, exposure: 1.28 }],
    [0, { env: 0.1, sceneEnv: 0.6, fill: 0.9, key: 1.28, exposure: 1.28 }],
  ])('brightness %s takes its factors (class edges are exclusive)', (b, f) => {
    expect(brightnessFactors(b)).toEqual(f)
    expect(coverToneMapped(b)).toBe(b > 0.8)
  })

  it.each([
    [0.6, 1.28, 0.78],
    [2.6, 1.28, 2.85],
    [3, 0.92, 2.392],
    [0.2, 1.28, 0.78],
    [1, 1.04, 1.04],
  ])('exposure %s × %s is clamped to %s', (user, factor, out) => {
    expect(sceneExposure(user, factor)).toBeCloseTo(out, 6)
  })

  it('tints highlights from shelfHighlight toward accent, then toward white', () => {
    const t = themeById('ember-oak')
    expect(highlightTint(t, 0)).toBe('#d6bba1')
    expect(highlightTint(t, 1)).toBe('#f8d9b2')
  })

  it.each([
    [16.67, 0.1],
    [33.34, 0.19],
    [1000, 0.271],
    [0, 1 - 0.9 ** 0.4],
  ])('scales a rate of 0.1 to %s ms', (ms, r) => {
    expect(frameRate(0.1, ms)).toBeCloseTo(r, 3)
  })
})

describe('cover rules', () => {
  it.each([
    ['', false],
    ['   ', false],
    ['blob:http://x/1', false],
    ['BLOB:abc', false],
    [makePlaceholderCover('书', ''), false],
    ['data:image/png;base64,AAAA', true],
    ['data:image/svg+xml,<svg/>', true],
    ['data:application/octet-stream;base64,AAAA', true],
    ['data:text/html,<b>', false],
    ['HTTPS://example.org/c.jpg', true],
    ['http://x/c.png', true],
    ['file:///tmp/c.png', true],
    ['qv-asset://localhost/%2Ftmp%2Fc.png', true],
    ['./c.png', true],
    ['../c.png', true],
    ['/c.png', true],
    ['c.png', false],
    ['javascript:alert(1)', false],
    ['ftp://x/c.png', false],
  ])('%s loadable: %s', (url, ok) => {
    expect(isLoadableCover(url)).toBe(ok)
  })

  it('cuts titles over 48 characters to 47 and an ellipsis, counting characters not code units', () => {
    const t48 = '书'.repeat(48)
    expect(coverTitle(t48)).toBe(t48)
    expect(coverTitle('书'.repeat(49))).toBe('书'.repeat(47) + '…')
    expect(Array.from(coverTitle('😀'.repeat(60)))).toHaveLength(48)
    expect(coverDescription('', '导入的 .vyl 书刊')).toBe('导入的 .vyl 书刊')
    expect(Array.from(coverDescription('x'.repeat(100), ''))).toHaveLength(84)
  })

  it('wraps character by character at the width', () => {
    const measure = (s: string) => Array.from(s).length * 10
    expect(wrapByCharacter('春眠不觉晓处处闻', 30, measure)).toEqual(['春眠不', '觉晓处', '处闻'])
    expect(wrapByCharacter('ab cd', 30, measure)).toEqual(['ab ', 'cd'])
    expect(wrapByCharacter('', 30, measure)).toEqual([])
    expect(wrapByCharacter('宽', 5, measure)).toEqual(['宽'])
  })
})

describe('background choice', () => {
  const theme = themeById('ember-oak')
  const view = defaultViewSettings()
  it.each([
    [{ backgroundMode: 'theme' }, 'theme', { color: theme.canvasStart }],
    [{ backgroundMode: 'solid', backgroundColor: '#112233' }, 'solid', { color: '#112233' }],
    [
      { backgroundMode: 'gradient', backgroundGradientStart: '#000000', backgroundGradientEnd: '#ffffff', backgroundGradientAngle: 30 },
      'gradient',
      { gradient: { start: '#000000', end: '#ffffff', angle: 30 } },
    ],
    [{ backgroundMode: 'image', backgroundImageDataUrl: 'data:image/png;base64,AA' }, 'image', { color: '#141314' }],
    [{ backgroundMode: 'image', backgroundImageDataUrl: '' }, 'theme', { color: theme.canvasStart }],
  ] as const)('%o paints %s', (patch, kind, bg) => {
    const plan = backgroundPlan({ ...view, ...patch })
    expect(plan.kind).toBe(kind)
    expect(sceneBackground(plan, theme)).toEqual(bg)
  })

  it('lays the gradient across the canvas diagonal at its angle', () => {
    const h = Math.hypot(100, 100) / 2
    const close = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i], 6))
    close(gradientLine(90, 100, 100), [50 - h, 50, 50 + h, 50])
    close(gradientLine(0, 100, 100), [50, 50 + h, 50, 50 - h])
    close(gradientLine(180, 100, 100), [50, 50 - h, 50, 50 + h])
  })
})

describe('canvases without a 2D context', () => {
  // happy-dom canvases have no 2D context, like a browser that refuses one.
  it('fail with the texture or background text', () => {
    const theme = themeById('ember-oak')
    expect(() => drawCover({ id: 'a', title: 't' }, theme)).toThrow('无法创建 3D 纹理画布')
    expect(() => drawWoodGrain(theme.id)).toThrow('无法创建 3D 纹理画布')
    expect(() => drawThemeWall(theme, 'wall')).toThrow('无法创建背景纹理画布')
    expect(() => drawCustomWall({ kind: 'solid', color: '#000000' }, 'backboard')).toThrow('无法创建背景纹理画布')
  })
})
