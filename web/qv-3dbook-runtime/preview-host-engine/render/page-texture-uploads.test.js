// @vitest-environment happy-dom
// Telling drawn canvases from blank ones, and knowing which page version the GPU holds.
import { describe, expect, test } from 'vitest'
import { isDrawableSource, PageTextureCache } from './page-textures.js'
import { requestUpload } from './face-textures.js'
import { markCanvasDrawn } from '../shared/drawn-canvases.js'

function canvasReadingAs(alpha, reads) {
  const canvas = document.createElement('canvas')
  canvas.width = 100
  canvas.height = 140
  canvas.getContext = () => ({
    getImageData: () => {
      reads.count += 1
      return { data: [0, 0, 0, alpha] }
    },
  })
  return canvas
}

describe('drawable page canvases', () => {
  test('a blank canvas is probed and not drawable; one the page source marked is drawable without a read-back', () => {
    const reads = { count: 0 }
    expect(isDrawableSource(canvasReadingAs(0, reads))).toBe(false)
    expect(reads.count).toBe(5)
    reads.count = 0
    expect(isDrawableSource(markCanvasDrawn(canvasReadingAs(0, reads)))).toBe(true)
    expect(reads.count).toBe(0)
  })
})

describe('upload record', () => {
  test('an upload made by a draw is recorded on the cache entry, and asking again for that version uploads nothing', () => {
    const cache = new PageTextureCache({ limit: 12 })
    const source = { width: 10, height: 10 }
    const entry = cache.acquire(source, PageTextureCache.variantKey({ face: 'front', kind: 'image', version: 'ready:base' }))
    const texture = entry.texture
    requestUpload(texture, 'ready:base')
    const asked = texture.version
    // What the WebGL renderer does after uploading.
    texture.onUpdate(texture)
    expect(entry.uploadedVersion).toBe('ready:base')
    requestUpload(texture, 'ready:base')
    expect(texture.version).toBe(asked)
    requestUpload(texture, 'ready:high')
    expect(texture.version).toBe(asked + 1)
  })
})
