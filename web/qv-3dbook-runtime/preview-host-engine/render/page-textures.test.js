import { describe, expect, it } from 'vitest'
import { PageTextureCache, pageCanvasSize } from './page-textures.js'

describe('page texture cache', () => {
  it('thirteen pages viewed in turn leave at most twelve textures', () => {
    const disposed = []
    const cache = new PageTextureCache({ limit: 12, createTexture: (s) => ({ source: s, dispose: () => disposed.push(s) }) })
    const key = PageTextureCache.variantKey({ face: 'front', kind: 'image', anisotropy: 12, version: 1 })
    const sources = Array.from({ length: 13 }, (_, i) => ({ page: i + 1 }))
    for (const source of sources) cache.release(cache.acquire(source, key))
    expect(cache.size).toBe(12)
    expect(disposed).toEqual([sources[0]])
  })

  it('shares one texture per source and variant and never evicts one in use', () => {
    const cache = new PageTextureCache({ limit: 1, createTexture: () => ({ dispose() {} }) })
    const a = {}
    const b = {}
    const k = 'front|image|full|base|1:12:base|1'
    const e1 = cache.acquire(a, k)
    expect(cache.acquire(a, k)).toBe(e1)
    expect(e1.refs).toBe(2)
    const e2 = cache.acquire(b, k)
    cache.release(e2)
    expect(cache.size).toBe(1)
    expect(cache.bySource.has(a)).toBe(true)
  })

  it.each([
    [0.707, 1360, { width: 962, height: 1360 }],
    [1.5, 1360, { width: 1360, height: 907 }],
    [0.1, 100, { width: 420, height: 768 }],
    [undefined, 1200, { width: 848, height: 1200 }],
  ])('canvas for aspect %s at %s', (aspect, edge, expected) => {
    expect(pageCanvasSize(aspect, edge)).toEqual(expected)
  })
})
