import { describe, expect, test, vi } from 'vitest'
import * as THREE from '../../shared/three.js'
import { CardTextures } from './card-textures.js'
import { pageThumbnail } from './card-canvases.js'

const canvas = (width, height) => Object.assign(document.createElement('canvas'), { width, height })

describe('card textures', () => {
  test('placeholders and paper are shared by look, mirrored paper, and kept when a card lets go', () => {
    const t = new CardTextures(() => 4)
    const loading = t.placeholder(0.707, '页面载入中', false)
    expect(t.placeholder(0.7071, '页面载入中', false)).toBe(loading)
    expect(t.placeholder(0.707, '页面加载失败', true)).not.toBe(loading)
    expect(t.placeholder(1.4, '页面载入中', false)).not.toBe(loading)
    expect(t.placeholder(0.707, 'Loading page', false)).not.toBe(loading)
    expect(loading.image.height).toBe(1360)
    expect(loading.colorSpace).toBe(THREE.SRGBColorSpace)

    const paper = t.paper(0.707)
    expect(t.paper(0.707)).toBe(paper)
    expect(paper.image.height).toBe(1200)
    expect([paper.repeat.x, paper.offset.x, paper.wrapS]).toEqual([-1, 1, THREE.RepeatWrapping])

    const own = t.fromCanvas(canvas(10, 10))
    expect(own.anisotropy).toBe(4)
    const disposed = []
    for (const tex of [loading, paper, own]) tex.addEventListener('dispose', () => disposed.push(tex))
    for (const tex of [loading, paper, own, null]) t.release(tex)
    expect(disposed).toEqual([own])
    t.dispose()
    expect(disposed).toEqual([own, loading, paper])
  })
})

describe('track card thumbnails', () => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
  const small = canvas(297, 420)
  const large = canvas(1100, 1556)
  const cases = [
    // what the card is asked to show, whether it is used as it is, the size of what it shows
    ['the page source thumbnail', { actualPage: 3, status: 'ready', textureRole: 'thumb', canvas: small }, true, [297, 420]],
    ['a large thumbnail', { actualPage: 3, status: 'ready', textureRole: 'thumb', canvas: large }, false, [226, 320]],
    ['a full page', { actualPage: 3, status: 'ready', textureRole: 'full', canvas: large }, false, [226, 320]],
    ['a thumbnail not drawn yet', { actualPage: 3, status: 'idle', textureRole: 'thumb', canvas: null }, true, null],
  ]
  test.each(cases)('%s', (_, payload, asIs, size) => {
    const cache = new WeakMap()
    const shown = pageThumbnail(payload, cache)
    expect(shown === payload).toBe(asIs)
    if (size) expect([shown.canvas.width, shown.canvas.height]).toEqual(size)
    if (!asIs) {
      expect(shown).toMatchObject({ actualPage: 3, status: 'ready', textureRole: 'thumb' })
      // One copy per image.
      expect(pageThumbnail(payload, cache).canvas).toBe(shown.canvas)
    }
  })
})
