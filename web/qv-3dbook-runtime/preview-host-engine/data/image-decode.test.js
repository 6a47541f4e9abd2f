import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { decodeImage, decodeImageOnce } from './image-decode.js'

/** A stand-in image whose loading behaviour each case scripts. */
function fakeImage({ completeAfter = 0, fireLoad = true, decode = 'resolve', fail = false, size = [40, 60] } = {}) {
  const img = { complete: false, naturalWidth: 0, naturalHeight: 0, onload: null, onerror: null, crossOrigin: null, decoding: '' }
  Object.defineProperty(img, 'src', {
    set(value) {
      img._src = value
      if (!value) return
      setTimeout(() => {
        if (fail) {
          img.onerror?.(new Event('error'))
          return
        }
        img.complete = true
        ;[img.naturalWidth, img.naturalHeight] = size
        if (fireLoad) img.onload?.()
      }, completeAfter)
    },
    get: () => img._src,
  })
  img.decode = () => (decode === 'hang' ? new Promise(() => {}) : decode === 'reject' ? Promise.reject(new Error('x')) : Promise.resolve())
  return img
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('page image decoding', () => {
  it('an image that never fires load but completes is accepted by the 120 ms check', async () => {
    const p = decodeImageOnce('a.png', { createImage: () => fakeImage({ fireLoad: false, completeAfter: 10 }) })
    await vi.advanceTimersByTimeAsync(130)
    await expect(p).resolves.toMatchObject({ naturalWidth: 40 })
  })

  it('an image stuck in decode() is accepted after 96 ms', async () => {
    let settled = false
    const p = decodeImageOnce('a.png', { createImage: () => fakeImage({ decode: 'hang' }) }).then((v) => ((settled = true), v))
    await vi.advanceTimersByTimeAsync(50)
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(60)
    await expect(p).resolves.toBeTruthy()
  })

  it('a rejected decode of a complete image still succeeds', async () => {
    const p = decodeImageOnce('a.png', { createImage: () => fakeImage({ decode: 'reject' }) })
    await vi.advanceTimersByTimeAsync(5)
    await expect(p).resolves.toBeTruthy()
  })

  it('an image that never completes times out after 12 s and clears its source', async () => {
    const img = fakeImage({ fail: false, completeAfter: 1e9 })
    const p = decodeImageOnce('slow.png', { createImage: () => img })
    const check = expect(p).rejects.toMatchObject({ reason: 'timeout', code: 'pageImageAssetLoadFailed', src: 'slow.png', attempt: 1 })
    await vi.advanceTimersByTimeAsync(12001)
    await check
    expect(img._src).toBe('')
  })

  it('retries once after 260 ms and keeps the first error', async () => {
    let made = 0
    const p = decodeImage('x.png', { createImage: () => ((made += 1), fakeImage({ fail: true })) })
    const check = expect(p).rejects.toMatchObject({ reason: 'network', attempt: 2, firstAttemptError: { attempt: 1 } })
    await vi.advanceTimersByTimeAsync(300)
    await check
    expect(made).toBe(2)
  })

  it('asks for CORS only for http(s) images of another origin', () => {
    const img = fakeImage({ completeAfter: 1e9 })
    decodeImageOnce('https://cdn.test/a.png', { createImage: () => img, pageOrigin: 'http://app.test' }).catch(() => {})
    const same = fakeImage({ completeAfter: 1e9 })
    decodeImageOnce('http://app.test/a.png', { createImage: () => same, pageOrigin: 'http://app.test' }).catch(() => {})
    const data = fakeImage({ completeAfter: 1e9 })
    decodeImageOnce('data:image/png;base64,AA', { createImage: () => data, pageOrigin: 'http://app.test' }).catch(() => {})
    expect([img.crossOrigin, same.crossOrigin, data.crossOrigin]).toEqual(['anonymous', null, null])
  })
})
