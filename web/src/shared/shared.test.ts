import { beforeEach, describe, expect, it } from 'vitest'
import {
  READING_PROGRESS_KEY,
  clearReadingProgress,
  loadReadingProgress,
  saveReadingProgress,
  setReadingProgressEnabled,
} from './readingProgress'
import {
  loadDocumentSlideEffect,
  loadSlideshowEffectOverride,
  normalizeSlideshowEffectOverride,
  slideshowEffectOverrideLabel,
  storeSlideshowEffectOverride,
} from './effectStores'
import { documentPageTransition } from './pageTransitions'
import { pickSubtitle } from './readerHeader'
import { coverAspect, formatTagOf } from './bookInfo'
import { iconPaths, FALLBACK_ICON } from './toolbarIcons'

beforeEach(() => localStorage.clear())

describe('reading progress', () => {
  it('writes nothing while saving is off, but still reads stored entries', () => {
    setReadingProgressEnabled(false)
    saveReadingProgress('a', { kind: 'pdf', position: '3', fraction: 0.2, label: '' })
    expect(localStorage.getItem(READING_PROGRESS_KEY)).toBeNull()
    localStorage.setItem(READING_PROGRESS_KEY, JSON.stringify({ a: { kind: 'pdf', position: '4', fraction: 9 } }))
    expect(loadReadingProgress('a')).toEqual({ kind: 'pdf', position: '4', fraction: 1, label: '', updatedAt: 0 })
  })
  it('keeps at most 600 entries, dropping the oldest and those without a time first', () => {
    setReadingProgressEnabled(true)
    const map: Record<string, unknown> = { undated: { kind: 'pdf', position: '1' } }
    for (let i = 0; i < 599; i++) map[`b${i}`] = { kind: 'pdf', position: '1', updatedAt: 1000 + i }
    localStorage.setItem(READING_PROGRESS_KEY, JSON.stringify(map))
    saveReadingProgress('new', { kind: 'epub', position: 'epubcfi(/6/2)', fraction: Number.NaN, label: '第 1 章' })
    const stored = JSON.parse(localStorage.getItem(READING_PROGRESS_KEY)!)
    expect(Object.keys(stored)).toHaveLength(600)
    expect(stored.undated).toBeUndefined()
    expect(stored.b0).toBeDefined()
    expect(stored.new.fraction).toBe(0)
    saveReadingProgress('newer', { kind: 'pdf', position: '2', fraction: 0.5, label: '' })
    expect(JSON.parse(localStorage.getItem(READING_PROGRESS_KEY)!).b0).toBeUndefined()
    clearReadingProgress('newer')
    expect(loadReadingProgress('newer')).toBeNull()
  })
  it('ignores empty ids and positions', () => {
    setReadingProgressEnabled(true)
    saveReadingProgress('', { kind: 'pdf', position: '1', fraction: 0, label: '' })
    saveReadingProgress('x', { kind: 'pdf', position: '', fraction: 0, label: '' })
    expect(localStorage.getItem(READING_PROGRESS_KEY)).toBeNull()
  })
})

describe('effect stores', () => {
  it.each([
    ['FOLLOW', ''],
    ['default', ''],
    ['star-gate', ''],
    [' Cube ', 'cube'],
    ['timeline-track', 'timeline-track'],
    [null, ''],
  ])('override %s -> %s', (value, id) => {
    expect(normalizeSlideshowEffectOverride(value)).toBe(id)
  })
  it('stores, labels and clears the override; documents default to slide', () => {
    storeSlideshowEffectOverride('Carousel')
    expect(loadSlideshowEffectOverride()).toBe('carousel')
    expect(slideshowEffectOverrideLabel('carousel')).toBe('立体环绕')
    storeSlideshowEffectOverride('follow')
    expect(localStorage.getItem('qv-daverazez.slideshowEffectOverride.v1')).toBeNull()
    localStorage.setItem('qv-daverazez.slideshowEffect.v1', 'spin')
    expect(loadDocumentSlideEffect()).toBe('slide')
  })
})

describe('document page transitions', () => {
  it('plays carousel backward as the reversed forward animation', () => {
    const t = documentPageTransition('carousel', -1, { pageWidth: 1000 })!
    expect(t.fromIncoming.transform).toBe('translateZ(-1600px) rotateY(-36.42deg) translateZ(1600px)')
    expect(t.toLeaving.transform).toBe('translateZ(-1600px) rotateY(36.42deg) translateZ(1600px)')
    expect(t.perspective).toBe(1600)
  })
  it.each([
    ['slide', -1, 'toLeaving', 'translate3d(4%, 0, 0) scale(.94)'],
    ['slide', 1, 'fromIncoming', 'translate3d(100%, 0, 0)'],
    ['wipe', -1, 'toLeaving', 'none'],
    ['cube', 1, 'toLeaving', 'translateZ(-80px) rotateY(-90deg) translateZ(80px)'],
  ])('%s %i %s', (effect, dir, key, transform) => {
    const t = documentPageTransition(effect, dir as 1 | -1, { pageWidth: 100 })!
    expect((t as unknown as Record<string, { transform: string }>)[key].transform).toBe(transform)
  })
  it('has no transition for none', () => {
    expect(documentPageTransition('none', 1)).toBeNull()
    expect(documentPageTransition('wipe', -1)!.toLeaving.clipPath).toBe('inset(0 100% 0 0)')
  })
})

describe('small pieces', () => {
  it.each([
    ['Some Title', ['some  title', '作者'], '作者'],
    ['书名', ['书名\u3000', ' ', 'B'], 'B'],
    ['T', [], ''],
  ])('subtitle of %s', (title, subs, expected) => {
    expect(pickSubtitle(title, subs)).toBe(expected)
  })
  it.each([
    ['a.vyl', 'VYL'],
    ['x/y.htm?x=1', 'HTML'],
    ['noext', '书刊'],
    ['b.pdf#p2', 'PDF'],
  ])('format %s', (name, tag) => {
    expect(formatTagOf(name)).toBe(tag)
  })
  it('clamps cover aspects and draws a square for unknown icons', () => {
    expect(coverAspect(100, 1)).toBe(6)
    expect(coverAspect(0, 5)).toBe(0.72)
    expect(iconPaths('no-such-icon')).toBe(FALLBACK_ICON)
    expect(iconPaths('book-open')).not.toBe(FALLBACK_ICON)
  })
})
