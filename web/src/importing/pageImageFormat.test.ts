import { describe, expect, it } from 'vitest'
import { encodePageImage, PAGE_IMAGE_RULE, type PageEncoder } from './pageImageFormat'

const rule = { jpegTryBytes: 1000, jpegQuality: 0.5 }

describe('encodePageImage', () => {
  // png / jpg: the sizes the canvas makes (null: it made none); tried: whether JPEG was asked for.
  it.each([
    { case: 'small PNG stays PNG', png: 999, jpg: 10, ext: 'png', tried: false },
    { case: 'PNG at the limit stays PNG', png: 1000, jpg: 10, ext: 'png', tried: false },
    { case: 'large PNG, smaller JPEG', png: 1001, jpg: 1000, ext: 'jpg', tried: true },
    { case: 'large PNG, JPEG as large', png: 5000, jpg: 5000, ext: 'png', tried: true },
    { case: 'large PNG, empty JPEG', png: 5000, jpg: 0, ext: 'png', tried: true },
    { case: 'large PNG, no JPEG', png: 5000, jpg: null, ext: 'png', tried: true },
  ])('$case', async ({ png, jpg, ext, tried }) => {
    const asked: [string, number | undefined][] = []
    const encode: PageEncoder<{ size: number; type: string }> = async (type, quality) => {
      asked.push([type, quality])
      const size = type === 'image/png' ? png : jpg
      return size === null ? null : { size, type }
    }
    const image = await encodePageImage(encode, rule)
    expect(image?.ext).toBe(ext)
    expect(image?.blob.type).toBe(ext === 'jpg' ? 'image/jpeg' : 'image/png')
    expect(asked).toEqual(
      tried
        ? [
            ['image/png', undefined],
            ['image/jpeg', 0.5],
          ]
        : [['image/png', undefined]],
    )
  })

  it('answers null when the canvas makes no PNG', async () => {
    expect(await encodePageImage(async () => null, PAGE_IMAGE_RULE)).toBeNull()
  })
})
