// Square PNG icons (letter-boxed, never cropped or enlarged) and their ICO form.
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10]

export function isPng(bytes: Uint8Array): boolean {
  return bytes.length > 8 && PNG_SIGNATURE.every((b, i) => bytes[i] === b)
}

export function pngSize(png: Uint8Array): { width: number; height: number } {
  if (png.length < 24 || png[1] !== 0x50 || png[2] !== 0x4e || png[3] !== 0x47) return { width: 0, height: 0 }
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength)
  return { width: view.getUint32(16), height: view.getUint32(20) }
}

export function buildIcoFromPng(png: Uint8Array): Uint8Array {
  const { width, height } = pngSize(png)
  const sizeByte = (v: number) => (v >= 256 ? 0 : Math.max(1, v & 0xff))
  const out = new Uint8Array(22 + png.length)
  const view = new DataView(out.buffer)
  view.setUint16(0, 0, true)
  view.setUint16(2, 1, true)
  view.setUint16(4, 1, true)
  out[6] = sizeByte(width)
  out[7] = sizeByte(height)
  out[8] = 0
  out[9] = 0
  view.setUint16(10, 1, true)
  view.setUint16(12, 32, true)
  view.setUint32(14, png.length, true)
  view.setUint32(18, 22, true)
  out.set(png, 22)
  return out
}

async function decodeImage(bytes: Uint8Array): Promise<{ source: CanvasImageSource; width: number; height: number; close(): void }> {
  const blob = new Blob([bytes as BlobPart])
  if (typeof createImageBitmap === 'function') {
    const bitmap = await createImageBitmap(blob)
    return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() }
  }
  const url = URL.createObjectURL(blob)
  try {
    const img = new Image()
    img.src = url
    await img.decode()
    return { source: img, width: img.naturalWidth, height: img.naturalHeight, close: () => {} }
  } finally {
    URL.revokeObjectURL(url)
  }
}

export async function ensurePngIcon(bytes: Uint8Array, edge = 512): Promise<Uint8Array> {
  if (!bytes?.length) throw new Error('图标源为空，无法生成 PNG。')
  let image
  try {
    image = await decodeImage(bytes)
  } catch {
    throw new Error('图标图片解码失败。')
  }
  try {
    const { width, height } = image
    if (!width || !height) throw new Error('图标源尺寸未知，无法生成 PNG。')
    const longer = Math.max(width, height)
    if (isPng(bytes) && width === height && longer <= edge) return bytes
    const side = Math.min(edge, longer)
    const canvas = document.createElement('canvas')
    canvas.width = side
    canvas.height = side
    const ctx = canvas.getContext('2d')
    if (!ctx) throw new Error('无法创建图标画布。')
    const scale = side / longer
    const w = width * scale
    const h = height * scale
    ctx.clearRect(0, 0, side, side)
    ctx.imageSmoothingEnabled = true
    ctx.imageSmoothingQuality = 'high'
    ctx.drawImage(image.source, Math.round((side - w) / 2), Math.round((side - h) / 2), w, h)
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'))
    if (!blob) throw new Error('画布导出 PNG 失败，无法生成图标。')
    return new Uint8Array(await blob.arrayBuffer())
  } finally {
    image.close()
  }
}
