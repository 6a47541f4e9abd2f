import { describe, expect, it, vi } from 'vitest'

const pending = []
vi.mock('./image-decode.js', () => ({
  decodeImage: (src) => new Promise((resolve, reject) => pending.push({ src, resolve, reject })),
}))

const { ImagePageSource } = await import('./pdf-page-source.js')

const manifest = (n) => ({
  pdfImageManifest: {
    pageCount: n,
    pages: Array.from({ length: n }, (_, i) => ({
      page: i + 1,
      base: `b${i + 1}.png`,
      detail: i === 0 ? '' : `d${i + 1}.png`,
      baseWidth: 100,
      baseHeight: 140,
    })),
  },
})
const settle = () => new Promise((r) => setTimeout(r, 0))

describe('image page source', () => {
  it('opens a manifest, loads through at most two foreground loads and reports events', async () => {
    pending.length = 0
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const source = new ImagePageSource(manifest(5))
    const events = []
    source.subscribe((e) => events.push([e.type, e.pageNumber ?? e.pageCount, e.status ?? e.quality]))
    source.subscribe(() => {
      throw new Error('a broken listener')
    })
    expect(await source.open()).toBe(5)
    const all = source.primePages([1, 2, 3, 2])
    await settle()
    expect(pending.map((p) => p.src.split('/').pop())).toEqual(['b1.png', 'b2.png'])
    pending.shift().resolve({ naturalWidth: 100, naturalHeight: 140 })
    await settle()
    expect(pending.map((p) => p.src.split('/').pop())).toEqual(['b2.png', 'b3.png'])
    pending.splice(0).forEach((p) => p.resolve({ naturalWidth: 50, naturalHeight: 70 }))
    const records = await all
    expect(records.map((r) => [r.pageNumber, r.status, r.viewportWidth])).toEqual([
      [1, 'ready', 100],
      [2, 'ready', 50],
      [3, 'ready', 50],
    ])
    expect(events[0]).toEqual(['opened', 5, undefined])
    expect(events.filter((e) => e[0] === 'page-ready').map((e) => e[1])).toEqual([1, 2, 3])
    expect(warn).toHaveBeenCalled()
    warn.mockRestore()
  })

  it("a jump's pages go ahead of the loads waiting, in their own order, queued ones moved up", async () => {
    pending.length = 0
    const source = new ImagePageSource(manifest(12))
    await source.open()
    const warm = source.primePages([1, 2, 3, 4, 5])
    await settle()
    const jump = source.primePages([10, 11, 4], { first: true })
    const names = () => pending.map((p) => p.src.split('/').pop())
    await settle()
    expect(names()).toEqual(['b1.png', 'b2.png'])
    expect(source.foregroundQueue.map((t) => t.page)).toEqual([10, 11, 4, 3, 5])
    pending.splice(0).forEach((p) => p.resolve({ naturalWidth: 100, naturalHeight: 140 }))
    await settle()
    expect(names()).toEqual(['b10.png', 'b11.png'])
    for (let i = 0; i < 3; i += 1) {
      pending.splice(0).forEach((p) => p.resolve({ naturalWidth: 100, naturalHeight: 140 }))
      await settle()
    }
    expect((await jump).map((r) => [r.pageNumber, r.status])).toEqual([
      [10, 'ready'],
      [11, 'ready'],
      [4, 'ready'],
    ])
    expect((await warm).map((r) => r.status)).toEqual(Array(5).fill('ready'))
  })

  it('a detail-less entry uses its base for every quality; a failure ends in the error state', async () => {
    pending.length = 0
    const source = new ImagePageSource(manifest(3))
    await source.open()
    const detail = source.ensurePage(1, { quality: 'detail' })
    await settle()
    expect(pending[0].src).toMatch(/b1\.png$/)
    pending.shift().reject(Object.assign(new Error('gone'), { code: 'pageImageAssetLoadFailed' }))
    const record = await detail
    expect(record.variants.detail.status).toBe('error')
    source.setActiveQuality('detail')
    expect(source.getRecord(1).status).toBe('error')
    expect(source.getRecord(99).pageNumber).toBe(3)
  })

  it('refuses pages before opening and a configuration without pages', async () => {
    await expect(new ImagePageSource(manifest(2)).ensurePage(1)).rejects.toMatchObject({ code: 'pageSourceNotOpen' })
    await expect(new ImagePageSource({ title: 'x' }).open()).rejects.toMatchObject({ code: 'pageSourceUnavailable' })
  })

  it('a manifest wins over pdfBase64', async () => {
    const source = new ImagePageSource({ ...manifest(2), pdfBase64: 'JVBERi0=' })
    expect(await source.open()).toBe(2)
    expect(source.renderMode).toBe('image')
  })

  it('trimming keeps the pages near the reader and the most recently used within the limit', async () => {
    pending.length = 0
    const source = new ImagePageSource(manifest(6))
    await source.open()
    const loads = [1, 2, 3, 4, 5, 6].map((p) => source.ensurePage(p, { quality: 'base' }))
    await settle()
    pending.splice(0).forEach((p) => p.resolve({ naturalWidth: 100, naturalHeight: 140 }))
    await Promise.all(loads)
    source.ensurePage(2)
    const released = source.trimLoadedVariants([5, 6], { qualities: ['base'], retainedReadyImageLimits: { base: 3 } })
    const ready = [1, 2, 3, 4, 5, 6].filter((p) => source.getRecord(p).variants.base.status === 'ready')
    expect(ready).toEqual([2, 5, 6])
    expect(released).toBe(3)
  })
})

describe('retention budget', () => {
  it('never holds more ready variants of a quality than the budget, keeping the protected pages', async () => {
    pending.length = 0
    const source = new ImagePageSource(manifest(40))
    await source.open()
    const kept = [20, 21]
    source.setRetentionBudget({ limits: () => ({ base: 5 }), keptPages: () => kept })
    let peak = 0
    source.subscribe((e) => {
      if (e.type !== 'page-ready') return
      const ready = [...source.records.values()].filter((r) => r.variants.base.status === 'ready').length
      peak = Math.max(peak, ready)
    })
    const order = [20, 21, ...Array.from({ length: 38 }, (_, i) => (i < 19 ? i + 1 : i + 3))]
    for (const p of order) {
      const loading = source.ensurePage(p, { quality: 'base' })
      await settle()
      pending.splice(0).forEach((x) => x.resolve({ naturalWidth: 100, naturalHeight: 140 }))
      await loading
    }
    expect(peak).toBeLessThanOrEqual(5)
    const ready = [...source.records.values()].filter((r) => r.variants.base.status === 'ready').map((r) => r.pageNumber)
    expect(ready).toHaveLength(5)
    expect(ready).toEqual(expect.arrayContaining([20, 21, 40]))
  })
})

describe('thumbnail budget', () => {
  const thumbs = (source) => [...source.records.values()].filter((r) => r.variants.thumb.status === 'ready').map((r) => r.pageNumber)

  it('keeps at most the budget, never the pages in use, releases dropped canvases and makes them again on demand', async () => {
    pending.length = 0
    const draw = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({ drawImage() {} }))
    const source = new ImagePageSource(manifest(12))
    await source.open()
    source.setThumbnailBudget({ limit: 3, inUse: () => [1] })
    const load = async (p) => {
      const loading = source.ensurePage(p, { quality: 'thumb' })
      await settle()
      pending.splice(0).forEach((x) => x.resolve({ naturalWidth: 100, naturalHeight: 140 }))
      await loading
    }
    let peak = 0
    const canvases = new Map()
    for (let p = 1; p <= 12; p += 1) {
      await load(p)
      canvases.set(p, source.ensurePageCanvas(p, 'thumb'))
      peak = Math.max(peak, source.retainedThumbnailCount())
    }
    expect(peak).toBe(3)
    expect(thumbs(source)).toEqual([1, 11, 12])
    // A dropped thumbnail's canvas is emptied; the record keeps its thumbnail address.
    expect([canvases.get(5).width, canvases.get(5).height]).toEqual([0, 0])
    expect(canvases.get(1).width).toBe(100)
    expect(source.getRecord(5).thumbUrl).toMatch(/b5\.png$/)
    expect(source.getRecord(5).variants.thumb.status).toBe('idle')
    // Asked again, it loads again (and the least recently used other page goes).
    await load(5)
    expect(source.ensurePageCanvas(5, 'thumb').width).toBe(100)
    expect(thumbs(source)).toEqual([1, 5, 12])
    draw.mockRestore()
  })

  it('base and detail variants are not counted against the thumbnail budget', async () => {
    pending.length = 0
    const source = new ImagePageSource(manifest(6))
    await source.open()
    source.setThumbnailBudget({ limit: 1 })
    for (let p = 1; p <= 6; p += 1) {
      const loading = source.ensurePage(p, { quality: 'base' })
      await settle()
      pending.splice(0).forEach((x) => x.resolve({ naturalWidth: 100, naturalHeight: 140 }))
      await loading
    }
    expect([...source.records.values()].filter((r) => r.variants.base.status === 'ready')).toHaveLength(6)
  })
})
