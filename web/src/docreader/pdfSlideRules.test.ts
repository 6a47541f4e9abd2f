import { describe, expect, it } from 'vitest'
import { PDF_SLIDE, SlideCache, pdfSlideLayout, prefetchPlan, renderWorthwhile, slideSignature } from './pdfSlideRules'

describe('pdfSlideLayout', () => {
  it.each([
    // w, h, fit, zoom, ratio → css width, output scale, output width, slide height
    { w: 960, h: 540, fit: 1, zoom: 1, r: 1, css: 960, scale: 2, out: 1920, slideHeight: 540 },
    { w: 960, h: 540, fit: 1, zoom: 1, r: 2, css: 960, scale: 2.8, out: 2688, slideHeight: 540 },
    // the device ratio is capped at 3 and never taken below 1
    { w: 960, h: 540, fit: 0.5, zoom: 1, r: 5, css: 480, scale: 4.2, out: 2016, slideHeight: 540 },
    { w: 960, h: 540, fit: 0.5, zoom: 1, r: 0.5, css: 480, scale: 2, out: 960, slideHeight: 540 },
    // zoom 3 on a large fitted A4 page runs into the 24,000,000 px budget
    {
      w: 595,
      h: 842,
      fit: 1.2,
      zoom: 3,
      r: 1,
      css: 1152,
      scale: Math.sqrt(24e6 / (1152 * ((1152 * 842) / 595))),
      out: 4118,
      slideHeight: 1359,
    },
  ])('$w×$h at fit $fit, zoom $zoom, ratio $r', ({ w, h, fit, zoom, r, css, scale, out, slideHeight }) => {
    const l = pdfSlideLayout(w, h, fit, zoom, r)
    expect(l.cssWidth).toBe(css)
    expect(l.outputScale).toBeCloseTo(scale, 6)
    expect(l.outputWidth).toBe(out)
    expect(l.slideHeight).toBe(slideHeight)
    expect(l.outputWidth * l.outputHeight).toBeLessThanOrEqual(PDF_SLIDE.pixelBudget + 2 * (l.outputWidth + l.outputHeight))
  })

  it('a very tall page is held to 8,192 px on its long side', () => {
    const l = pdfSlideLayout(100, 4000, 1, 3, 3)
    expect(l.outputHeight).toBeLessThanOrEqual(8192)
    expect(l.cssHeight).toBeCloseTo(38400)
  })

  it('a tiny fit still gives at least one CSS pixel', () => {
    expect(pdfSlideLayout(960, 540, 0.0001, 1, 1).cssWidth).toBe(1)
  })
})

describe('renderWorthwhile', () => {
  it.each([
    { shown: 0, next: 500, worth: true },
    { shown: 1000, next: 1010, worth: false }, // within 2 % and 28 px
    { shown: 1000, next: 1019, worth: false }, // under 2 % wider
    { shown: 1000, next: 1050, worth: true }, // 5 % wider
    { shown: 1000, next: 900, worth: true }, // smaller by 100 px: a new fit
    { shown: 1000, next: 980, worth: false }, // slightly smaller: keep the sharper one
    { shown: 200, next: 173, worth: false }, // small slides: 28 px is the threshold
    { shown: 200, next: 172, worth: true },
  ])('shown $shown, new $next → $worth', ({ shown, next, worth }) => {
    expect(renderWorthwhile(shown, next)).toBe(worth)
  })
})

describe('SlideCache', () => {
  const make = () => {
    const released: string[] = []
    const cache = new SlideCache<string>((c) => released.push(c))
    return { cache, released }
  }

  it('keeps at most three slides, dropping the one used longest ago', () => {
    const { cache, released } = make()
    cache.put(0, 'c0', 100, 100, 1, 0)
    cache.put(1, 'c1', 100, 100, 2, 0)
    cache.put(2, 'c2', 100, 100, 3, 0)
    expect(cache.take(1, slideSignature(100, 100), 4)).toBe('c1') // 1 is now fresher than 2
    cache.put(3, 'c3', 100, 100, 5, 0)
    expect(cache.indexes()).toEqual([0, 1, 3]) // 2 was used longest ago (0 is the current slide)
    expect(released).toEqual(['c2'])
  })

  it.each([
    // slides put in order (each [index, width, height]) with the current slide; what is kept
    {
      name: 'the current slide survives even when oldest',
      puts: [
        [5, 10, 10],
        [6, 10, 10],
        [4, 10, 10],
        [7, 10, 10],
      ],
      current: 5,
      kept: [4, 5, 7],
    },
    {
      name: 'pixels: two 20 Mpx drawings do not fit together',
      puts: [
        [0, 5000, 4000],
        [1, 5000, 4000],
      ],
      current: 1,
      kept: [1],
    },
    {
      name: 'one oversized current slide is still kept',
      puts: [
        [0, 100, 100],
        [1, 8000, 5000],
      ],
      current: 1,
      kept: [1],
    },
    {
      name: 'within both limits nothing goes',
      puts: [
        [0, 3000, 4000],
        [1, 3000, 4000],
        [2, 3000, 4000],
      ],
      current: 0,
      kept: [0, 1, 2],
    },
  ])('$name', ({ puts, current, kept }) => {
    const { cache } = make()
    puts.forEach(([i, w, h], t) => cache.put(i, `c${i}`, w, h, t, current))
    expect(cache.indexes()).toEqual(kept)
    expect(cache.pixels).toBeLessThanOrEqual(
      Math.max(PDF_SLIDE.cachePixels, ...puts.filter(([i]) => i === current).map(([, w, h]) => w * h)),
    )
  })

  it('a drawing of another size does not count as the slide, and a redraw replaces the old canvas', () => {
    const { cache, released } = make()
    cache.put(2, 'small', 100, 60, 1, 2)
    expect(cache.has(2, slideSignature(100, 60))).toBe(true)
    expect(cache.take(2, slideSignature(200, 120), 2)).toBeNull()
    cache.put(2, 'big', 200, 120, 3, 2)
    expect(released).toEqual(['small'])
    expect(cache.size).toBe(1)
    cache.clear()
    expect(released).toEqual(['small', 'big'])
    expect(cache.size).toBe(0)
  })
})

describe('prefetchPlan', () => {
  it.each([
    { index: 0, count: 1, zooming: false, cached: [], plan: [] }, // one page: nothing to draw ahead
    { index: 0, count: 2, zooming: false, cached: [], plan: [1] }, // next and previous are the same page
    { index: 0, count: 30, zooming: false, cached: [], plan: [1, 29] }, // wraps to the last slide
    { index: 29, count: 30, zooming: false, cached: [], plan: [0, 28] },
    { index: 12, count: 30, zooming: false, cached: [13], plan: [11] }, // already drawn
    { index: 12, count: 30, zooming: true, cached: [], plan: [] }, // not during a zoom animation
  ])('slide $index of $count (zooming $zooming, cached $cached) → $plan', ({ index, count, zooming, cached, plan }) => {
    expect(prefetchPlan(index, count, zooming, (i) => cached.includes(i))).toEqual(plan)
  })
})
