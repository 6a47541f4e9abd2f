// Reads the pixels of a screenshot: 8-bit RGB or RGBA PNGs, not interlaced (what
// WebKitWebDriver answers), so that a case can tell what a region shows.
import { inflateSync } from 'node:zlib'

export function decodePng(buf) {
  let pos = 8
  let width = 0, height = 0, channels = 0
  const idat = []
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos)
    const type = buf.toString('latin1', pos + 4, pos + 8)
    const data = buf.subarray(pos + 8, pos + 8 + len)
    if (type === 'IHDR') {
      width = data.readUInt32BE(0)
      height = data.readUInt32BE(4)
      if (data[8] !== 8 || data[12] !== 0 || ![2, 6].includes(data[9])) throw new Error('unsupported PNG')
      channels = data[9] === 6 ? 4 : 3
    } else if (type === 'IDAT') idat.push(data)
    pos += 12 + len
  }
  const raw = inflateSync(Buffer.concat(idat))
  const stride = width * channels
  const px = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[y * stride + x - channels] : 0
      const b = y > 0 ? px[(y - 1) * stride + x] : 0
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0
      const p = a + b - c
      const pred = [0, a, b, (a + b) >> 1, Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c][filter]
      px[y * stride + x] = (line[x] + pred) & 0xff
    }
  }
  return { width, height, channels, px }
}

/** The mean brightness (0-255) of a rectangle of the image. */
export function meanBrightness(img, { x, y, width, height }) {
  let sum = 0
  let n = 0
  for (let j = Math.max(0, Math.round(y)); j < Math.min(img.height, Math.round(y + height)); j++) {
    for (let i = Math.max(0, Math.round(x)); i < Math.min(img.width, Math.round(x + width)); i++) {
      const o = (j * img.width + i) * img.channels
      sum += (img.px[o] + img.px[o + 1] + img.px[o + 2]) / 3
      n++
    }
  }
  return n ? sum / n : 0
}

/**
 * How two images of the same size differ inside a rectangle: the mean absolute
 * difference of the colour channels (0-255) and the share of pixels that differ
 * by more than `threshold` in any channel.
 */
export function regionDiff(a, b, { x, y, width, height }, threshold = 8) {
  if (a.width !== b.width || a.height !== b.height) throw new Error('images of different sizes')
  let sum = 0
  let changed = 0
  let n = 0
  for (let j = Math.max(0, Math.round(y)); j < Math.min(a.height, Math.round(y + height)); j++) {
    for (let i = Math.max(0, Math.round(x)); i < Math.min(a.width, Math.round(x + width)); i++) {
      const oa = (j * a.width + i) * a.channels
      const ob = (j * b.width + i) * b.channels
      let most = 0
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(a.px[oa + c] - b.px[ob + c])
        sum += d / 3
        most = Math.max(most, d)
      }
      if (most > threshold) changed++
      n++
    }
  }
  return { mean: n ? sum / n : 0, changed: n ? changed / n : 0 }
}
