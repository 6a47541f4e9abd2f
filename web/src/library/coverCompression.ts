// Preview covers are stored small: at most 768 px on the long side and
// 768 Ki characters, so that loading the library stays cheap.
import { COVER_JPEG_QUALITIES, PREVIEW_COVER_LIMIT, PREVIEW_COVER_LONG_SIDE, UNCOMPRESSED_COVER_LIMIT } from './bookRecord'

function decodeImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error('cover decode failed'))
    img.src = src
  })
}

export async function compressCoverDataUrl(
  value: string,
  limit = PREVIEW_COVER_LIMIT,
  longSide = PREVIEW_COVER_LONG_SIDE,
): Promise<string> {
  if (typeof value !== 'string' || !value.startsWith('data:image/')) return value
  try {
    let img: HTMLImageElement
    try {
      img = await decodeImage(value)
    } catch {
      return ''
    }
    const w = Math.max(1, img.naturalWidth || img.width)
    const h = Math.max(1, img.naturalHeight || img.height)
    const scale = Math.min(1, longSide / Math.max(w, h))
    if (scale === 1 && value.length <= limit) return value
    const canvas = document.createElement('canvas')
    canvas.width = Math.max(1, Math.round(w * scale))
    canvas.height = Math.max(1, Math.round(h * scale))
    const ctx = canvas.getContext('2d')
    if (!ctx) return ''
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, canvas.width, canvas.height)
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height)
    for (const q of COVER_JPEG_QUALITIES) {
      const out = canvas.toDataURL('image/jpeg', q)
      if (out.startsWith('data:image/jpeg') && out.length <= limit) return out
    }
    return ''
  } catch {
    return ''
  }
}

export async function toStorableCover(value: string): Promise<string> {
  if (!value) return ''
  const compressed = await compressCoverDataUrl(value, PREVIEW_COVER_LIMIT, PREVIEW_COVER_LONG_SIDE)
  if (!compressed && value.length <= UNCOMPRESSED_COVER_LIMIT) return value
  return compressed
}
