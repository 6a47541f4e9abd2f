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

/** Luminance (0-255) of a pixel. */
function luma(img, i, j) {
  const o = (j * img.width + i) * img.channels
  return 0.299 * img.px[o] + 0.587 * img.px[o + 1] + 0.114 * img.px[o + 2]
}

/** The luminance of a rectangle of `img` averaged down (or up) to w × h cells. */
function resampleLuma(img, { x, y, width, height }, w, h) {
  const out = new Float64Array(w * h)
  const sx = width / w
  const sy = height / h
  for (let j = 0; j < h; j++) {
    const y0 = y + j * sy
    const ys = Math.max(1, Math.round(sy))
    for (let i = 0; i < w; i++) {
      const x0 = x + i * sx
      const xs = Math.max(1, Math.round(sx))
      let sum = 0
      for (let v = 0; v < ys; v++)
        for (let u = 0; u < xs; u++) {
          const pi = Math.min(img.width - 1, Math.floor(x0 + ((u + 0.5) * sx) / xs))
          const pj = Math.min(img.height - 1, Math.floor(y0 + ((v + 0.5) * sy) / ys))
          sum += luma(img, pi, pj)
        }
      out[j * w + i] = sum / (xs * ys)
    }
  }
  return out
}

/** Pearson correlation of two equally long series of values (1: the same up to scale and offset). */
export function correlation(a, b) {
  let ma = 0
  let mb = 0
  for (let k = 0; k < a.length; k++) {
    ma += a[k]
    mb += b[k]
  }
  ma /= a.length
  mb /= b.length
  let ab = 0
  let aa = 0
  let bb = 0
  for (let k = 0; k < a.length; k++) {
    ab += (a[k] - ma) * (b[k] - mb)
    aa += (a[k] - ma) ** 2
    bb += (b[k] - mb) ** 2
  }
  return aa && bb ? ab / Math.sqrt(aa * bb) : 0
}

/**
 * How faithfully a screenshot shows part of a page image: the part given as
 * fractions of the page ({ fx, fy, fw, fh }) is cut from the screenshot where
 * the page lies (`pageRect`, screenshot pixels) and from the source image
 * averaged down to the same size, and their luminances are correlated (1 is
 * the same picture). The best of the crops shifted by up to 2 pixels counts,
 * so a sub-pixel placement does not.
 */
export function pageCropSimilarity(shot, pageRect, source, { fx, fy, fw, fh }) {
  const w = Math.round(fw * pageRect.width)
  const h = Math.round(fh * pageRect.height)
  const ref = resampleLuma(source, { x: fx * source.width, y: fy * source.height, width: fw * source.width, height: fh * source.height }, w, h)
  const x0 = Math.round(pageRect.left + fx * pageRect.width)
  const y0 = Math.round(pageRect.top + fy * pageRect.height)
  let best = -1
  const crop = new Float64Array(w * h)
  for (let dy = -2; dy <= 2; dy++)
    for (let dx = -2; dx <= 2; dx++) {
      for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) crop[j * w + i] = luma(shot, x0 + dx + i, y0 + dy + j)
      best = Math.max(best, correlation(crop, ref))
    }
  return best
}
