// QR codes made in the reader (no network): a data-URL image for the share
// dialog and SVG markup for the corner entry, each cached for 24 texts.
import qrcode from 'qrcode-generator'

const LIMIT = 24
const images = new Map()
const svgs = new Map()

function remember(cache, key, make) {
  if (cache.has(key)) return cache.get(key)
  const value = make()
  cache.set(key, value)
  while (cache.size > LIMIT) cache.delete(cache.keys().next().value)
  return value
}

function encode(text) {
  const qr = qrcode(0, 'M')
  // The library stores one byte per character: hand it the UTF-8 bytes.
  const bytes = new TextEncoder().encode(String(text))
  qr.addData(String.fromCharCode(...bytes), 'Byte')
  qr.make()
  return qr
}

/** A GIF data URL of the text's code (cell 8 px, margin 32 px); '' for no text. */
export function qrImageDataUrl(text) {
  if (!text) return ''
  return remember(images, text, () => encode(text).createDataURL(8, 32))
}

/** SVG markup of the text's code (cell 8 px, margin 32 px); '' for no text. */
export function qrSvgMarkup(text) {
  if (!text) return ''
  return remember(svgs, text, () => encode(text).createSvgTag({ cellSize: 8, margin: 32, alt: 'QR code' }))
}
