import { describe, expect, test } from 'vitest'
import {
  composeTransform,
  cornerRadiusPx,
  dragCancelDuration,
  dragCommitDuration,
  dragCommits,
  dragProgress,
  dragVisuals,
  pageBox,
  payloadReady,
  primaryPayload,
  panBounds,
  releaseDecision,
  shadowStrength,
  slideshowFlipSpeed,
  swipeThreshold,
  transitionCss,
  transitionDuration,
  transitionPlan,
} from './slideshow-transitions.js'

const T = (state, axis = 'horizontal') => composeTransform(state.parts, axis)

describe('transition length', () => {
  test.each([
    ['default speed', undefined, 1, 520],
    ['slowest speed', undefined, 0.25, 2080],
    ['fastest speed', undefined, 3, 173],
    ['speed above the range is clamped', undefined, 9, 173],
    ['speed not a number', undefined, 'fast', 520],
    ['the core gives the length', 760, 3, 760],
    ['a given length is rounded', 333.6, 1, 334],
    ['never shorter than 80 ms', 20, 1, 80],
    ['zero length means none given', 0, 2, 260],
  ])('%s', (_, given, speed, expected) => {
    expect(transitionDuration(given, speed)).toBe(expected)
  })

  test.each([
    [0.1, 0.25],
    ['2', 2],
    [Infinity, 1],
    [null, 1],
  ])('flip speed %s → %s', (value, expected) => {
    expect(slideshowFlipSpeed(value)).toBe(expected)
  })
})

describe('slide transforms', () => {
  test.each([
    ['nothing', {}, 'horizontal', 'none'],
    ['zero parts are left out', { perspective: 0, translate: 0, scale: 1, rotateY: 0 }, 'horizontal', 'none'],
    ['axis translation horizontal', { translate: -24 }, 'horizontal', 'translateX(-24%)'],
    ['axis translation vertical', { translate: 100 }, 'vertical', 'translateY(100%)'],
    [
      'fixed order',
      { rotateY: -34, z: -320, translate: 104, perspective: 2200, scale: 0.9, rotateX: 5, rotateZ: 1 },
      'horizontal',
      'perspective(2200px) translateX(104%) translateZ(-320px) scale(0.9, 0.9) rotateZ(1deg) rotateX(5deg) rotateY(-34deg)',
    ],
  ])('%s', (_, parts, axis, expected) => {
    expect(composeTransform(parts, axis)).toBe(expected)
  })
})

describe('transition table', () => {
  // effect, direction, axis → [outgoing start, outgoing end, incoming start, incoming end] transforms and opacities
  test.each([
    ['slide forward', 'slide', 1, 'horizontal', ['none', 'translateX(-24%)', 'translateX(100%)', 'none'], [1, 0, 1, 1], true],
    ['slide backward', 'slide', -1, 'horizontal', ['none', 'translateX(24%)', 'translateX(-100%)', 'none'], [1, 0, 1, 1], true],
    ['slide on the vertical axis', 'slide', 1, 'vertical', ['none', 'translateY(-24%)', 'translateY(100%)', 'none'], [1, 0, 1, 1], true],
    ['push forward', 'push', 1, 'horizontal', ['none', 'translateX(-100%)', 'translateX(100%)', 'none'], [1, 0, 1, 1], true],
    ['fade', 'fade', 1, 'horizontal', ['none', 'none', 'none', 'none'], [1, 0, 0, 1], false],
    [
      'reverse forward',
      'reverse',
      1,
      'horizontal',
      ['perspective(2200px)', 'perspective(2200px) rotateY(-180deg)', 'perspective(2200px) rotateY(180deg)', 'perspective(2200px)'],
      [1, 1, 1, 1],
      true,
    ],
    [
      'reverse backward on the vertical axis',
      'reverse',
      -1,
      'vertical',
      ['perspective(2200px)', 'perspective(2200px) rotateX(-180deg)', 'perspective(2200px) rotateX(180deg)', 'perspective(2200px)'],
      [1, 1, 1, 1],
      true,
    ],
    ['wipe', 'wipe', 1, 'horizontal', ['none', 'none', 'none', 'none'], [1, 1, 1, 1], false],
    ['zoom', 'zoom', 1, 'horizontal', ['none', 'scale(1.08, 1.08)', 'scale(0.9, 0.9)', 'none'], [1, 0, 0.35, 1], false],
    [
      'cube forward',
      'cube',
      1,
      'horizontal',
      ['perspective(2400px)', 'perspective(2400px) rotateY(-90deg)', 'perspective(2400px) rotateY(90deg)', 'perspective(2400px)'],
      [1, 0.35, 0.5, 1],
      true,
    ],
    [
      'carousel backward',
      'carousel',
      -1,
      'horizontal',
      [
        'perspective(2200px)',
        'perspective(2200px) translateX(52%) translateZ(-320px) rotateY(-34deg)',
        'perspective(2200px) translateX(-104%) translateZ(-320px) rotateY(34deg)',
        'perspective(2200px)',
      ],
      [1, 0, 0.4, 1],
      false,
    ],
    ['an unknown effect slides', 'spin', 1, 'horizontal', ['none', 'translateX(-24%)', 'translateX(100%)', 'none'], [1, 0, 1, 1], true],
  ])('%s', (_, effect, d, axis, transforms, opacities, incomingAbove) => {
    const p = transitionPlan(effect, d, axis)
    expect([p.outStart, p.outEnd, p.inStart, p.inEnd].map((s) => T(s, axis))).toEqual(transforms)
    expect([p.outStart, p.outEnd, p.inStart, p.inEnd].map((s) => s.opacity)).toEqual(opacities)
    expect(p.incomingAbove).toBe(incomingAbove)
  })

  test.each([
    ['forward', 1, 'horizontal', 'inset(0px 100% 0px 0px)'],
    ['backward', -1, 'horizontal', 'inset(0px 0px 0px 100%)'],
    ['forward vertical', 1, 'vertical', 'inset(100% 0px 0px 0px)'],
    ['backward vertical', -1, 'vertical', 'inset(0px 0px 100% 0px)'],
  ])('wipe uncovers the incoming slide %s', (_, d, axis, end) => {
    const p = transitionPlan('wipe', d, axis)
    expect(p.outStart.clipPath).toBe('inset(0px 0px 0px 0px)')
    expect(p.outEnd.clipPath).toBe(end)
    expect(p.inEnd.clipPath).toBe('')
  })

  test.each([
    ['forward', 1, 'horizontal', '100% 50%', '0% 50%'],
    ['backward', -1, 'horizontal', '0% 50%', '100% 50%'],
    ['forward vertical', 1, 'vertical', '50% 100%', '50% 0%'],
    ['backward vertical', -1, 'vertical', '50% 0%', '50% 100%'],
  ])('cube hinges %s', (_, d, axis, outOrigin, inOrigin) => {
    const p = transitionPlan('cube', d, axis)
    expect([p.outStart.origin, p.outEnd.origin]).toEqual([outOrigin, outOrigin])
    expect([p.inStart.origin, p.inEnd.origin]).toEqual([inOrigin, inOrigin])
  })

  test.each([
    ['forward', 1, 'horizontal', [116, 256], [64, 284], [118, 270]],
    ['backward', -1, 'horizontal', [64, 284], [116, 256], [62, 270]],
    ['vertical', 1, 'vertical', [180, 0], [180, 0], [118, 270]],
  ])('reverse shading %s', (_, d, axis, outAngles, inAngles, outEndAngles) => {
    const p = transitionPlan('reverse', d, axis)
    expect([p.outStart.shade.side, p.outStart.shade.specular]).toEqual([0.12, 0.04])
    expect([p.outStart.shade.sideAngle, p.outStart.shade.specularAngle]).toEqual(outAngles)
    expect([p.inStart.shade.side, p.inStart.shade.specular]).toEqual([0.26, 0.12])
    expect([p.inStart.shade.sideAngle, p.inStart.shade.specularAngle]).toEqual(inAngles)
    expect([p.outEnd.shade.side, p.outEnd.shade.specular, p.outEnd.shade.sideAngle, p.outEnd.shade.specularAngle]).toEqual([
      0.22,
      0.03,
      ...outEndAngles,
    ])
    expect([p.inEnd.shade.side, p.inEnd.shade.specular, p.inEnd.shade.sideAngle]).toEqual([0.08, 0.08, 90])
  })

  test.each([
    ['slide', 'transform 400ms cubic-bezier(.2,.72,.2,1), opacity 400ms ease'],
    ['push', 'transform 400ms cubic-bezier(.2,.72,.2,1), opacity 400ms ease'],
    ['fade', 'transform 400ms cubic-bezier(.2,.72,.2,1), clip-path 400ms cubic-bezier(.2,.72,.2,1), opacity 400ms ease, filter 400ms ease'],
    [
      'reverse',
      'transform 400ms cubic-bezier(.18,.76,.22,1), clip-path 400ms cubic-bezier(.18,.76,.22,1), opacity 400ms ease, filter 400ms ease',
    ],
  ])('%s timing', (effect, css) => {
    expect(transitionCss(effect, 400)).toBe(css)
  })
})

describe('page placement', () => {
  test.each([
    ['tall page in a wide root fits the height', { width: 1000, height: 600, aspect: 0.5 }, { width: 300, height: 600, left: 350, top: 0 }],
    ['wide page in a tall root fits the width', { width: 400, height: 900, aspect: 2 }, { width: 400, height: 200, left: 0, top: 350 }],
    ['aspect below 0.4 is raised', { width: 1000, height: 500, aspect: 0.1 }, { width: 200, height: 500, left: 400, top: 0 }],
    [
      'insets shrink the safe area and move the centre',
      { width: 1000, height: 600, aspect: 0.5, insets: { top: 100, bottom: 0, left: 200, right: 0 } },
      { width: 250, height: 500, left: 475, top: 100 },
    ],
    [
      'zoom and pan',
      { width: 1000, height: 600, aspect: 0.5, zoom: 2, panX: 30, panY: -10 },
      { width: 600, height: 1200, left: 230, top: -310 },
    ],
  ])('%s', (_, input, expected) => {
    const box = pageBox(input)
    for (const [k, v] of Object.entries(expected)) expect(box[k]).toBeCloseTo(v, 6)
  })

  test('a zoomed page pans only as far as it overhangs the safe area', () => {
    expect(panBounds(pageBox({ width: 1000, height: 600, aspect: 0.5, zoom: 2 }))).toEqual({ x: 0, y: 300 })
    expect(panBounds(pageBox({ width: 1000, height: 600, aspect: 0.5 }))).toEqual({ x: 0, y: 0 })
  })

  test.each([
    ['default radius', 24, 450, 600, 12],
    ['radius beyond the grid is clamped to half the shorter side', 999, 300, 600, 150],
    ['negative radius', -5, 300, 600, 0],
    ['not a number means the default', 'x', 900, 1200, 24],
  ])('corner radius: %s', (_, radius, w, h, px) => {
    expect(cornerRadiusPx(radius, w, h)).toBeCloseTo(px, 6)
  })

  test.each([
    [360, '1.000'],
    [0, '0.180'],
    [500, '1.389'],
    [900, '1.389'],
    [180, '0.500'],
  ])('shadow strength of %s %%', (percent, strength) => {
    expect(shadowStrength(percent)).toBe(strength)
  })
})

describe('release of a press', () => {
  test.each([
    ['69 px swipe on a narrow root does not step', 320, -69, true, 'none'],
    ['70 px swipe steps forward', 320, -70, true, 'forward'],
    ['a positive swipe steps backward', 320, 80, true, 'backward'],
    ['8 % of a wide root', 1500, -110, true, 'none'],
    ['8 % of a wide root reached', 1500, -120, true, 'forward'],
    ['a still press is a tap', 1500, 2, false, 'tap'],
  ])('%s', (_, size, primary, moved, expected) => {
    expect(releaseDecision({ primary, moved, threshold: swipeThreshold(size) })).toBe(expected)
  })
})

describe('interactive drag', () => {
  test.each([
    ['below the activation', 'slide', 8, 0, 1280, 800, -2 / 732.4, 0],
    ['at the activation', 'slide', 10, 0, 1280, 800, 0, 0],
    ['58 % of a wide root', 'push', -742.4, 0, 1280, 800, 1, 0],
    ['at least 220 px on a small root', 'slide', 115, 0, 300, 300, 0.5, 0],
    ['reverse uses 42 % and 8 px', 'reverse', 8 + 0.42 * 1000 - 8, 0, 1000, 600, 1, 0],
    ['progress is clamped', 'slide', 5000, 0, 1280, 800, 1.08, 0],
    ['drift across the axis', 'slide', 10, -112, 1280, 800, 0, -0.5],
    ['drift is clamped', 'slide', 10, 900, 1280, 300, 0, 1],
  ])('%s', (_, effect, primary, secondary, along, across, progress, drift) => {
    const r = dragProgress({ effect, primary, secondary, along, across })
    expect(r.progress).toBeCloseTo(progress, 6)
    expect(r.drift).toBeCloseTo(drift, 6)
  })

  test.each([
    ['slide just short', 'slide', 0.21, 40, false],
    ['slide at 0.22', 'slide', 0.22, 40, true],
    ['fade commits earlier', 'fade', 0.18, 40, true],
    ['reverse needs more', 'reverse', 0.23, 40, false],
    ['a 49 px drag on a narrow root commits by length', 'slide', 0.1, -49, true],
    ['48 px does not', 'slide', 0.1, -48, false],
  ])('%s', (_, effect, progress, primary, expected) => {
    expect(dragCommits({ effect, progress, primary, threshold: swipeThreshold(320) })).toBe(expected)
  })

  test.each([
    [0, 1, 270],
    [1, 1, 120],
    [0.5, 1, 180],
    [0, 3, 90],
    [0, 0.25, 1080],
  ])('commit from %s at speed %s takes %s ms', (p, speed, ms) => {
    expect(dragCommitDuration(p, speed)).toBe(ms)
  })

  test.each([
    [1, 210],
    [3, 80],
    [0.25, 840],
  ])('cancel at speed %s takes %s ms', (speed, ms) => {
    expect(dragCancelDuration(speed)).toBe(ms)
  })

  test.each([
    ['slide half way', 'slide', 1, 0.5, 0, { out: 'translateX(-12%)', inc: 'translateX(50%)', outOpacity: 0.5, incOpacity: 1 }],
    ['push backward', 'push', -1, 0.25, 0, { out: 'translateX(25%)', inc: 'translateX(-75%)', outOpacity: 0.75, incOpacity: 1 }],
    [
      'slide drift tilts',
      'slide',
      1,
      0,
      1,
      { out: 'rotateX(-1.8deg)', inc: 'translateX(100%) rotateX(-0.81deg)', outOpacity: 1, incOpacity: 1 },
    ],
    ['fade', 'fade', 1, 0.3, 0, { out: 'none', inc: 'none', outOpacity: 0.7, incOpacity: 0.3 }],
    [
      'reverse half way lifts both by 56 px',
      'reverse',
      1,
      0.5,
      0,
      {
        out: 'perspective(2200px) translateZ(56px) rotateY(-90deg)',
        inc: 'perspective(2200px) translateZ(56px) rotateY(90deg)',
        outOpacity: 1,
        incOpacity: 1,
      },
    ],
  ])('%s', (_, effect, d, p, c, expected) => {
    const look = dragVisuals(effect, d, p, c)
    expect(composeTransform(look.out.parts)).toBe(expected.out)
    expect(composeTransform(look.inc.parts)).toBe(expected.inc)
    expect(look.out.opacity).toBeCloseTo(expected.outOpacity, 6)
    expect(look.inc.opacity).toBeCloseTo(expected.incOpacity, 6)
  })

  test('reverse swaps the stacking half way and caps its shading', () => {
    expect(dragVisuals('reverse', 1, 0.49, 0).incomingAbove).toBe(false)
    expect(dragVisuals('reverse', 1, 0.5, 0).incomingAbove).toBe(true)
    const peak = dragVisuals('reverse', 1, 0.5, 0)
    expect([peak.out.shade.side, peak.out.shade.specular]).toEqual([0.5, 0.08])
    expect([peak.inc.shade.side, peak.inc.shade.specular]).toEqual([0.4, 0.12])
    expect([peak.out.shade.sideAngle, peak.out.shade.specularAngle, peak.inc.shade.sideAngle, peak.inc.shade.specularAngle]).toEqual([
      118, 254, 62, 286,
    ])
  })
})

describe('the page a slide shows', () => {
  test.each([
    ['a ready canvas', { status: 'ready', canvas: { width: 210, height: 297 } }, true],
    ['a canvas of no size', { status: 'ready', canvas: { width: 0, height: 297 } }, false],
    ['a loaded image', { status: 'ready', image: { width: 210, height: 297, naturalWidth: 210, naturalHeight: 297 } }, true],
    [
      'an image with a size but nothing loaded',
      { status: 'ready', image: { width: 210, height: 297, naturalWidth: 0, naturalHeight: 0 } },
      false,
    ],
    ['still loading', { status: 'loading', canvas: { width: 210, height: 297 } }, false],
    ['no payload', null, false],
  ])('%s', (_, payload, ready) => {
    expect(payloadReady(payload)).toBe(ready)
  })

  test.each([
    ['the right page', { left: { actualPage: 1 }, right: { actualPage: 2 } }, 2],
    ['else the left one', { left: { actualPage: 5 }, right: null }, 5],
    ['nothing', {}, null],
  ])('primary page: %s', (_, payloads, page) => {
    expect(primaryPayload(payloads)?.actualPage ?? null).toBe(page)
  })
})
