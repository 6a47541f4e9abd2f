import { describe, expect, test } from 'vitest'
import {
  CONFIG_SLIDESHOW_EFFECTS,
  LIVE_ONLY_SLIDESHOW_EFFECTS,
  normalizeSlideshowEffect,
  slideshowRendererChoice,
} from './slideshow-effects.js'
import { normalizePreviewConfig } from './config.js'
import { SLIDESHOW_EFFECTS as STUDIO_EFFECTS } from '../../../src/bookfiles/previewConfig.ts'

describe('slideshow effect names', () => {
  test.each([
    ['a configured effect', 'cinema-reel-3d', {}, 'cinema-reel-3d'],
    ['case and spaces do not matter', '  Fade ', {}, 'fade'],
    ['a host-only transition is not a book setting', 'cube', {}, 'slide'],
    ['the host may switch a live book to it', 'cube', { live: true }, 'cube'],
    ['every host-only name', 'carousel', { live: true }, 'carousel'],
    ['unknown', 'spin', { live: true }, 'slide'],
    ['not text', 7, {}, 'slide'],
  ])('%s', (_, value, options, expected) => {
    expect(normalizeSlideshowEffect(value, options)).toBe(expected)
  })

  test('the configuration normaliser and the studio use the same list', () => {
    expect(STUDIO_EFFECTS).toBe(CONFIG_SLIDESHOW_EFFECTS)
    for (const id of CONFIG_SLIDESHOW_EFFECTS) expect(normalizePreviewConfig({ slideshowEffect: id }).slideshowEffect).toBe(id)
    for (const id of LIVE_ONLY_SLIDESHOW_EFFECTS) expect(normalizePreviewConfig({ slideshowEffect: id }).slideshowEffect).toBe('slide')
  })
})

describe('which renderer draws a book', () => {
  test.each([
    ['book', 'book', 'fade', {}, { kind: 'book', effect: 'fade' }],
    ['document', 'document', 'slide', {}, { kind: 'document', effect: 'slide' }],
    ['plain effect', 'slideshow', 'push', {}, { kind: 'slideshow', effect: 'push' }],
    ['host-only plain effect', 'slideshow', 'wipe', {}, { kind: 'slideshow', effect: 'wipe' }],
    ['3D effect on the WebGL stage', 'slideshow', 'star-gate', { webglStage: true }, { kind: 'slideshow-webgl', effect: 'star-gate' }],
    ['3D effect without a WebGL stage slides', 'slideshow', 'depth-tunnel-track', {}, { kind: 'slideshow', effect: 'slide' }],
    [
      '3D effect the stage draws',
      'slideshow',
      'cinema-reel-3d',
      { webglStage: ['star-gate', 'cinema-reel-3d'] },
      { kind: 'slideshow-webgl', effect: 'cinema-reel-3d' },
    ],
    [
      '3D effect the stage does not draw yet',
      'slideshow',
      'timeline-track',
      { webglStage: ['star-gate'] },
      { kind: 'slideshow', effect: 'slide' },
    ],
    ['unknown effect slides', 'slideshow', 'spin', { webglStage: true }, { kind: 'slideshow', effect: 'slide' }],
  ])('%s', (_, mode, effect, options, expected) => {
    expect(slideshowRendererChoice(mode, effect, options)).toEqual(expected)
  })
})
