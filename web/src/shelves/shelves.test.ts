import { afterEach, describe, expect, it, vi } from 'vitest'
import { mixColor, parseColor, SHELF_THEMES, themeById, themeCssVariables, themeScheme, withAlpha } from './themes'
import { bookSearchSubtitle, scoreBookMatch, searchShelfBooks } from './search'
import { createQuietWriter, normalizeLightSettings, normalizeViewSettings, readJsonSetting, withBookSizePreset } from './viewSettings'
import { allowedCoverScales, canStepCoverScale, maxCoverScale, steppedCoverScale } from './coverScale'
import {
  createShelfRecord,
  displayedShelfName,
  mergeShelfUpdate,
  moveShelfInList,
  pinShelfInList,
  reorderShelfList,
  withOrderFromIndex,
} from './shelfOps'
import type { ShelfRecord } from '../library/bookRecord'

describe('themes', () => {
  it('has eight themes and falls back to ember-oak', () => {
    expect(SHELF_THEMES.map((t) => t.id)).toEqual([
      'ember-oak',
      'midnight-archive',
      'paper-vault',
      'crystal-modern',
      'forest-glass',
      'mahogany-theater',
      'carbon-lab',
      'ivory-gallery',
    ])
    expect(themeById('nope').id).toBe('ember-oak')
  })
  it('only paper-vault and ivory-gallery are light', () => {
    expect(SHELF_THEMES.filter((t) => themeScheme(t) === 'light').map((t) => t.id)).toEqual(['paper-vault', 'ivory-gallery'])
  })
  it.each([
    ['#abc', [170, 187, 204]],
    ['#12', [18, 0, 0]],
    ['rgba(300, -4, 7, 0.5)', [255, 0, 7]],
    ['teal', [0, 0, 0]],
  ] as const)('parses %s', (text, rgb) => expect(parseColor(text)).toEqual(rgb))
  it('mixes and adds alpha', () => {
    expect(mixColor('#000000', '#ffffff', 0.5)).toBe('#808080')
    expect(mixColor('#000000', '#ffffff', 4)).toBe('#ffffff')
    expect(withAlpha('#ff0000', 0.3)).toBe('rgba(255, 0, 0, 0.3)')
  })
  it('derives chrome colours per scheme', () => {
    const dark = themeCssVariables(themeById('ember-oak'))
    expect(dark['--chrome-bg']).toBe(withAlpha(mixColor('#160f0a', '#050607', 0.18), 0.82))
    expect(dark['--chrome-border']).toBe('rgba(255, 255, 255, 0.1)')
    expect(dark['--accent-text']).toBe('#26170a')
    const ivory = themeCssVariables(themeById('ivory-gallery'))
    expect(ivory['--chrome-bg']).toBe('rgba(176, 148, 104, 0.96)')
    expect(ivory['--chrome-panel']).toBe(withAlpha(mixColor('#ffffff', '#b09468', 0.18), 0.92))
    expect(ivory['--accent-text']).toBe('#fff6e6')
    const paper = themeCssVariables(themeById('paper-vault'))
    expect(paper['--chrome-menu']).toBe(withAlpha(mixColor('#faf8f3', '#8a8072', 0.22 * 0.55), 0.98))
    expect(paper['--danger-text']).toBe('#93392e')
    expect(themeCssVariables(themeById('carbon-lab'))['--accent-text']).toBe('#26170a')
    expect(themeCssVariables(themeById('mahogany-theater'))['--overlay-scrim']).toBe('rgba(4, 3, 2, 0.78)')
  })
})

describe('search', () => {
  const books = [
    { id: '1', title: 'Other', author: 'ab', order: 0 },
    { id: '2', title: 'ab', author: '', order: 5 },
    { id: '3', title: 'x', fileName: 'ab.pdf', order: 1, description: 'about ab' },
  ]
  it('ranks title over author over file name', () => {
    expect(scoreBookMatch(books[1], 'ab')).toBe(172)
    expect(scoreBookMatch(books[0], 'ab')).toBe(108)
    expect(searchShelfBooks(books, ' AB ').map((b) => b.id)).toEqual(['2', '1', '3'])
  })
  it('needs every token and a non-empty query; keeps nine', () => {
    expect(searchShelfBooks(books, 'ab zzz')).toEqual([])
    expect(searchShelfBooks(books, '   ')).toEqual([])
    const many = Array.from({ length: 20 }, (_, i) => ({ title: `t${i}`, order: 20 - i }))
    expect(searchShelfBooks(many, 't').map((b) => b.order)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9])
  })
  it.each([
    [{ author: 'A', category: 'C' }, 'A · C'],
    [{ category: 'C' }, 'C'],
    [{ fileName: 'f.pdf' }, 'f.pdf'],
    [{}, '未命名文件'],
  ])('subtitle %j', (b, text) => expect(bookSearchSubtitle(b)).toBe(text))
})

describe('view and light settings', () => {
  it.each([
    [{ rowSpacing: 9 }, 'rowSpacing', 4.8],
    [{ rowSpacing: 0 }, 'rowSpacing', 3.05],
    [{ boardThickness: 'x' }, 'boardThickness', 0.18],
    [{ backgroundColor: ' #ABC ' }, 'backgroundColor', '#aabbcc'],
    [{ backgroundColor: 'red' }, 'backgroundColor', '#d7c2a8'],
    [{ bookSizePreset: 'huge' }, 'bookSizePreset', 'standard'],
    [{ doubleVisibleRows: 7.4 }, 'singleVisibleRows', 7],
    [{ singleVisibleRows: 40 }, 'doubleVisibleRows', 12],
    [{ singleVisibleRows: 0 }, 'singleVisibleRows', 5],
    [{ backgroundGradientAngle: 400 }, 'backgroundGradientAngle', 360],
    [{ backgroundMode: 'video' }, 'backgroundMode', 'theme'],
    [{ showShelfName: 'no' }, 'showShelfName', true],
  ])('%j gives %s = %j', (input, field, value) => {
    expect(normalizeViewSettings(input)[field as keyof ReturnType<typeof normalizeViewSettings>]).toBe(value)
  })
  it('light settings clamp and default', () => {
    expect(normalizeLightSettings({ exposure: 0.1, keyPositionX: 99, keyIntensity: 'x' })).toMatchObject({
      exposure: 0.6,
      keyPositionX: 18,
      keyIntensity: 10,
    })
  })
  it('unparseable storage reads as defaults and a preset sets its row spacing', () => {
    expect(readJsonSetting({ getItem: () => '{bad' }, 'k', normalizeViewSettings).rowSpacing).toBe(3.05)
    expect(withBookSizePreset(normalizeViewSettings({}), 'large')).toMatchObject({ bookSizePreset: 'large', rowSpacing: 3.55 })
  })
})

describe('quiet writer', () => {
  afterEach(() => vi.useRealTimers())
  it('writes the last value once after 140 ms of quiet, and flushes at once', () => {
    vi.useFakeTimers()
    const writes: number[] = []
    const w = createQuietWriter((v: number) => writes.push(v))
    w.schedule(1)
    vi.advanceTimersByTime(100)
    w.schedule(2)
    vi.advanceTimersByTime(139)
    expect(writes).toEqual([])
    vi.advanceTimersByTime(1)
    expect(writes).toEqual([2])
    w.schedule(3)
    w.flush()
    w.flush()
    expect(writes).toEqual([2, 3])
  })
})

describe('cover scale', () => {
  const settings = { rowSpacing: 3.05, boardThickness: 0.18, bookSizePreset: 'standard' as const }
  it('bounds the stops by the row height', () => {
    expect(maxCoverScale(settings)).toBeCloseTo(1.1036, 3)
    expect(allowedCoverScales(settings)).toEqual([0.72, 0.84, 0.92, 1, 1.08])
    expect(maxCoverScale({ rowSpacing: 2.2, boardThickness: 0.44, bookSizePreset: 'large' })).toBe(0.72)
  })
  it.each([
    [1, 1, 1.08],
    [1.08, 1, 1.08],
    [0.72, -1, 0.72],
    [0.95, -1, 0.84],
    [undefined, 1, 1.08],
    [1.5, -1, 1],
  ] as const)('from %s step %s gives %s', (cur, dir, next) => {
    expect(steppedCoverScale(cur, dir, settings)).toBe(next)
  })
  it('cannot enlarge at the top stop', () => {
    expect(canStepCoverScale(1.08, 1, settings)).toBe(false)
    expect(canStepCoverScale(1.08, -1, settings)).toBe(true)
  })
})

describe('shelf operations', () => {
  const shelf = (id: string, order: number): ShelfRecord => ({ id, name: id, themeId: 'ember-oak', createdAt: 0, updatedAt: 0, order })
  const list = [shelf('default-shelf', 0), shelf('a', 1), shelf('b', 2)]
  it('names new shelves and picks the theme', () => {
    const s = createShelfRecord(list, '  ', '', 'carbon-lab', 5)
    expect(s).toMatchObject({ name: '书架 4', themeId: 'carbon-lab', order: 3, createdAt: 5 })
    expect(createShelfRecord(list, 'x', 'bogus', 'carbon-lab', 5).themeId).toBe('ember-oak')
  })
  it('renaming to empty restores the default name or keeps the old one', () => {
    expect(mergeShelfUpdate(list[0], { name: ' ' }, 1).name).toBe('默认书架')
    expect(mergeShelfUpdate(list[1], { name: '', themeId: 'paper-vault' }, 1)).toMatchObject({ name: 'a', themeId: 'paper-vault' })
  })
  it('moves, pins and reorders', () => {
    const names = (l: ShelfRecord[] | null) => l?.map((s) => s.id)
    expect(moveShelfInList(list, 'default-shelf', 'up')).toBeNull()
    expect(names(moveShelfInList(list, 'a', 'down'))).toEqual(['default-shelf', 'b', 'a'])
    expect(pinShelfInList(list, 'default-shelf')).toBeNull()
    expect(names(pinShelfInList(list, 'b'))).toEqual(['b', 'default-shelf', 'a'])
    expect(names(reorderShelfList(list, 'b', 'default-shelf'))).toEqual(['b', 'default-shelf', 'a'])
    expect(names(reorderShelfList(list, 'default-shelf', 'b'))).toEqual(['a', 'b', 'default-shelf'])
    expect(reorderShelfList(list, 'a', 'a')).toBeNull()
    expect(withOrderFromIndex(pinShelfInList(list, 'b')!, 7).map((s) => [s.order, s.updatedAt])).toEqual([
      [0, 7],
      [1, 7],
      [2, 7],
    ])
  })
})

describe('shelf names as shown', () => {
  it('the first shelf keeps the name the studio gave it in the chosen language; a name a user wrote stays as written', async () => {
    const { setLanguage } = await import('../i18n')
    await setLanguage('de')
    try {
      expect(displayedShelfName('默认书架')).toBe('Standardregal')
      expect(displayedShelfName('我的书架')).toBe('我的书架')
    } finally {
      await setLanguage('zh-CN')
    }
    expect(displayedShelfName('默认书架')).toBe('默认书架')
  })
})
