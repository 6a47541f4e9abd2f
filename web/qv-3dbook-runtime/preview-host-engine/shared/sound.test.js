import { afterEach, describe, expect, it, vi } from 'vitest'
import { normalizeFlipSoundStyle } from './sound-styles.js'
import { describeFlipSound, flipSoundDuration, pickPooledElement, requestFlipSound, setHostFlipSoundReady } from './sound.js'

describe('flip sound styles', () => {
  it.each([
    [' Light-Page ', 'book', 'light-page'],
    ['book', 'book', 'light-page'],
    ['paper', 'book', 'thin-paper'],
    ['soft', 'book', 'oily-paper'],
    ['snap', 'book', 'coated-paper'],
    ['thud', 'book', 'thick-glossy'],
    ['transition-slow-wind-2', 'slideshow', 'transition-slow-wind'],
    ['transition-fast-wind', 'book', 'light-page'],
    ['heavy-page', 'slideshow', 'transition-medium-wind'],
    ['heavy-page', 'document', 'transition-medium-wind'],
    ['', 'book', 'light-page'],
    [undefined, 'slideshow', 'transition-medium-wind'],
    ['custom', 'book', 'custom'],
    ['custom', 'document', 'custom'],
    ['none', 'book', 'light-page'],
  ])('%j in %s mode → %s', (style, mode, expected) => {
    expect(normalizeFlipSoundStyle(style, mode)).toBe(expected)
  })

  it('the player alone keeps "none"', () => {
    expect(normalizeFlipSoundStyle('none', 'book', { allowNone: true })).toBe('none')
    expect(describeFlipSound('none', 1, 1, '', 'book').silent).toBe(true)
  })

  it.each([
    ['light-page', 'book', '', /\/preview-host-engine\/shared\/flip-sounds\/light-page\.mp3$/],
    ['transition-slow-wind-2', 'slideshow', '', /\/transition-sounds\/slow-wind\.mp3$/],
    ['custom', 'book', 'https://x.test/s.mp3', /^https:\/\/x\.test\/s\.mp3$/],
  ])('%s plays the right file', (style, mode, custom, file) => {
    expect(describeFlipSound(style, 1, 1, custom, mode).source).toMatch(file)
  })

  it.each([
    [3, 0.45],
    [0.25, 1.8],
    [1, 0.9],
    [0, 0.9],
    [-2, 0.9],
    [10, 0.45],
  ])('speed %s lasts %s s', (speed, seconds) => {
    expect(flipSoundDuration(speed)).toBeCloseTo(seconds)
  })

  it.each([
    ['custom without an address', 'custom', 1, ''],
    ['volume 0', 'light-page', 0, ''],
  ])('%s is silent', (_name, style, volume, url) => {
    expect(describeFlipSound(style, 1, volume, url, 'book').silent).toBe(true)
  })
})

describe('host hand-off', () => {
  afterEach(() => {
    setHostFlipSoundReady(false)
    vi.unstubAllGlobals()
  })

  it('after the host announced itself a turn is posted, not played', () => {
    const posted = []
    const parent = { postMessage: (m) => posted.push(m) }
    vi.spyOn(window, 'parent', 'get').mockReturnValue(parent)
    setHostFlipSoundReady(true)
    expect(requestFlipSound('thud', 3, 0.5, '', 'book')).toBe(true)
    expect(posted).toEqual([
      {
        source: 'qv-3dbook-preview',
        type: 'qv-flip-sound',
        style: 'thick-glossy',
        duration: 0.45,
        volume: 0.5,
        customUrl: '',
        readingMode: 'book',
      },
    ])
    vi.restoreAllMocks()
  })
})

describe('audio element pool', () => {
  it('four rapid flips use three elements and restart the least recently used', () => {
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 1))
    const pool = []
    const made = []
    const create = () => {
      const a = { paused: false, ended: false, priming: false, lastUsed: 0 }
      made.push(a)
      return a
    }
    const picks = [1, 2, 3, 4].map(() => pickPooledElement(pool, create))
    expect(made).toHaveLength(3)
    expect(picks[3]).toBe(picks[0])
    vi.restoreAllMocks()
  })
})
