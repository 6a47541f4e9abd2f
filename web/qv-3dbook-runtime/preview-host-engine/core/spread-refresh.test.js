import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SpreadRefreshQueue, fitTarget, frameSize, usesSourceDirectly } from './spread-refresh.js'

describe('spread refresh queue', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function queue({ blocked = () => false, burst = () => false, runMs = 50 } = {}) {
    const host = {
      runs: 0,
      retries: 0,
      isBlocked: blocked,
      isBurst: burst,
      onDeferredRetry: () => (host.retries += 1),
      run: () => new Promise((r) => setTimeout(() => r(host.runs++), runMs)),
    }
    return { host, q: new SpreadRefreshQueue(host) }
  }

  it('starts after 120 ms when no animation frame arrives', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 1)
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const { host, q } = queue()
    void q.request()
    await vi.advanceTimersByTimeAsync(119)
    expect(q.runs).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(q.runs).toBe(1)
    await vi.advanceTimersByTimeAsync(200)
    expect(host.runs).toBe(1)
    vi.unstubAllGlobals()
  })

  it('two requests while one runs give exactly one more refresh', async () => {
    const { host, q } = queue({ runMs: 500 })
    void q.request()
    await vi.advanceTimersByTimeAsync(130)
    expect(q.running).not.toBe(null)
    const a = q.request()
    const b = q.request()
    expect(a).toBe(b)
    await vi.advanceTimersByTimeAsync(3000)
    expect(host.runs).toBe(2)
  })

  it('waits while the renderer is busy, retrying every 80 ms with fresh signatures', async () => {
    let busy = true
    const { host, q } = queue({ blocked: () => busy })
    void q.request()
    expect(q.deferred).toBe(true)
    await vi.advanceTimersByTimeAsync(250)
    expect(host.runs).toBe(0)
    expect(host.retries).toBe(3)
    busy = false
    await vi.advanceTimersByTimeAsync(80 + 120 + 50)
    expect(host.runs).toBe(1)
    expect(q.deferred).toBe(false)
  })

  it('during rapid stepping only marks the refresh, run when the burst ends', async () => {
    let burst = true
    const { host, q } = queue({ burst: () => burst })
    void q.request()
    await vi.advanceTimersByTimeAsync(500)
    expect(host.runs).toBe(0)
    burst = false
    void q.flushOwed()
    await vi.advanceTimersByTimeAsync(200)
    expect(host.runs).toBe(1)
  })
})

describe('texture fitting', () => {
  it('frame size takes the longer of each pair of opposite quad edges', () => {
    const quad = [
      { x: 0, y: 0 },
      { x: 100, y: 4 },
      { x: 100, y: 150 },
      { x: 0, y: 140 },
    ]
    const s = frameSize({ quad })
    expect(s.width).toBeCloseTo(100.5, 1)
    expect(s.height).toBe(146)
  })

  it.each([
    [{ width: 400, height: 566 }, { pixelRatio: 2 }, { width: 800, height: 1132 }],
    [
      { width: 400, height: 566 },
      { pixelRatio: 1, zoom: 2 },
      { width: 512, height: 724 },
    ],
    [
      { width: 2000, height: 2800 },
      { pixelRatio: 2, slideshow: true },
      { width: 2390, height: 3347 },
    ], // the 8,000,000-pixel limit
    [
      { width: 2000, height: 2800 },
      { pixelRatio: 2, slideshow: true, smallTouch: true },
      { width: 1829, height: 2560 },
    ],
  ])('target of %j with %j', (size, options, expected) => {
    expect(fitTarget(size, options)).toEqual(expected)
  })

  it.each([
    ['zoom 1, base 1.01 × the target: uploaded as it is', { sourceLong: 1010, targetLong: 1000, visibleBookFace: true }, true],
    ['zoom 1, base 1.5 × the target: resampled', { sourceLong: 1500, targetLong: 1000, visibleBookFace: true }, false],
    [
      'zoom 2, detail 1.6 × the target: uploaded as it is',
      { sourceLong: 1600, targetLong: 1000, visibleBookFace: true, zoom: 2, detailSource: true },
      true,
    ],
    [
      'zoom 2, detail 2 × the target: resampled',
      { sourceLong: 2000, targetLong: 1000, visibleBookFace: true, zoom: 2, detailSource: true },
      false,
    ],
    ['a back page within 1.02 × is used directly', { sourceLong: 1020, targetLong: 1000 }, true],
    ['zoomed beyond 1.15, any source within 1.72 ×', { sourceLong: 1700, targetLong: 1000, zoom: 1.2 }, true],
    ['never beyond the GPU texture limit', { sourceLong: 5000, targetLong: 5000, visibleBookFace: true, maxTextureSize: 4096 }, false],
    ['a slideshow page above 3584 pixels is always resampled', { sourceLong: 3600, targetLong: 3600, slideshow: true }, false],
    [
      'a slideshow page above 2560 pixels on small touch screens too',
      { sourceLong: 2600, targetLong: 2600, slideshow: true, smallTouch: true },
      false,
    ],
    [
      'a slideshow detail source above 1.08 × the target is resampled',
      { sourceLong: 1100, targetLong: 1000, slideshow: true, detailSource: true },
      false,
    ],
  ])('%s', (_name, input, expected) => {
    expect(usesSourceDirectly(input)).toBe(expected)
  })
})
