import { describe, expect, it } from 'vitest'
import qrcode from 'qrcode-generator'
import { decodeQrPixels, isQrImageFile } from './qrDecode'

// A generated QR code rendered into RGBA pixels (4 px per module, 4-module quiet zone).
function qrPixels(text: string, inverted = false) {
  const qr = qrcode(0, 'M')
  qr.addData(text)
  qr.make()
  const modules = qr.getModuleCount()
  const scale = 4
  const size = (modules + 8) * scale
  const rgba = new Uint8ClampedArray(size * size * 4)
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      const mx = Math.floor(x / scale) - 4
      const my = Math.floor(y / scale) - 4
      const dark = mx >= 0 && my >= 0 && mx < modules && my < modules && qr.isDark(my, mx)
      const v = dark !== inverted ? 0 : 255
      rgba.set([v, v, v, 255], (y * size + x) * 4)
    }
  return { rgba, size }
}

describe('QR codes', () => {
  it.each([
    ['dark on light', false],
    ['light on dark', true],
  ])('decodes a generated code, %s', (_name, inverted) => {
    const { rgba, size } = qrPixels('http://127.0.0.1:8080/book.html', inverted)
    expect(decodeQrPixels(rgba, size, size)).toBe('http://127.0.0.1:8080/book.html')
  })

  it('answers an empty text for a picture without a code', () => {
    const rgba = new Uint8ClampedArray(64 * 64 * 4).fill(200)
    expect(decodeQrPixels(rgba, 64, 64)).toBe('')
  })

  it.each([
    [{ name: 'code.PNG', type: '' }, true],
    [{ name: 'blob', type: 'image/webp' }, true],
    [{ name: 'code.svg', type: '' }, true],
    [{ name: 'book.pdf', type: 'application/pdf' }, false],
  ])('image file %j → %j', (file, expected) => {
    expect(isQrImageFile(file)).toBe(expected)
  })
})
